// The input tab of a controller window on a Kyr demo device: the gain slider's converters, the delay's odd
// samples by hardware feature, the meters, and Copy and Paste through the clipboard.

#include "ui/controller/tabinput.h"

#include "ui/controller/pccusconconnector.h"
#include "core/preset/dpreset.h"
#include "logic/demo/mockfactory.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/logicalchannelmimedata.h"
#include "ui/editing/delayeditor.h"
#include "ui/kit/fancyslider.h"
#include "ui/kit/levelmeter.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/scalelevelmeter.h"

#include "tests/ui/controller/controllerrig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using Ost::TIAddr;

namespace {

constexpr quint32 kInUidA = 0x0D0D0051, kInUidB = 0x0D0D0052;

// Sets up two input tabs that share one watcher, connector and sync manager, so an edit or a copy
// in one tab can be checked against the other.
class InputTab : public CtlTest::ControllerRig
{
protected:
    // The device, with its optional custom controller, is complete before start() runs. The
    // connector comes next because both tabs are given a pointer to it. The optional definition
    // holds one delay control bound to input 0, the channel of the first tab.
    void startTabs(const Ost::DeviceData &data = CusTest::kyrData(), bool delayControl = false)
    {
        CusTest::TestKyr *k = baseKyr(kInUidA, {}, 4, data);
        if (delayControl)
            EXPECT_TRUE(CusTest::submit(
                k, CusTest::definition("stage", 1,
                                       {CusTest::control("delay", Ost::CusConCtlType::Delay,
                                                         {CtlTest::at(k, TIAddr{"device", "input", 0})})})));
        start({k});
        connector = std::make_unique<PcCusConConnector>(watcher.get(), live());
        // The position in tabs is not the channel index: tabs[0] edits channel 0 and tabs[1] edits
        // channel 2.
        for (int i : {0, 2})
            tabs.push_back(std::make_unique<KyrCon::TabInput>(watcher.get(), connector.get(), sync, i));
    }
    void endTab() override
    {
        // The clipboard would keep the copied channel past the repository.
        QApplication::clipboard()->clear();
        // The tabs go before the connector, whose raw pointer they were given.
        tabs.clear();
        connector.reset();
    }
    // The first argument is the position in tabs, so w(1, ...) looks in the tab of channel 2. A
    // missing child records a failure and comes back as null.
    template<typename W>
    W *w(int tab, const char *name) const
    {
        W *found = tabs.at(std::size_t(tab))->findChild<W *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    int samplesStep() const
    {
        auto *samples = w<DelayEditor>(0, "delayEditor")->findChild<QSpinBox *>(QStringLiteral("delaySamplesBox"));
        // Without the box the answer is -1, which matches neither expected step, so the comparison
        // fails instead of the test crashing on a null box.
        return samples ? samples->singleStep() : -1;
    }
    QPushButton *paste(int tab) const { return w<QPushButton>(tab, "pasteButton"); }

    std::unique_ptr<PcCusConConnector> connector;
    std::vector<std::unique_ptr<KyrCon::TabInput>> tabs;
};

// Runs a paste dialog by ticking every row it offers and pressing OK.
class AcceptingDialogs : public OstGui::UserDialogs
{
public:
    int exec(QDialog *dialog) override
    {
        ++runs;
        // Rows that the dialog has disabled keep their state, as they would for a user.
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            if (box->isEnabled())
                box->setChecked(true);
        // No event loop runs here: accept() sets the result at once, so the caller goes on as if
        // OK had been pressed.
        dialog->accept();
        return dialog->result();
    }
    int runs = 0;
};

// Starts from the default mock description and fixes the type and firmware, so two devices made
// here differ only in their feature flags.
Ost::DeviceData kyrWithFeatures(quint32 flags)
{
    Tav::MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    d.setDeviceTypeId(154);
    d.setFirmwareVersion(Ost::FirmwareVersionNumber(1, 0, 4, 0));
    d.setFeatureFlags(flags);
    return d.deviceData;
}

} // namespace

TEST(InputTabConverters, SliderIsTenthsTruncatedTowardZero)
{
    // Truncation shows in the negative values: -3.29 times ten is -32.9 and becomes -32, where
    // rounding or flooring would give -33.
    const std::pair<double, int> cases[] = {{-3.25, -32}, {-3.29, -32}, {3.29, 32}, {0.0, 0}, {-80.0, -800}};
    for (const auto &c : cases)
        EXPECT_EQ(KyrCon::TabInput::presetToSlider(c.first).toInt(), c.second) << c.first;
    // Converting NaN to an int is undefined in C++, so the converter has to settle on a value of
    // its own, and that is 0.
    EXPECT_EQ(KyrCon::TabInput::presetToSlider(std::nan("")).toInt(), 0);
    EXPECT_DOUBLE_EQ(KyrCon::TabInput::sliderToPreset(-33).toDouble(), -3.3);
}

TEST_F(InputTab, GainSliderAndBoxEditTheLivePreset)
{
    startTabs();
    const TIAddr gain{"device", "input", 0, "gain"};
    EXPECT_EQ(tabs[0]->channelAddress(), (TIAddr{"device", "input", 0}));
    ASSERT_TRUE(live()->setValue(gain, -3.25));
    auto *slider = w<OstGui::FancySlider>(0, "gainSlider");
    EXPECT_EQ(slider->value(), -32);
    // One step down from -32 is a real change of the slider, so it is written to the preset as
    // -3.3, and the box then shows the preset's new value.
    slider->setValue(-33);
    EXPECT_DOUBLE_EQ(live()->value(gain).toDouble(), -3.3);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>(0, "gainBox")->value(), -3.3);
    // The tab of input 3 edits its own channel.
    EXPECT_EQ(w<OstGui::FancySlider>(1, "gainSlider")->value(),
              KyrCon::TabInput::presetToSlider(live()->value(TIAddr{"device", "input", 2, "gain"})).toInt());
}

