// The controller window on a Kyr demo device: which tabs it enables, the interest it holds while shown, the
// close signal, the factory that makes it, and the glass overlay over a manager whose link state the test
// sets.

#include "ui/controller/controllerwindow.h"

#include "ui/controller/pcglassoverlay.h"
#include "ui/controller/toolbar.h"
#include "ui/controller/zoconwindowfactory.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/dpreset.h"

#include "tests/ui/controller/controllerrig.h"
#include "tests/ui/controller/scriptedamp.h"
#include "ui/kit/appstyle.h"
#include "ui/kit/guihelpers.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

using Ost::TIAddr;
using S = Tav::AbstractSyncManager;

namespace {

// The tests drive two widgets through two fixtures that both build on ControllerRig. Window runs
// the real controller window: a shaped base preset is recalled on the demo device, the device is
// registered, and the window is built once the live preset is in sync. Overlay puts the glass
// overlay on a plain widget and feeds it link states from a scripted sync manager, so no
// registration or real sync takes part. In both, endTab drops the widgets before the managers they
// point to. Edits to the live preset reach the tabs only after updateTabStates or a newly recalled
// preset.
constexpr quint32 kWinUid = 0x0D0D0071;

// Runs as the shape of baseKyr, after that has set four inputs, so two is the count that stays; In
// 3 and In 4 then have nothing behind them.
void twoInputs(Ost::DPreset &base)
{
    base.setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
}

// o counts from zero. The matching tab is at 5 + o, since Main and the four input tabs come first:
// output 3 is "Out 4" at index 8.
TIAddr outputActive(int o)
{
    return TIAddr{"device", "output", o, "active"};
}

// The window is made by each test and not in SetUp, because the shape of the base preset has to be
// settled before the device is registered.
class Window : public CtlTest::ControllerRig
{
protected:
    // The order matters: baseKyr recalls the preset on the still unregistered device, start
    // registers it and fills sync, and the window's constructor takes that sync.
    void startWindow(const std::function<void(Ost::DPreset &)> &shape = twoInputs)
    {
        k = baseKyr(kWinUid, {}, 0, CusTest::kyrData(), shape);
        start({k});
        window =
            std::make_unique<KyrCon::ControllerWindow>(&binaryTestRepo(), k, sync, nullptr, cus.get(), false);
    }
    // endUsers calls this before it resets the interest, the watcher and cus, so the window goes
    // while the managers it was given still exist.
    void endTab() override { window.reset(); }

    // One flag for each tab in tab order: index 0 is Main, 1 to 4 the inputs, 5 to 10 the outputs.
    QList<bool> tabStates() const
    {
        QList<bool> states;
        for (int i = 0; i < window->tabWidget()->count(); ++i)
            states << window->tabWidget()->isTabEnabled(i);
        return states;
    }

    CusTest::TestKyr *k = nullptr;
    std::unique_ptr<KyrCon::ControllerWindow> window;
};

} // namespace

