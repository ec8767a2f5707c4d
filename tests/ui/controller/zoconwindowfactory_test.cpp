// The controller-window factory's answers about devices.

#include "ui/controller/zoconwindowfactory.h"


#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/devicemodelkey.h"
#include "logic/devices/syncmanagerbase.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using OstTest::fw;

namespace {

// A sync manager that only carries its device.
class DeviceOnlySyncManager : public Tav::SyncManagerBase
{
public:
    explicit DeviceOnlySyncManager(Ost::Device *device) : SyncManagerBase(device) {}

    // Like most operations below, it answers with a null request and sends nothing. The class
    // exists to satisfy the abstract interface, and what the factory can learn from it is the
    // device passed to the constructor.
    Ost::AbstractRequest *resyncPreset(std::function<void()>, std::function<void()>) override
    {
        return nullptr;
    }
    const Ost::PresetDescription *presetDescription() const override { return nullptr; }
    QList<int> presetCategories() const override { return {}; }
    QString newUserPresetName() const override { return {}; }
    Ost::AbstractRequest *uploadPreset(const QString &) override { return nullptr; }
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *) override { return nullptr; }
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *, int) override { return nullptr; }
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &) override { return nullptr; }
    bool isSupportedPresetType(quint16) const override { return true; }
    Ost::SimpleCommandRequest *recallPresetAt(const Index &) override { return nullptr; }
    Ost::AbstractRequest *retrievePresetList() override { return nullptr; }
    void resyncDeviceData() override {}
};

// Holds a factory built with null for everything except developer mode, so a test covers what the
// factory does without those collaborators.
struct FactoryBench
{
    explicit FactoryBench(bool developer = true) : factory(nullptr, nullptr, nullptr, developer) {}
    // A destructor's body runs before the members are destroyed. Widgets waiting for deleteLater
    // are thus deleted while the factory still exists, and none carries over into the next test.
    ~FactoryBench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ZoConWindowFactory factory;
};

} // namespace

TEST(ZoConWindowFactory, FirmwareBelow1033NeedsAnUpdate)
{
    FactoryBench bench;
    const struct
    {
        quint32 firmware;
        bool needsUpdate;
    } cases[] = {{fw(1, 0, 3, 3), false}, {fw(1, 0, 3, 2), true}, {fw(1, 0, 2, 9), true},
                 {fw(0, 9, 9, 9), true},  {fw(0, 0, 0, 0), true}, {fw(1, 0, 3, 4), false},
                 {fw(1, 0, 4, 0), false}, {fw(1, 1, 0, 0), false}};
    for (const auto &c : cases) {
        OstTest::TestDevice device;
        device.data = OstTest::device(135, c.firmware);
        EXPECT_EQ(bench.factory.needsFirmwareUpdate(&device), c.needsUpdate) << std::hex << c.firmware;
        EXPECT_FALSE(bench.factory.needsPresetLibraryUpdate(&device));
    }
    // Without a device there is nothing to update, so null gives false.
    EXPECT_FALSE(bench.factory.needsFirmwareUpdate(nullptr));
}

TEST(ZoConWindowFactory, ControllerOnlyForPresetType6500)
{
    FactoryBench bench;
    // Supported and unsupported types lie side by side, as with 133 and 134 or 157 and 158, so a
    // simple range check from 65 to 157 would not pass.
    const struct
    {
        int type;
        bool supported;
    } cases[] = {{65, true},   {128, true},  {133, true},  {134, false}, {135, true}, {157, true},
                 {158, false}, {127, false}, {176, false}, {273, false}, {64, false}, {0, false}};
    for (const auto &c : cases)
        EXPECT_EQ(bench.factory.supportsController(OstTest::device(c.type), {}), c.supported) << c.type;
}