TEST_F(InputTab, OddDelaySamplesWithTheHardwareFeature)
{
    startTabs(kyrWithFeatures(0x100));
    // Makes sure that the flag set in the description has reached the device the tabs work on.
    // Otherwise a wrong step could come from the setup and not from the editor.
    ASSERT_EQ(Tav::deviceHardwareFeatures(sync->device()) & 0x100, 0x100u);
    EXPECT_EQ(samplesStep(), 1);
}

TEST_F(InputTab, EvenDelaySamplesWithoutTheHardwareFeature)
{
    startTabs(kyrWithFeatures(0));
    // A step of 2 moves from one even sample count to the next.
    EXPECT_EQ(samplesStep(), 2);
}

TEST_F(InputTab, MetersShowReportsAndTheirChannelsPresence)
{
    startTabs();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(w<ScaleLevelMeter>(0, qPrintable(QStringLiteral("levelMeter%1").arg(i + 1)))->isEnabled());
    for (int j = 0; j < 6; ++j)
        EXPECT_TRUE(w<ScaleLevelMeter>(0, qPrintable(QStringLiteral("outLevelMeter%1").arg(j + 1)))->isEnabled());
    // A report with two input levels: the other input meters go empty.
    auto *third = w<ScaleLevelMeter>(0, "levelMeter3");
    // Without peak hold the meter shows what it is given at once.
    third->setPeakHold(LevelMeter::NoPeakHold);
    // Gives the meter a level well above empty first, since an untouched meter might pass the
    // check below without the tab having done anything.
    third->setLevel(-10.0);
    Ost::MonitoringData report;
    tabs[0]->showMonitoringData(sync->device(), report);
    EXPECT_EQ(third->level(), third->emptyLevel());
}

TEST_F(InputTab, PasteButtonsFollowTheClipboard)
{
    startTabs();
    QApplication::clipboard()->setText(QStringLiteral("from another program"));
    EXPECT_FALSE(paste(0)->isEnabled());
    EXPECT_FALSE(paste(1)->isEnabled());
    w<QPushButton>(1, "copyButton")->click();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Inside the program that owns the clipboard, Qt hands back the very object that was set, so
    // its class and its channel can be read directly.
    ASSERT_NE(qobject_cast<const Tav::LogicalChannelMimeData *>(data), nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("<Channel In 2>"));
    EXPECT_EQ(qobject_cast<const Tav::LogicalChannelMimeData *>(data)->channel(), (TIAddr{"device", "input", 2}));
    EXPECT_TRUE(paste(0)->isEnabled());
    EXPECT_TRUE(paste(1)->isEnabled());
    // Foreign text disables both again; a paste of it changes nothing.
    QApplication::clipboard()->setText(QStringLiteral("<Channel In 2>"));
    EXPECT_FALSE(paste(0)->isEnabled());
    EXPECT_FALSE(paste(1)->isEnabled());
    // Called directly, because click() does nothing on a disabled button.
    tabs[0]->pasteFromClipboard();
}