TEST_F(Window, TabsFollowTheInputsAndActiveOutputsAgainAfterANewBasePreset)
{
    startWindow();
    QStringList titles;
    for (int i = 0; i < window->tabWidget()->count(); ++i)
        titles << window->tabWidget()->tabText(i);
    // All eleven tabs exist although the preset has only two inputs; a missing channel disables
    // its tab and does not remove it.
    EXPECT_EQ(titles, (QStringList{"Main", "In 1", "In 2", "In 3", "In 4", "Out 1", "Out 2", "Out 3", "Out 4",
                                   "Out 5", "Out 6"}));
    // Outputs 0 and 3 active, the others not.
    for (int o = 0; o < 6; ++o) {
        live()->setValue(outputActive(o), o == 0 || o == 3);
        // Read back so that a write the preset did not take fails here, and not later as a wrong
        // tab state.
        ASSERT_EQ(live()->value(outputActive(o)).toBool(), o == 0 || o == 3) << o;
    }
    window->updateTabStates();
    // Main and the two inputs are on, In 3 and In 4 off; of the outputs only indices 5 and 8 are
    // on, which are outputs 0 and 3.
    EXPECT_EQ(tabStates(),
              (QList<bool>{true, true, true, false, false, true, false, false, true, false, false}));

    // Another value change recomputes nothing.
    live()->setValue(outputActive(1), true);
    // Index 6 is output 1, just set active: the tab stays disabled because updateTabStates has not
    // run since.
    EXPECT_FALSE(window->tabWidget()->isTabEnabled(6));

    // A base preset with four inputs arrives: the tabs follow the live preset it brings.
    std::unique_ptr<Ost::DPreset> other = binaryTestRepo().preset(6500);
    other->setValue(TIAddr{"device", "name"}, QStringLiteral("Stage right"));
    other->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 4);
    other->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 6);
    // This stores the preset on the device alone. The sync manager has to fetch the list again
    // before the preset can be recalled through it, hence the wait on the spy, which is set up
    // before the request so that the signal can't be missed.
    k->addPreset(*other, false);
    QSignalSpy listed(k->presetListSyncer(), &Ost::PresetListSyncer::retrievedPresetList);
    sync->retrievePresetList();
    ASSERT_TRUE(listed.wait(CusTest::kWaitMs));
    // Index 1 is the preset just added; index 0 is the one baseKyr stored and recalled.
    sync->recallPreset(k->presetList().indexAt(1));
    // In 4 was disabled with two inputs, so its tab turning on shows that the four-input preset
    // has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(window->tabWidget()->isTabEnabled(4), CusTest::kWaitMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync->linkState() == S::InSync; }, CusTest::kWaitMs));
    // Main and four inputs. The output flags are read from the live preset, since the recall may
    // replace the values set above.
    QList<bool> expected{true, true, true, true, true};
    for (int o = 0; o < 6; ++o)
        expected << live()->value(outputActive(o)).toBool();
    EXPECT_EQ(tabStates(), expected);
}

TEST_F(Window, WantsTheLivePresetAndMetersWhileShownAndTellsEachClose)
{
    startWindow();
    // The rig's own interest covers the same two categories and would keep them wanted whatever
    // the window does.
    interest.reset();
    EXPECT_FALSE(sync->isCategoryWanted(S::Preset));
    QSignalSpy closed(window.get(), &AbstractControllerWindow::windowClosed);
    for (int round = 0; round < 2; ++round) {
        window->show();
        EXPECT_EQ(window->interest().categories(), (QSet<int>{S::Preset, S::Monitoring}));
        EXPECT_TRUE(sync->isCategoryWanted(S::Preset));
        EXPECT_TRUE(sync->isCategoryWanted(S::Monitoring));
        // Hiding releases the interest but is no close: after two rounds the spy still counts
        // zero.
        window->hide();
        EXPECT_TRUE(window->interest().categories().isEmpty());
        EXPECT_FALSE(sync->isCategoryWanted(S::Preset));
        EXPECT_FALSE(sync->isCategoryWanted(S::Monitoring));
    }
    EXPECT_EQ(closed.count(), 0);
    // Counting from 1 makes round the expected total of close signals. The second round also shows
    // that a closed window can be shown and closed again.
    for (int round = 1; round <= 2; ++round) {
        window->show();
        // Showing again brings the preset back in step; the overlay goes with it.
        QTRY_COMPARE_WITH_TIMEOUT(sync->linkState(), S::InSync, CusTest::kWaitMs);
        EXPECT_FALSE(window->overlay()->isActive());
        EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(sync->isCategoryWanted(S::Preset));
        EXPECT_EQ(closed.count(), round);
    }
}

