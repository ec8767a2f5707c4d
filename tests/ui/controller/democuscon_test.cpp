// The demo folder as the build writes it, through the device manager, the custom-control manager and the
// controller window of the demo amplifier, a device the manager does not follow by itself: its custom
// controller adds a total-delay display on In 1 and gain markers on the Main tab's sliders of In 1 and In 2.

#include "ui/controller/controllerwindow.h"

#include "core/preset/dpreset.h"
#include "logic/demo/demodevicecontroller.h"
#include "logic/demo/kyrmockdevice.h"
#include "ui/editing/delayeditor.h"
#include "ui/kit/fancyslider.h"

#include "logic/cuscon/manager.h"
#include "logic/devices/syncmanageramp.h"

#include "tests/logic/cuscon/cuscontestsupport.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

namespace {

class DemoCusCon : public CusTest::Rig
{
protected:
    void TearDown() override
    {
        CusTest::Rig::TearDown();
        // The demo devices outlive the device manager.
        demo.reset();
    }
    void endUsers() override
    {
        window.reset();
        cus.reset();
    }

    QWidget *page(int tab) const
    {
        return qobject_cast<QScrollArea *>(window->tabWidget()->widget(tab))->widget();
    }

    std::unique_ptr<Tav::DemoDeviceController> demo;
    std::unique_ptr<Tav::Cus::Manager> cus;
    std::unique_ptr<KyrCon::ControllerWindow> window;
};

} // namespace

TEST_F(DemoCusCon, TheDemoAmplifiersControllerShowsInItsWindow)
{
    cus = std::make_unique<Tav::Cus::Manager>(manager.get(), nullptr);
    demo = std::make_unique<Tav::DemoDeviceController>(&binaryTestRepo(), manager.get(), true,
                                                       QStringLiteral(OST_DEMO_FOLDER));
    ASSERT_FALSE(demo->fileDevices().isEmpty());
    Tav::KyrMockDevice *amp = demo->fileDevices().first();
    ASSERT_EQ(amp->name(), QStringLiteral("Demo Amplifier"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amp->cusCons().contains("demo-room"); }, CusTest::kWaitMs));
    demo->setDemoDevicesOnline(true);
    EXPECT_FALSE(cus->follows(amp));
    auto *sync = qobject_cast<Tav::SyncManagerAmp *>(manager->syncManagerForDevice(amp));
    ASSERT_NE(sync, nullptr);

    window = std::make_unique<KyrCon::ControllerWindow>(&binaryTestRepo(), amp, sync, nullptr, cus.get(), false);
    window->show();
    const QList<QByteArray> ids{"demo-room"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return cus->cusConIds(amp) == ids; }, CusTest::kWaitMs));

    // The file's values: -6 dB on In 1 and In 2, 960 samples at 192 kHz (240 at 48 kHz) on In 1.
    auto *delay = page(1)->findChild<DelayEditor *>(QStringLiteral("cusConDelayDisplay"));
    ASSERT_NE(delay, nullptr);
    const int ownDelay = sync->preset()->value(Ost::TIAddr{"device", "input", 0, "delay"}).toInt();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delay->isHidden() && delay->value() == ownDelay + 240; },
                                CusTest::kWaitMs))
        << delay->value();
    // In 2 has no delay control.
    auto *otherDelay = page(2)->findChild<DelayEditor *>(QStringLiteral("cusConDelayDisplay"));
    ASSERT_NE(otherDelay, nullptr);
    EXPECT_TRUE(otherDelay->isHidden());

    // The program level reaches In 1 and In 2: their sliders carry a marker, In 3's none.
    for (int i = 1; i <= 3; ++i) {
        auto *slider = page(0)->findChild<OstGui::FancySlider *>(QStringLiteral("slider%1").arg(i));
        ASSERT_NE(slider, nullptr) << i;
        const auto markedBelow = [slider] { return slider->marker() == slider->value() - 60; };
        if (i < 3)
            EXPECT_TRUE(QTest::qWaitFor(markedBelow, CusTest::kWaitMs)) << i;
        else
            EXPECT_FALSE(slider->marker().has_value());
    }
    auto *inputSlider = page(1)->findChild<OstGui::FancySlider *>(QStringLiteral("gainSlider"));
    ASSERT_NE(inputSlider, nullptr);
    EXPECT_EQ(inputSlider->marker(), inputSlider->value() - 60);
}
