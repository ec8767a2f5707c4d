// The demo devices of the build's default project in the device table, beside a device found on loopback:
// listed from the first switch-on, with their presets, a recall from the table answered, offline and back.

#include "logic/demo/demodevicecontroller.h"
#include "logic/demo/kyrmockdevice.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/ui/manager/table/devicetablefixture.h"

using namespace devtabletest;

namespace {

class DemoDeviceTable : public DeviceTableTest
{
};

} // namespace

TEST_F(DemoDeviceTable, DefaultProjectListedSwitchedAndRecalled)
{
    ASSERT_NE(find(DtFields{}), nullptr);
    auto demo = std::make_unique<Tav::DemoDeviceController>(&repository, manager.get(), false,
                                                            QStringLiteral(OST_DEMO_FOLDER));
    ASSERT_EQ(demo->fileDevices().size(), 1);
    Tav::KyrMockDevice *device = demo->fileDevices().first();
    EXPECT_EQ(model->rowCount(), 1);

    demo->setDemoDevicesOnline(true);
    ASSERT_EQ(model->rowCount(), 2);
    const int row = model->rowOf(device);
    ASSERT_EQ(row, 1);
    EXPECT_EQ(model->index(row, M::NameColumn).data().toString(), QStringLiteral("Demo Amplifier"));
    const QStringList presets{QStringLiteral("Two-Way Speech"), QStringLiteral("Two-Way Music"),
                              QStringLiteral("Sub and Top")};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->index(row, M::PresetColumn).data(M::EditorItemsRole).toStringList() == presets; },
        DtWaitMs));

    // The table asks; the window recalls through the device's sync manager.
    QObject::connect(model.get(), &M::presetRecallRequested, [this](Ost::Device *d, DtIndex index) {
        model->syncManagerFor(d)->recallPresetAt(index);
    });
    const DtIndex music = device->presetList().indexAt(1);
    EXPECT_TRUE(model->setData(model->index(row, M::PresetColumn), QVariant::fromValue(music)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->activeIndex() == music; }, DtWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return model->index(row, M::PresetColumn)
                .data()
                .toString()
                .startsWith(QStringLiteral("Two-Way Music"));
        },
        DtWaitMs));

    for (bool on : {false, true}) {
        QSignalSpy changed(model.get(), &M::deviceOnlineStateChanged);
        demo->setDemoDevicesOnline(on);
        EXPECT_GE(changed.count(), 1) << on;
        EXPECT_EQ(model->rowCount(), 2);
        EXPECT_EQ(model->isCellEnabled(M::NameColumn, device), on);
    }
    // The device manager goes before the demo devices, as in the manager window.
    reset();
    demo.reset();
}