TEST_F(Window, FactoryMakesItShownWithTheStyleSheetAndKeepsItOnClose)
{
    // startWindow is left out because the factory makes the window here; this base preset keeps
    // its four inputs.
    k = baseKyr(kWinUid);
    start({k});
    ZoConWindowFactory factory(nullptr, cus.get(), manager.get(), true);
    const QString sheet = QStringLiteral("QTabWidget { background: #123456; }");
    factory.setWindowStyleSheet(sheet);
    std::unique_ptr<QWidget> made(factory.createControllerWindow(sync, nullptr));
    auto *controller = qobject_cast<KyrCon::ControllerWindow *>(made.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(controller->isWindow());
    EXPECT_EQ(controller->parent(), nullptr);
    EXPECT_EQ(controller->styleSheet(), sheet);
    // made owns the window, so a window that deleted itself on close would leave that pointer
    // dangling.
    EXPECT_FALSE(controller->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(controller->windowTitle(), factory.controllerTitle(k));
    QPointer<QWidget> guard(controller);
    controller->close();
    // A deleteLater takes effect only when its deferred-delete event is delivered. Delivering
    // those events now makes the check of guard, which turns null when its object dies,
    // conclusive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard);
    // endTab does not know this window, so it is deleted here, while the factory and both managers
    // exist.
    made.reset();
}

namespace {

// ControllerRig::start is never called here, so sync, interest and watcher stay null; the tests
// set link states on scripted instead.
class Overlay : public CtlTest::ControllerRig
{
protected:
    void SetUp() override
    {
        ControllerRig::SetUp();
        k = kyr(kWinUid, CusTest::kyrData(), false);
        scripted = std::make_unique<CtlTest::ScriptedAmp>(k);
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        overlay = new PcGlassOverlay(k, scripted.get(), window.get());
        // A child widget counts as visible only if its window is shown; without this the overlay's
        // isVisible checks could not succeed.
        window->show();
    }
    void endTab() override
    {
        // The window takes its child, the overlay, with it; the overlay was given scripted, so
        // scripted goes second.
        window.reset();
        scripted.reset();
    }

    CusTest::TestKyr *k = nullptr;
    std::unique_ptr<CtlTest::ScriptedAmp> scripted;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child, and not valid after endTab.
    PcGlassOverlay *overlay = nullptr;
};

} // namespace

TEST_F(Overlay, LinkStatesSetTheMessageAndTheButton)
{
    EXPECT_FALSE(overlay->isActive());
    EXPECT_TRUE(overlay->button()->isEnabled());
    EXPECT_EQ(overlay->label()->text(), QString());
    EXPECT_EQ(overlay->button()->text(), QStringLiteral("Synchronize"));
    // The bar counts in percent, so a progress of 0.5 reads as 50.
    EXPECT_EQ(overlay->progressBar()->maximum(), 100);

    const QString name = k->name();
    const struct
    {
        S::LinkState state;
        // Offline outranks the other two: the label is "No connection" whatever the state or
        // takeOver. Online, takeOver matters for OutOfSync but not for Unreadable, which offers
        // "Retry" even when it is true.
        bool online, takeOver;
        QString label, button;
    } cases[] = {
        {S::OutOfSync, true, true, "\"%1\" is engaged by another control unit", "Take Over Connection"},
        {S::OutOfSync, true, false, "Lost synchronization with \"%1\"", "Synchronize"},
        {S::OutOfSync, false, true, "No connection to \"%1\"", "Synchronize"},
        {S::Unreadable, true, true, "The device state of \"%1\" could not be read", "Retry"},
        {S::Unreadable, false, false, "No connection to \"%1\"", "Synchronize"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // Every row starts from a hidden overlay, so that its appearance is due to this row's
        // state.
        scripted->set(S::InSync);
        EXPECT_FALSE(overlay->isActive());
        EXPECT_FALSE(overlay->isVisible());
        // The online flag and takeOver are set before the state, because the text is chosen when
        // the link state changes. The button's enabled state follows the online flag at once.
        k->setOnline(c.online);
        EXPECT_EQ(overlay->button()->isEnabled(), c.online);
        scripted->takeOver = c.takeOver;
        scripted->set(c.state);
        EXPECT_TRUE(overlay->isActive());
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->geometry(), window->rect());
        EXPECT_EQ(overlay->label()->text(), c.label.arg(name));
        EXPECT_EQ(overlay->button()->text(), c.button);
        EXPECT_TRUE(overlay->button()->isVisible());
        EXPECT_FALSE(overlay->progressBar()->isVisible());
    }
    // The last row left the device offline, which would otherwise still bear on the messages
    // below.
    k->setOnline(true);

    // Syncing changes the content but neither shows nor hides the overlay; a preset sync shows it.
    scripted->set(S::InSync);
    scripted->set(S::Syncing);
    EXPECT_FALSE(overlay->isActive());
    EXPECT_EQ(overlay->label()->text(), QStringLiteral("Synchronizing..."));
    Q_EMIT scripted->syncProgressed(0.5);
    EXPECT_EQ(overlay->progressBar()->value(), 50);
    // The start of a preset sync sets the bar back from 50 to 0 and puts it in the button's place.
    Q_EMIT scripted->presetSyncStarted();
    EXPECT_TRUE(overlay->isActive());
    EXPECT_EQ(overlay->progressBar()->value(), 0);
    EXPECT_TRUE(overlay->progressBar()->isVisible());
    EXPECT_FALSE(overlay->button()->isVisible());
    Q_EMIT scripted->syncProgressed(0.125);
    // 0.125 is 12.5 percent and is rounded up; cutting off the fraction would give 12.
    EXPECT_EQ(overlay->progressBar()->value(), 13);
    scripted->set(S::OutOfSync);
    EXPECT_TRUE(overlay->isActive());
    scripted->set(S::InSync);
    EXPECT_FALSE(overlay->isActive());
}

TEST_F(Overlay, ButtonTakesOverOrResynchronisesByTheAnswerAtTheClick)
{
    scripted->takeOver = false;
    scripted->set(S::OutOfSync);
    ASSERT_EQ(overlay->button()->text(), QStringLiteral("Synchronize"));
    // Only the calls from here on matter, so take-overs are compared with this count and the
    // resync list is emptied.
    const int takeOvers = scripted->takeOvers;
    scripted->resyncs.clear();
    // The answer counts at the moment of the click, not when the text was set.
    scripted->takeOver = true;
    overlay->button()->click();
    // The button still reads "Synchronize", yet the click takes over and asks for no resync.
    EXPECT_EQ(scripted->takeOvers, takeOvers + 1);
    EXPECT_TRUE(scripted->resyncs.isEmpty());
    scripted->takeOver = false;
    overlay->button()->click();
    EXPECT_EQ(scripted->takeOvers, takeOvers + 1);
    // Exactly one resync, from the second click, for the scripted category.
    EXPECT_EQ(scripted->resyncs, QList<int>{CtlTest::ScriptedAmp::Scripted});
    // Offline: disabled until the device is back; the text waits for the next link-state change.
    k->setOnline(false);
    EXPECT_FALSE(overlay->button()->isEnabled());
    EXPECT_EQ(overlay->label()->text(), QStringLiteral("Lost synchronization with \"%1\"").arg(k->name()));
    k->setOnline(true);
    EXPECT_TRUE(overlay->button()->isEnabled());
}

// A laptop screen is lower than the output pages: a page scrolls, and the window opens within the screen's
// height (the test screen, 600 pixels high, is lower still).
TEST_F(Window, TallPagesScrollAndTheWindowOpensWithinTheScreensHeight)
{
    startWindow();
    // With all outputs active, every output page is enabled.
    for (int o = 0; o < 6; ++o)
        live()->setValue(outputActive(o), true);
    window->updateTabStates();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = window->screen()->availableGeometry();
    const auto withinHeight = [&] {
        // geometry leaves out the window frame. QRect's bottom is top + height - 1, so both
        // bottoms are the last pixel row inside, and equality still fits.
        const QRect g = window->geometry();
        return g.top() >= area.top() && g.bottom() <= area.bottom();
    };
    EXPECT_TRUE(withinHeight()) << window->y() << " " << window->height();
    for (int i = 0; i < window->tabWidget()->count(); ++i) {
        SCOPED_TRACE(window->tabWidget()->tabText(i).toStdString());
        window->tabWidget()->setCurrentIndex(i);
        // Lets the layout and any resize caused by the page change happen before the sizes are
        // read.
        QCoreApplication::processEvents();
        // A small minimum height shows that the page scrolls and does not force the window beyond
        // the screen.
        EXPECT_LE(window->minimumSizeHint().height(), 400);
        EXPECT_TRUE(withinHeight()) << window->y() << " " << window->height();
    }
    // Made low, the window grows again for a page that needs more, as far as the screen has room.
    window->tabWidget()->setCurrentIndex(0);
    // The loop ended on the last tab; going to Main first and then shrinking makes the switch to
    // index 5, Out 1, a page change that starts from a low window.
    window->resize(window->width(), 300);
    QCoreApplication::processEvents();
    window->tabWidget()->setCurrentIndex(5);
    QCoreApplication::processEvents();
    EXPECT_GT(window->height(), 500);
    EXPECT_TRUE(withinHeight()) << window->y() << " " << window->height();
}

// The main controls of an output (crossover, delay, polarity and mute) are on screen without scrolling on a
// laptop's 1366 x 768 as on 1600 x 1000, in the program's font and style sheet.
TEST_F(Window, AnOutputsMainControlsNeedNoScrollingOnALaptopScreen)
{
    // Every output as the demo amplifier's: user controllable, with a high and a low pass and limiters.
    startWindow([](Ost::DPreset &base) {
        // A shape passed in replaces the default one, so the input count has to be set here again.
        twoInputs(base);
        for (int o = 0; o < 6; ++o) {
            const TIAddr out{"device", "output", o};
            base.setValue(out.child(QStringLiteral("is-special")), 1);
            base.setValue(out.child(QStringLiteral("limiter-configurable")), 1);
            // The two filters have to exist before their values are written below.
            base.setChildCount(out, QStringLiteral("filter"), 2);
            for (int i = 0; i < 2; ++i) {
                const TIAddr f = out.child(QStringLiteral("filter"), i);
                base.setValue(f.child(QStringLiteral("is-special")), 1);
                // Filter 0 gets type 1 and filter 1 type 0, so each output has one of either kind.
                base.setValue(f.child(QStringLiteral("filtertype")), 1 - i);
                base.setValue(f.child(QStringLiteral("max-order")), 8);
            }
        }
    });
    for (int o = 0; o < 6; ++o)
        live()->setValue(outputActive(o), true);
    window->updateTabStates();
    // The application font is shared by the whole process; it is kept here and put back at the
    // end, so that later tests measure with the font they expect.
    const QFont font = QApplication::font();
    QFont programFont = font;
    programFont.setPixelSize(OstGui::dpiScaled(12));
    QApplication::setFont(programFont);
    window->setStyleSheet(OstGui::loadStyleSheet(window.get()));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const char *const controls[] = {"hiPassBox", "loPassBox", "delayGroup", "phaseInvertButton",
                                    "muteButton"};
    // The screens are only simulated by sizing the window, as the real test screen is lower. The
    // size hint is raised to the minimum first and capped last, so the cap, the screen less the
    // frame allowance, wins: on 768 the window is never higher than 768 minus that allowance.
    for (const QSize screen : {QSize(1366, 768), QSize(1600, 1000)}) {
        // The size the window takes on that screen when it opens.
        window->resize(window->sizeHint()
                           .expandedTo(window->minimumSizeHint())
                           .boundedTo(screen - OstGui::windowFrameAllowance(window.get())));
        // Indices 5 to 10 are the six output tabs.
        for (int i = 5; i < 11; ++i) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3")
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(window->tabWidget()->tabText(i))
                             .toStdString());
            window->tabWidget()->setCurrentIndex(i);
            QCoreApplication::processEvents();
            auto *area = qobject_cast<QScrollArea *>(window->tabWidget()->currentWidget());
            ASSERT_TRUE(area);
            const QRect visible = area->viewport()->rect();
            for (const char *name : controls) {
                auto *control = area->widget()->findChild<QWidget *>(QString::fromLatin1(name));
                ASSERT_TRUE(control) << name;
                // The control's rectangle in viewport coordinates, so it can be compared with what
                // shows without scrolling; a control cut at an edge fails as well.
                const QRect at(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
                // A hidden control could still have a rectangle that fits, so visibility is
                // checked separately.
                EXPECT_TRUE(control->isVisibleTo(window.get())) << name;
                EXPECT_TRUE(visible.contains(at))
                    << name << " at " << at.y() << "+" << at.height() << " in " << visible.height()
                    << " (window " << window->height() << ")";
            }
        }
    }
    QApplication::setFont(font);
}