TEST(ZoConWindowFactory, TitleAndTheOperationsThatAnswerNone)
{
    FactoryBench developer(true);
    FactoryBench user(false);
    EXPECT_TRUE(developer.factory.developerMode());
    EXPECT_FALSE(user.factory.developerMode());

    OstTest::TestDevice device;
    device.data = OstTest::device(135, fw(1, 0, 4, 0));
    EXPECT_EQ(developer.factory.controllerTitle(&device), QStringLiteral("DSP type 135 Controller"));
    // For a type the factory cannot describe, the title falls back to a placeholder of question
    // marks instead of a number.
    device.data = OstTest::device(999);
    EXPECT_EQ(developer.factory.controllerTitle(&device), QStringLiteral("0x??:????:???? Controller"));

    // Neither call has a result to compare; the test merely requires that they return.
    developer.factory.setWindowStyleSheet(QStringLiteral("QWidget { color: red; }"));
    developer.factory.showMockDeviceManager();
    EXPECT_EQ(developer.factory.createPresetLibraryUploadDialog(&device, nullptr), nullptr);
    EXPECT_EQ(developer.factory.createPresetLibraryUpdateDialog(&device, nullptr), nullptr);
    EXPECT_EQ(developer.factory.createControllerWindow(nullptr, nullptr), nullptr);
    DeviceOnlySyncManager manager(&device);
    EXPECT_EQ(developer.factory.createControllerWindow(&manager, nullptr), nullptr);
    // Stopped by hand before the manager and the device it points to go out of scope.
    manager.stopConnectionPulses();

    // An amplifier behind a sync manager of another kind gets no window either.
    OstTest::TestDevice amplifier;
    amplifier.data = OstTest::device(135, fw(1, 0, 4, 0));
    DeviceOnlySyncManager ampManager(&amplifier);
    EXPECT_EQ(developer.factory.createControllerWindow(&ampManager, nullptr), nullptr);
    ampManager.stopConnectionPulses();
}

TEST(ZoConWindowFactory, InputConfigurationOfOtherSchemesOnlyLogged)
{
    FactoryBench bench;
    // Type 273 logs no warning, yet it also gets null here because no dialog maker has been set.
    // The other two types are refused with a message.
    const struct
    {
        int type;
        bool logged;
    } cases[] = {{176, true}, {135, true}, {273, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        OstTest::TestDevice device;
        device.data = OstTest::device(c.type);
        DeviceOnlySyncManager manager(&device);
        OstTest::LogCapture log;
        EXPECT_EQ(bench.factory.openInputConfiguration(&manager, nullptr), nullptr);
        // Filtered by text, so unrelated messages logged during the call do not disturb the count.
        const QStringList warnings = log.all().filter(QStringLiteral("Input configuration for DTI"));
        ASSERT_EQ(warnings.size(), c.logged ? 1 : 0);
        if (c.logged)
            EXPECT_TRUE(
                warnings.first().endsWith(QStringLiteral("Input configuration for DTI %1 not implemented")
                                              .arg(Ost::DeviceModelKey::describeDevice(&device))))
                << warnings.first().toStdString();
        manager.stopConnectionPulses();
    }
    EXPECT_EQ(bench.factory.openInputConfiguration(nullptr, nullptr), nullptr);
}

TEST(ZoConWindowFactory, InputConfigurationOpensTheMakersDialog)
{
    FactoryBench bench;
    QWidget parent;
    // Records the arguments of each call to the maker, which shows both that it was asked and that
    // manager and parent were passed on unchanged.
    QList<std::pair<Tav::AbstractSyncManager *, QWidget *>> asked;
    // A QPointer turns null when its object is deleted, which is how the end of the test sees that
    // the dialog is gone.
    QPointer<QDialog> made;
    bench.factory.setInputConfigurationDialogMaker([&](Tav::AbstractSyncManager *manager, QWidget *over) {
        asked.append({manager, over});
        made = new QDialog(over);
        return made.data();
    });
    const struct
    {
        int type;
        bool opened;
    } cases[] = {{273, true}, {176, false}, {135, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        OstTest::TestDevice device;
        device.data = OstTest::device(c.type);
        DeviceOnlySyncManager manager(&device);
        asked.clear();
        QDialog *dialog = bench.factory.openInputConfiguration(&manager, &parent);
        // Stopped before the checks, because the continue and a failing ASSERT below leave this
        // iteration early.
        manager.stopConnectionPulses();
        if (!c.opened) {
            EXPECT_EQ(dialog, nullptr);
            EXPECT_TRUE(asked.isEmpty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().first, &manager);
        EXPECT_EQ(asked.first().second, &parent);
        ASSERT_EQ(dialog, made.data());
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog->isVisible());
        // With WA_DeleteOnClose, closing schedules the deletion. No event loop runs here, so the
        // posted delete event is sent by hand, and after that dialog must not be used any more.
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(made.isNull());
    }
    // A maker without a dialog for the device.
    bench.factory.setInputConfigurationDialogMaker(
        [](Tav::AbstractSyncManager *, QWidget *) { return nullptr; });
    OstTest::TestDevice device;
    device.data = OstTest::device(273);
    DeviceOnlySyncManager manager(&device);
    // The maker is asked but returns null. The factory has to hand this on without setting
    // attributes on a dialog or showing it.
    EXPECT_EQ(bench.factory.openInputConfiguration(&manager, &parent), nullptr);
    manager.stopConnectionPulses();
}
