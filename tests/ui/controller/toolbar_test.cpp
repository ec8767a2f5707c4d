// The controller toolbar on a Kyr demo device whose base preset "Stage left" carries the stored user preset
// "Alpha": switching presets with and without unsaved changes, naming a new user preset, the preset actions,
// the LED, the custom-controller warning, the input choices and the master gain.

#include "ui/controller/toolbar.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/dpreset.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/settingsrecords.h"
#include "logic/presets/userpresets.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/ledindicator.h"
#include "ui/kit/lineedit.h"
#include "ui/kit/popupexplicationicon.h"

#include "tests/ui/controller/controllerrig.h"
#include "tests/ui/controller/scriptedamp.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QAbstractButton>
#include <cmath>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

using Ost::TIAddr;
using S = Tav::AbstractSyncManager;
using Index = Ost::PresetInfoList::Index;
using KyrCon::Toolbar;

namespace {

constexpr quint32 kBarUid = 0x0D0D0081;

const TIAddr kIn0Gain{"device", "input", 0, "gain"};

// Clicks the button of that text in the message box (none: closes it).
class ClickingBoxes : public OstTest::FakeDialogs
{
public:
    // Plain dialogs go on to the base class. For a message box the title and button texts are
    // recorded, then the next queued text is clicked. An empty queue or an empty text matches no
    // labelled button, which acts like closing the box. The answer travels through the click, as
    // the return value is 0 either way.
    int exec(QDialog *dialog) override
    {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return FakeDialogs::exec(dialog);
        titles << box->windowTitle();
        const QString text = clicks.isEmpty() ? QString() : clicks.takeFirst();
        QStringList texts;
        for (QAbstractButton *button : box->buttons())
            texts << button->text();
        buttonTexts << texts;
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                button->click();
        return 0;
    }
    // One entry is used up for each message box, in the order in which the boxes appear.
    QStringList clicks;
    QStringList titles;
    QList<QStringList> buttonTexts;
};

Ost::DeviceData kyrWithInputFeatures(quint32 features, const Ost::FirmwareVersionNumber &fw = {0, 102, 0, 100})
{
    Tav::MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    d.setDeviceTypeId(154);
    d.setFirmwareVersion(fw);
    d.setFeatureFlags(features);
    return d.deviceData;
}

class Bar : public CtlTest::ControllerRig
{
protected:
    // The device runs its base preset; "Alpha" (user, on the base) is stored too.
    void startBar(const Ost::DeviceData &data = CusTest::kyrData())
    {
        k = baseKyr(kBarUid, {}, 0, data);
        std::unique_ptr<Ost::DPreset> base = binaryTestRepo().preset(6500);
        base->setValue(TIAddr{"device", "name"}, QStringLiteral("Stage left"));
        // The user preset is adapted to this base below, so the name and the input and output
        // counts must be in place before that call. This copy only serves as the pattern and is
        // dropped when the function ends.
        base->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 4);
        base->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 6);
        std::unique_ptr<Ost::DPreset> user = binaryTestRepo().preset(6501);
        Tav::Rux::adaptUserPreset(*user, *base);
        user->setValue(TIAddr{"device", "name"}, QStringLiteral("Alpha"));
        Tav::Rux::setBasePresetName(*user, QStringLiteral("Stage left"), 0);
        // A gain of -6 marks Alpha's stored content. The revert test recognises the reloaded
        // preset by it.
        user->setValue(kIn0Gain, -6.0);
        k->addPreset(*user, true);
        start({k});
        bar = std::make_unique<Toolbar>(sync, &binaryTestRepo(), watcher.get(), &userPresets, false);
        // The spy exists before the list is requested, so an early answer is not missed. Waiting
        // for both entries matters because pick() finds presets by their text in the selector.
        QSignalSpy listed(syncer(), &Ost::PresetListSyncer::retrievedPresetList);
        sync->retrievePresetList();
        ASSERT_TRUE(listed.wait(CusTest::kWaitMs));
        ASSERT_EQ(selector()->count(), 2);
    }
    // The toolbar was handed raw pointers to the manager and the watcher, so it has to go before
    // them.
    void endTab() override { bar.reset(); }

    template<typename W>
    W *w(const char *name) const
    {
        W *found = bar->findChild<W *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QComboBox *selector() const { return w<QComboBox>("presetSelector"); }
    QStringList selectorTexts() const
    {
        QStringList texts;
        for (int i = 0; i < selector()->count(); ++i)
            texts << selector()->itemText(i);
        return texts;
    }
    Ost::PresetListSyncer *syncer() const { return k->presetListSyncer(); }
    // The user picks the item of that text.
    void pick(const QString &text) { selector()->setCurrentIndex(selector()->findText(text)); }
    // Waits for the link to be in sync and returns true at once if it already is. After starting a
    // transfer, first wait for a visible effect of it, or the state from before the transfer may
    // satisfy this.
    bool inStep() const
    {
        return QTest::qWaitFor([&] { return sync->linkState() == S::InSync; }, CusTest::kWaitMs);
    }
    // Adds 1 dB to the current gain instead of setting a fixed value, so that each call is a real
    // change: Alpha's -6 becomes -5. It then waits until the list syncer has noticed, as that flag
    // is what the tests depend on.
    void makeDirty()
    {
        ASSERT_TRUE(live()->setValue(kIn0Gain, live()->value(kIn0Gain).toDouble() + 1.0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return syncer()->isDirty(); }, CusTest::kWaitMs));
    }
    // Collects the states in enum order, so that one list comparison covers every action and a
    // wrong one shows beside its neighbours.
    QList<bool> enabled() const
    {
        QList<bool> states;
        for (int a = 0; a < Toolbar::PresetActionCount; ++a)
            states << bar->presetAction(Toolbar::PresetAction(a))->isEnabled();
        return states;
    }

    // The second place in the user part of the list; the base preset the device starts with is at
    // {0, 0, 0}.
    static constexpr Index kAlpha{0, 1, 0};
    CusTest::TestKyr *k = nullptr;
    // Declared before the toolbar, which puts this action at the end of its menu, so that it
    // outlives the toolbar when the members are destroyed.
    QAction userPresets{QStringLiteral("Manage User Presets...")};
    std::unique_ptr<Toolbar> bar;
};