TEST_F(InputTab, APasteOfAnotherInputReachesTheLivePresetThroughTheDialog)
{
    startTabs();
    const TIAddr from{"device", "input", 2, "eq", 0, "gain"}, to{"device", "input", 0, "eq", 0, "gain"};
    // Source and target start with different values, so the result tells a paste from no paste.
    ASSERT_TRUE(live()->setValue(from, -4.5));
    ASSERT_TRUE(live()->setValue(to, 2.0));
    w<QPushButton>(1, "copyButton")->click();
    ASSERT_TRUE(live()->setValue(from, 1.0)); // the copy keeps what was copied
    AcceptingDialogs dialogs;
    // The handler is global and points to a local object, so it is taken away again before the
    // object goes out of scope. No ASSERT stands between the two calls, as that could leave the
    // function early with the pointer still set.
    OstGui::setUserDialogs(&dialogs);
    // However many rows are pasted, the preset is expected to announce the whole change just once.
    QSignalSpy reset(live(), &Ost::DPreset::presetChanged);
    paste(0)->click();
    OstGui::setUserDialogs(nullptr);
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_EQ(reset.count(), 1);
    // The source holds 1.0 by now, so -4.5 can only come from the data taken when Copy was
    // clicked.
    EXPECT_DOUBLE_EQ(live()->value(to).toDouble(), -4.5);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>(0, "gainBox")->value(), live()->value(TIAddr{"device", "input", 0, "gain"}).toDouble());
}

// Under xvfb-run (QT_QPA_PLATFORM=xcb): another program taking the X clipboard disables the Paste buttons.
TEST_F(InputTab, ForeignXClipboardTextDisablesPaste)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QFile::exists(QStringLiteral("/usr/bin/xclip")))
        GTEST_SKIP() << "needs the xcb platform and xclip";
    startTabs();
    w<QPushButton>(0, "copyButton")->click();
    // The clipboard may report its change through the event loop, so the check is repeated until
    // it holds or times out.
    QTRY_VERIFY(paste(1)->isEnabled());
    QProcess xclip;
    xclip.start(QStringLiteral("/usr/bin/xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("<Channel In 0>");
    // xclip reads its standard input to the end before it takes the selection, so the channel has
    // to be closed.
    xclip.closeWriteChannel();
    // The started process ends early, while a copy of xclip stays in the background to serve the
    // text.
    ASSERT_TRUE(xclip.waitForFinished());
    // The loss of the selection arrives as an X event, so the first button is waited for. The
    // second is then checked at once, as both have to follow the same change.
    QTRY_VERIFY(!paste(0)->isEnabled());
    EXPECT_FALSE(paste(1)->isEnabled());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<Channel In 0>"));
}

// However narrow the window, the delay fields and the custom controller's total show their longest values
// whole: "208.3 ms" never reads "208.3 m".
TEST_F(InputTab, DelayFieldsHoldTheirLongestValues)
{
    startTabs(CusTest::kyrData(), true);
    const TIAddr delay{"device", "input", 0, "delay"};
    // The upper end of the recommended range is used as the delay with the longest text.
    ASSERT_TRUE(live()->setValue(delay, int(live()->recommendedRange(delay).second)));
    KyrCon::TabInput &tab = *tabs[0];
    tab.resize(400, 300);
    tab.show();
    // The fields get their final widths only when the window is laid out and shown, so measuring
    // earlier would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    for (const char *editor : {"delayEditor", "cusConDelayDisplay"}) {
        SCOPED_TRACE(editor);
        CtlTest::expectWholeDelayFields(w<DelayEditor>(0, editor), 3);
    }
}