// Before C++17 a static constexpr member needs this definition outside the class once it is bound
// to a reference, as the comparison macros do.
constexpr Index Bar::kAlpha;

} // namespace

TEST_F(Bar, FormMenuAndDeviceName)
{
    startBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("KyrCon__Toolbar"));
    EXPECT_EQ(bar->height(), 53);
    EXPECT_EQ(w<QLineEdit>("deviceNameEdit")->text(), k->name());
    EXPECT_TRUE(w<QLineEdit>("deviceNameEdit")->isReadOnly());
    QStringList menu;
    // Separators become "--" so that the grouping is compared along with the order of the entries.
    for (QAction *a : bar->presetMenu()->actions())
        menu << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(menu, (QStringList{"Save to New User Preset", "Revert to this Preset", "Overwrite this User Preset",
                                 "Delete this User Preset", "--", "Export Current Preset to File...",
                                 "Import Preset from File...", "--", "Manage User Presets..."}));
    EXPECT_EQ(w<QPushButton>("presetMenuButton")->menu(), bar->presetMenu());
    EXPECT_EQ(w<QPushButton>("presetMenuButton")->text(), QString());
    EXPECT_EQ(selectorTexts(), (QStringList{"Stage left", "Alpha"}));
    EXPECT_EQ(selector()->currentText(), QStringLiteral("Stage left"));
}

TEST_F(Bar, SwitchingAsksOnlyWithUnsavedChanges)
{
    startBar();
    ClickingBoxes dialogs;
    EXPECT_FALSE(bar->presetAction(Toolbar::Revert)->isEnabled());
    pick(QStringLiteral("Alpha"));
    EXPECT_TRUE(dialogs.titles.isEmpty());
    // The device's own active index is awaited first. The link could still read as in sync before
    // the recall has got under way.
    QTRY_COMPARE_WITH_TIMEOUT(k->activeIndex(), kAlpha, CusTest::kWaitMs);
    ASSERT_TRUE(inStep());
    QTRY_COMPARE_WITH_TIMEOUT(selector()->currentText(), QStringLiteral("Alpha"), CusTest::kWaitMs);

    makeDirty();
    QTRY_COMPARE_WITH_TIMEOUT(selector()->currentText(), QStringLiteral("Alpha*"), CusTest::kWaitMs);
    // Cancel and closing the box without a button must both refuse the switch. The empty string
    // stands for closing, since it matches no button.
    for (const QString &answer : {QStringLiteral("Cancel"), QString()}) {
        dialogs.clicks << answer;
        pick(QStringLiteral("Stage left"));
        EXPECT_EQ(dialogs.titles.takeLast(), QStringLiteral("Discard Changes to Current Preseet?"));
        QStringList buttons = dialogs.buttonTexts.takeLast();
        // The order of message box buttons depends on the platform style, so the texts are sorted
        // before they are compared.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Switch Preset and Discard Changes"}));
        EXPECT_EQ(selector()->currentText(), QStringLiteral("Alpha*"));
    }
    // Leaves a recall sent by mistake time to reach the device; without the wait the next check
    // would pass too early.
    QTest::qWait(50);
    EXPECT_EQ(k->activeIndex(), kAlpha);

    // The same pick as before, now confirmed. It counts as a change of index only because each
    // refusal put the selector back on "Alpha*".
    dialogs.clicks << QStringLiteral("Switch Preset and Discard Changes");
    pick(QStringLiteral("Stage left"));
    QTRY_COMPARE_WITH_TIMEOUT(k->activeIndex(), (Index{0, 0, 0}), CusTest::kWaitMs);
    ASSERT_TRUE(inStep());
    QTRY_COMPARE_WITH_TIMEOUT(selector()->currentText(), QStringLiteral("Stage left"), CusTest::kWaitMs);
}

// Walks through the states in turn: unchanged base preset, unchanged user preset, edited user
// preset, naming in progress. Delete needs a user preset, Revert and Overwrite need changes as
// well. While a name is being entered nothing is available.
TEST_F(Bar, ActionsFollowTheActivePresetItsChangesAndTheLinkState)
{
    startBar();
    // Save, Revert, Overwrite, Delete, Export, Import.
    EXPECT_EQ(enabled(), (QList<bool>{true, false, false, false, true, true}));
    sync->recallPreset(kAlpha);
    QTRY_COMPARE_WITH_TIMEOUT(syncer()->activeIndex(), std::optional<Index>(kAlpha), CusTest::kWaitMs);
    ASSERT_TRUE(inStep());
    QTRY_COMPARE_WITH_TIMEOUT(enabled(), (QList<bool>{true, false, false, true, true, true}), CusTest::kWaitMs);
    makeDirty();
    QTRY_COMPARE_WITH_TIMEOUT(enabled(), (QList<bool>{true, true, true, true, true, true}), CusTest::kWaitMs);
    bar->beginNewUserPreset();
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false, false, false}));
    // Cancelling restores the earlier states in full, so naming only suspends the actions and does
    // not touch the unsaved change.
    bar->cancelNewUserPreset();
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true, true, true, true}));

    // Revert loads Alpha again, without a question.
    OstTest::FakeDialogs dialogs;
    bar->presetAction(Toolbar::Revert)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!syncer()->isDirty(), CusTest::kWaitMs);
    ASSERT_TRUE(inStep());
    // The edit had raised the gain to -5, so -6 can only come from Alpha as it is stored on the
    // device.
    QTRY_COMPARE_WITH_TIMEOUT(live()->value(kIn0Gain).toDouble(), -6.0, CusTest::kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(enabled(), (QList<bool>{true, false, false, true, true, true}), CusTest::kWaitMs);
    makeDirty();

    // Overwrite stores the edited preset over Alpha.
    const QByteArray stored = k->presets().value(kAlpha);
    bar->presetAction(Toolbar::Overwrite)->trigger();
    // Checked right after the trigger with no waiting, because the actions must already be off
    // before the event loop runs again.
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false, false, false})); // not in sync while it goes
    QTRY_VERIFY_WITH_TIMEOUT(k->presets().value(kAlpha) != stored, CusTest::kWaitMs);
    ASSERT_TRUE(inStep());
    // Changed bytes alone do not show what was stored, so the image is decoded and its gain
    // compared with the edited live preset.
    const std::unique_ptr<Ost::DPreset> written(k->binaryConverter()->importPreset(k->presets().value(kAlpha)));
    EXPECT_DOUBLE_EQ(written->value(kIn0Gain).toDouble(), live()->value(kIn0Gain).toDouble());

    // Delete takes Alpha off the device, without a question.
    QTRY_VERIFY_WITH_TIMEOUT(bar->presetAction(Toolbar::Delete)->isEnabled(), CusTest::kWaitMs);
    bar->presetAction(Toolbar::Delete)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!k->presets().contains(kAlpha), CusTest::kWaitMs);
    // The same dialogs object was in place for Revert, Overwrite and Delete, so this covers all
    // three.
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(Bar, NewUserPresetTakesOnlyAFreshName)
{
    startBar();
    auto *stack = w<QStackedWidget>("presetStack");
    auto *edit = w<OstGui::LineEdit>("presetNameEdit");
    bar->show();
    // The later checks compare against this count: a refused or cancelled name leaves it as it is,
    // an accepted one adds exactly one.
    const int stored = k->presets().size();

    bar->presetAction(Toolbar::SaveNew)->trigger();
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(edit->text(), sync->newUserPresetName());
    EXPECT_TRUE(edit->text().startsWith(QStringLiteral("My ")));
    // The proposed name is fully selected, so that typing replaces it at once.
    EXPECT_EQ(edit->selectedText(), edit->text());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(bar->isNamingUserPreset());

    // A name the device has already is not taken; leaving the edit with it cancels.
    bar->beginNewUserPreset();
    edit->setText(QStringLiteral("Alpha"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Page 1 of the stack holds the name edit. Still being there after Return shows that the
    // duplicate name was refused and the user can go on typing.
    EXPECT_EQ(stack->currentIndex(), 1);
    bar->cancelNewUserPreset();
    QTest::qWait(50);
    EXPECT_EQ(k->presets().size(), stored);

    bar->beginNewUserPreset();
    edit->setText(QStringLiteral("Fresh"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(stack->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(k->presets().size(), stored + 1, CusTest::kWaitMs);
    ASSERT_TRUE(inStep());
    QTRY_VERIFY_WITH_TIMEOUT(selectorTexts().contains(QStringLiteral("Fresh")), CusTest::kWaitMs);
}

// Analog is offered with no bit set, 0x2 adds AES, and 0x6 adds Dante to both.
TEST_F(Bar, InputChoicesFollowTheFeatureBitsAndTheDeviceIsNotAnsweredBack)
{
    const struct
    {
        quint32 features;
        QStringList choices;
    } cases[] = {{0x0, {"Analog"}}, {0x2, {"Analog", "AES"}}, {0x6, {"Analog", "AES", "Dante"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.features);
        // Each case needs a device with other feature bits, so the fixture is taken down and set
        // up by hand between them. The device of the last case stays for the steps after the loop,
        // which need its Dante entry.
        TearDown();
        SetUp();
        startBar(kyrWithInputFeatures(c.features));
        auto *input = w<QComboBox>("inputSelector");
        QStringList texts;
        for (int i = 0; i < input->count(); ++i)
            texts << input->itemText(i);
        EXPECT_EQ(texts, c.choices);
        EXPECT_EQ(input->currentData().toInt(), Tav::deviceInputTypeId(k));
    }
    // The user's choice reaches the device.
    auto *input = w<QComboBox>("inputSelector");
    input->setCurrentIndex(input->findText(QStringLiteral("Dante")));
    // The device is compared by type id, not by the position in the box: Dante is 3 and AES is 2.
    QTRY_COMPARE_WITH_TIMEOUT(Tav::deviceInputTypeId(k), 3, CusTest::kWaitMs);
    // A choice made elsewhere is shown, not sent again.
    QSignalSpy picked(input, QOverload<int>::of(&QComboBox::currentIndexChanged));
    sync->submitDeviceInfo(S::DeviceInfo(quint8(2)));
    QTRY_COMPARE_WITH_TIMEOUT(input->currentText(), QStringLiteral("AES"), CusTest::kWaitMs);
    // The box shows AES although it emitted no index change. A signal here would run the same path
    // as a user's choice and send the value back to the device.
    EXPECT_EQ(picked.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Tav::deviceInputTypeId(k), 2, CusTest::kWaitMs);
}

TEST_F(Bar, MasterGainBothWaysAndAValueFromTheDeviceIsNotSentBack)
{
    startBar();
    sync->setMasterGainDelay(0);
    auto *box = w<QDoubleSpinBox>("masterGainBox");
    auto *slider = w<QSlider>("masterGainSlider");
    auto *mute = w<QPushButton>("muteButton");
    EXPECT_EQ(box->minimum(), -80.0);
    EXPECT_EQ(box->maximum(), 20.0);
    EXPECT_EQ(box->decimals(), 1);
    box->setValue(-3.5);
    // The slider counts tenths of a decibel, matching the one decimal of the box: -3.5 dB is -35,
    // and -36 gives -3.6 dB back.
    EXPECT_EQ(slider->value(), -35);
    EXPECT_DOUBLE_EQ(sync->masterGain(), -3.5);
    slider->setValue(-36);
    EXPECT_DOUBLE_EQ(box->value(), -3.6);
    // Set to the opposite of the current state, so that the button toggles whatever the device
    // started with.
    mute->setChecked(!sync->mute());
    EXPECT_EQ(sync->mute(), mute->isChecked());
    // The device's own record after the debounce.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const Tav::MasterGain stored = Tav::readMasterGainExtension(k, live()->description());
            // The gain is allowed half of a 0.1 dB step, as the stored value need not come back as
            // exactly -3.6. The mute state must match in the same reading.
            return std::abs(stored.gain + 3.6) < 0.05 && stored.mute == mute->isChecked();
        }(),
        CusTest::kWaitMs);

    const double sent = sync->masterGain();
    // The signal is emitted by hand, so the manager itself still holds the old gain. If the
    // toolbar wrote the shown -12 back, masterGain() would change and the last check would fail.
    Q_EMIT sync->masterGainChanged(-12.0, true);
    EXPECT_DOUBLE_EQ(box->value(), -12.0);
    EXPECT_EQ(slider->value(), -120);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_DOUBLE_EQ(sync->masterGain(), sent);
}

TEST_F(Bar, WarningOnUnreadableControllers)
{
    k = baseKyr(kBarUid);
    const Ost::TIAddr in0{"device", "input", 0};
    ASSERT_TRUE(CusTest::submit(
        k, CusTest::definition("w-gain", 1, {CusTest::control("g", CtlTest::CusConCtlType::Gain, {CtlTest::at(k, in0)})})));
    // Set before the start, so that the very first reading of this controller fails and the
    // watcher ends up as broken.
    k->noValuesOf = "w-gain";
    start({k});
    bar = std::make_unique<Toolbar>(sync, &binaryTestRepo(), watcher.get(), nullptr, false);
    bar->show();
    auto *warning = w<PopUpExplicationIcon>("cusConWarning");
    QTRY_COMPARE_WITH_TIMEOUT(watcher->state(), Tav::Cus::DeviceWatcher::Broken, CusTest::kWaitMs);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->popUp()->text(), QStringLiteral("Custom Controllers on \"%1\" could not be read out.\nIts "
                                                       "state may be displayed incorrectly.")
                                            .arg(k->name()));
    k->noValuesOf.clear();
    // Allowing the values again changes nothing by itself; the controller has to be read once more
    // before the watcher recovers and the warning goes.
    cus->syncer("w-gain")->triggerValueReload();
    QTRY_COMPARE_WITH_TIMEOUT(watcher->state(), Tav::Cus::DeviceWatcher::InSync, CusTest::kWaitMs);
    EXPECT_FALSE(warning->isVisible());
}

namespace {

// A toolbar over a manager whose link state the test sets, on an unregistered device.
class ScriptedBar : public CtlTest::ControllerRig
{
protected:
    // The device is not registered, so the link state comes from the scripted manager alone. It is
    // set to in sync before the toolbar is built, which makes the actions available at first. The
    // watcher is created here because start() is not called.
    void make(const Ost::FirmwareVersionNumber &fw = {0, 102, 0, 100})
    {
        k = kyr(kBarUid, CusTest::kyrData(fw), false);
        scripted = std::make_unique<CtlTest::ScriptedAmp>(k);
        scripted->set(S::InSync);
        deviceWatcher = std::make_unique<Tav::Cus::DeviceWatcher>(cus.get(), k);
        bar = std::make_unique<Toolbar>(scripted.get(), &binaryTestRepo(), deviceWatcher.get(), nullptr, false);
    }
    // Taken down in reverse order of creation: the toolbar refers to both the watcher and the
    // scripted manager.
    void endTab() override
    {
        bar.reset();
        deviceWatcher.reset();
        scripted.reset();
    }
    // Gives each firmware version a new device and toolbar. It also works as the first call of a
    // test, since resetting the still empty pointers does nothing.
    void remake(const Ost::FirmwareVersionNumber &fw)
    {
        endTab();
        TearDown();
        SetUp();
        make(fw);
    }

    CusTest::TestKyr *k = nullptr;
    std::unique_ptr<CtlTest::ScriptedAmp> scripted;
    std::unique_ptr<Tav::Cus::DeviceWatcher> deviceWatcher;
    std::unique_ptr<Toolbar> bar;
};

} // namespace

TEST_F(ScriptedBar, LedFollowsTheLinkStateAndOutOfStepDisablesEveryAction)
{
    make();
    auto *led = bar->findChild<LedIndicator *>(QStringLiteral("linkIndicator"));
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->size(), QSize(26, 26));
    EXPECT_EQ(led->ledSize(), QSize(24, 24));
    GlobalStyleParams *style = GlobalStyleParams::instance();
    // Unreadable shares colour and tip with OutOfSync, so the user sees no difference between
    // them. The table starts with Syncing because make() leaves the link in sync, which makes the
    // first row a real change too.
    const struct
    {
        S::LinkState state;
        QColor colour;
        const char *tip;
    } cases[] = {{S::Syncing, style->linkIndicatorSyncing(), "Synchronizing..."},
                 {S::InSync, style->linkIndicatorInSync(), "In Sync"},
                 {S::OutOfSync, style->linkIndicatorOutOfSync(), "Out of Sync"},
                 {S::Unreadable, style->linkIndicatorOutOfSync(), "Out of Sync"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tip);
        scripted->set(c.state);
        EXPECT_EQ(led->color(), c.colour);
        EXPECT_EQ(led->toolTip(), QLatin1String(c.tip));
        // Being in sync is the only state that leaves the actions available; syncing blocks them
        // just as an error does.
        EXPECT_EQ(bar->presetAction(Toolbar::Export)->isEnabled(), c.state == S::InSync);
        EXPECT_EQ(bar->presetAction(Toolbar::SaveNew)->isEnabled(), c.state == S::InSync);
    }
}

TEST_F(ScriptedBar, UserPresetsNeedFirmware0_9_9_103)
{
    const struct
    {
        Ost::FirmwareVersionNumber fw;
        bool supported;
    } cases[] = {{{0, 9, 9, 102}, false}, {{0, 9, 9, 103}, true}, {{0, 9, 10, 0}, true}, {{0, 8, 99, 200}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fw.toDisplayString().toStdString());
        remake(c.fw);
        auto *button = bar->findChild<QPushButton *>(QStringLiteral("presetMenuButton"));
        EXPECT_EQ(button->isEnabled(), c.supported);
        EXPECT_EQ(button->toolTip(),
                  c.supported ? QString() : QStringLiteral("Firmware on Device doesn't support User Presets"));
        // The link is in sync for each version, so a disabled Export can only come from the
        // firmware.
        EXPECT_EQ(bar->presetAction(Toolbar::Export)->isEnabled(), c.supported);
    }
}
