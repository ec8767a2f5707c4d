// The Designer window on a real working project with a test-driven simulation: which parts each device type
// and working preset leave usable, title, tabs and signal-flow selection in step, drops, the busy sheet and
// the start-up marker.

#include "ui/designer/kyrdeveloperwindow.h"

#include "resources/appresources.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/designer/designerfixture.h"
#include "ui/designer/kyrdevglassoverlay.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/designer/resourceoverviewwidget.h"
#include "ui/designer/signalflowwindow.h"
#include "ui/designer/vt9channeleditor.h"
#include "ui/editing/abstractconfigurationwidget.h"
#include "ui/editing/crossoverconfigurationwidget.h"
#include "ui/editing/eqconfigurationwidget.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/plotgroup.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QMovie>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Ost::TIAddr;
using SignalFlow::ComponentId;

// Owns the Designer window under test and a plain main window standing for the manager. Tests
// either call makeWindow for a fresh project or prepare the presets themselves and construct the
// window directly, because it reads them while it is being constructed.
class DesignerWindowTest : public OstTest::DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        ostInitAppResources();
    }
    void TearDown() override
    {
        // The window holds a plain pointer to the presets, so it has to go before the base class
        // tears down.
        window.reset();
        DesignerTest::TearDown();
    }
    // Replaces the window and its presets with new ones for the given device type. The type goes
    // into the database before the manager is made, and the window comes last because it takes the
    // finished presets.
    void makeWindow(int deviceTypeId = 141)
    {
        // Window first, then presets: the window was given presets.get() and must not outlive that
        // object.
        window.reset();
        presets.reset();
        database->setDeviceTypeId(deviceTypeId);
        // Without a vendor the project carries the generic model id, as a cleared project does.
        ASSERT_TRUE(database->projectSettings()->setValue("model_id", 0xffff));
        makeManager(deviceTypeId);
        window = std::make_unique<KyrDeveloperWindow>(&OstTest::builtInRepository(), shared, presets.get(),
                                                      &manager);
    }
    QString markerPath() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .filePath(QStringLiteral("STARTUPdev"));
    }
    // Creates the directory first, since opening a file for writing does not create missing parent
    // directories.
    void writeMarker() const
    {
        QDir().mkpath(QFileInfo(markerPath()).path());
        QFile file(markerPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Plays a drag entering the window and tells whether it was accepted. sendEvent delivers
    // synchronously, so the mime data and the event can live on the stack and the flag is final
    // when it returns.
    bool acceptsDrag(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
        return event.isAccepted();
    }
    QTabWidget *tabs() const { return window->tabWidget(); }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the window keeps a pointer to the manager.
    QMainWindow manager;
    std::unique_ptr<KyrDeveloperWindow> window;
};

TEST_F(DesignerWindowTest, PartsFollowTheDeviceTypeAndTheWorkingPreset)
{
    struct Case
    {
        int type;
        bool foreign;
        bool inputTab, basicTab, crossoverTab, eqTab;
        bool vt9Box, routingBox, flashAndBinary;
        // Block kinds the signal flow disables, numbered like the first value of a ComponentId.
        // They do not simply mirror the tabs: type 176 disables kind 2 although its EQ tab stays
        // enabled, and type 134 disables the input tab without disabling kind 1.
        QSet<int> disabledKinds;
    };
    const Case cases[] = {
        {134, false, false, true, true, false, true, false, false, {2}},
        {176, false, false, true, true, true, false, false, false, {2}},
        {65, false, true, true, true, true, false, true, true, {}},
        {141, false, true, true, true, true, false, false, true, {}},
        {141, true, true, false, false, true, false, false, true, {3, 4, 6}},
    };
    for (const Case &c : cases) {
        makeWindow(c.type);
        // Any object other than the project's own list will do as the owner in a preset address;
        // its pointer makes the working preset a foreign one.
        QObject otherList;
        if (c.foreign)
            presets->setWorkingPresetAddr(Kyr::PresetAddr{&otherList, 0}, true);
        const std::string at = std::to_string(c.type) + (c.foreign ? " foreign" : "");
        EXPECT_EQ(tabs()->isTabEnabled(KyrDeveloperWindow::InputTab), c.inputTab) << at;
        EXPECT_EQ(tabs()->isTabEnabled(KyrDeveloperWindow::BasicTab), c.basicTab) << at;
        EXPECT_EQ(tabs()->isTabEnabled(KyrDeveloperWindow::CrossoverTab), c.crossoverTab) << at;
        EXPECT_EQ(tabs()->isTabEnabled(KyrDeveloperWindow::EqTab), c.eqTab) << at;
        // Not part of the table, because the limiter tab has to stay usable in each of these
        // cases.
        EXPECT_TRUE(tabs()->isTabEnabled(KyrDeveloperWindow::LimiterTab)) << at;
        // The window is never shown here, so isVisible would be false for every child. isVisibleTo
        // tells whether the box would appear if the window did.
        EXPECT_EQ(window->vt9ExportBox()->isVisibleTo(window.get()), c.vt9Box) << at;
        EXPECT_EQ(window->outputRoutingBox()->isVisibleTo(window.get()), c.routingBox) << at;
        EXPECT_EQ(window->flashProjectAction()->isEnabled(), c.flashAndBinary) << at;
        EXPECT_EQ(window->exportBinaryAction()->isEnabled(), c.flashAndBinary) << at;
        EXPECT_EQ(window->signalFlowWindow()->disabledKinds(), c.disabledKinds) << at;
        // Destroyed inside the loop body, while otherList, whose address the working preset
        // carries, still exists.
        window.reset();
    }
}

TEST_F(DesignerWindowTest, LayoutTabsAndTopLevel)
{
    makeWindow();
    // The window is a top-level one: the manager is only remembered through managerWindow and is
    // not its parent.
    EXPECT_FALSE(window->parent());
    EXPECT_EQ(window->managerWindow(), &manager);
    const QStringList order = {"InputConfigurationWidget", "BasicConfigurationWidget",
                               "CrossoverConfigurationWidget", "EqConfigurationWidget",
                               "LimiterConfigurationWidget"};
    // Asserted because the loop below indexes the tabs and would run past the end if one were
    // missing.
    ASSERT_EQ(tabs()->count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Comparing class names pins the order of the tabs; the next check ties window->tabs() to
        // the same positions, which other tests use to index it with the tab enum.
        EXPECT_EQ(QString::fromLatin1(tabs()->widget(i)->metaObject()->className()), order.at(i));
        EXPECT_EQ(tabs()->widget(i), window->tabs().at(i));
    }
    EXPECT_EQ(window->resourceOverview()->title(), QStringLiteral("Preset Status"));
    EXPECT_EQ(window->projectBox()->title(), QStringLiteral("Project"));
    EXPECT_EQ(window->outputRoutingBox()->title(), QStringLiteral("Output Routing"));
    // Equal minimum and maximum make the column's width fixed, so extra window width goes
    // elsewhere.
    EXPECT_EQ(tabs()->minimumWidth(), OstGui::dpiScaled(410));
    EXPECT_EQ(tabs()->maximumWidth(), OstGui::dpiScaled(410));
    // The project column's boxes are 210 wide; its scroll bar, while it shows, goes beside them.
    const QScrollBar *bar = window->projectColumn()->verticalScrollBar();
    EXPECT_EQ(window->projectColumn()->maximumWidth(),
              OstGui::dpiScaled(210) + (bar->maximum() > 0 ? bar->sizeHint().width() : 0));
    EXPECT_TRUE(window->acceptDrops());
    EXPECT_FALSE(window->signalFlowWindow()->isVisible());

    // Closing only hides.
    window->show();
    QPointer<KyrDeveloperWindow> alive(window.get());
    window->close();
    // A window set to delete itself on close would be removed by a deferred delete. Flushing those
    // events now would clear the QPointer and expose it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive);
    EXPECT_FALSE(window->isVisible());

    // Without plots the width is fixed by what is left (on a screen with room for every minimum).
    window->fitInto(QRect(0, 0, 2560, 1440));
    window->plotGroup()->hide();
    window->updateSizeConstraints();
    EXPECT_EQ(window->minimumWidth(), OstGui::dpiScaled(640));
    EXPECT_EQ(window->maximumWidth(), OstGui::dpiScaled(640));
    EXPECT_EQ(window->minimumHeight(), OstGui::dpiScaled(690));
    // Without the tabs as well, the fixed width drops from 640 to 220, the 410 of the tab column
    // and 10 more, and the smallest height from 690 to 400.
    tabs()->hide();
    window->updateSizeConstraints();
    EXPECT_EQ(window->maximumWidth(), OstGui::dpiScaled(220));
    EXPECT_EQ(window->minimumHeight(), OstGui::dpiScaled(400));
    window->plotGroup()->show();
    window->updateSizeConstraints();
    // QWIDGETSIZE_MAX is Qt's value for no limit: with the plots back, the window may grow freely
    // again.
    EXPECT_EQ(window->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(window->minimumSize(), QSize(OstGui::dpiScaled(1024), OstGui::dpiScaled(690)));
}

TEST_F(DesignerWindowTest, OpensWithinTheScreensAreaWithRoomForThePlots)
{
    makeWindow();
    struct Case
    {
        QRect area;
        QSize atLeast;
    };
    const Case cases[] = {
        // A laptop screen: the whole area but the frame, no taller than the screen.
        {QRect(0, 0, 1366, 768), QSize(1300, 690)},
        // A second screen on the right, larger than needed: a comfortable size, centred.
        {QRect(1920, 0, 2560, 1440), QSize(1600, 1000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area.width());
        window->fitInto(c.area);
        // pos() includes the window frame while size() does not, so the rectangle has the outer
        // corner but only the inner size. The room for the frame is checked separately below.
        const QRect placed(window->pos(), window->size());
        EXPECT_TRUE(c.area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        // QRect::bottom() is the last row inside, one less than the edge. On the 768-pixel screen
        // the window's last row must therefore be 747 or less, which leaves 20 pixels for the
        // frame.
        EXPECT_LT(placed.bottom() + 20, c.area.bottom() + 1);
        EXPECT_GE(window->width(), c.atLeast.width());
        EXPECT_GE(window->height(), c.atLeast.height());
    }
    // The loop ended on the second screen, so the middle must lie near 1920 + 1280 = 3200, within
    // 20 pixels.
    EXPECT_NEAR(window->pos().x() + window->width() / 2, 1920 + 2560 / 2, 20);

    // Laid out at the laptop size, the plots take what the fixed columns leave.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The loop left the window at the size for the large screen, so it is fitted again. Activating
    // the layout then gives the children their final sizes before the plots are measured.
    window->fitInto(QRect(0, 0, 1366, 768));
    window->layout()->activate();
    // At a width of at least 1300, the fixed columns of 410 and 210 leave about 680, so 600 allows
    // for margins and a scroll bar at the default scale.
    EXPECT_GE(window->plotGroup()->width(), 600);
}

// At 100 dpi the scaled minimum height (690) is taller than a 768-pixel screen's available area.
TEST_F(DesignerWindowTest, AScaledMinimumStillFitsASmallScreen)
{
    // The scale is global to the program and has to be put back at the end, or later tests would
    // measure with it.
    const double savedScale = OstGui::dpiScale;
    // Scales 690 to 784, which is 16 pixels more than the 768-pixel screen has.
    OstGui::dpiScale = 784.0 / 690.0;
    makeWindow();
    const QRect laptop(0, 0, 1366, 768);
    window->fitInto(laptop);
    EXPECT_TRUE(laptop.contains(QRect(window->pos(), window->size())))
        << window->width() << "x" << window->height();
    // The minimum itself has to give way. With a minimum of 784, Qt would enlarge the window
    // beyond the screen whatever size was requested.
    EXPECT_LE(window->minimumHeight(), 768);
    // Showing other parts (as a new device type does) sets the minimum again: the window stays on the screen.
    window->updateSizeConstraints();
    EXPECT_TRUE(laptop.contains(QRect(window->pos(), window->size())))
        << window->width() << "x" << window->height();
    // On a large screen the minimum is the scaled one again.
    window->fitInto(QRect(0, 0, 2560, 1440));
    EXPECT_EQ(window->minimumSize(), QSize(OstGui::dpiScaled(1024), OstGui::dpiScaled(690)));
    // The window goes while the scale it was built with is still in force; only then is the old
    // value restored.
    window.reset();
    OstGui::dpiScale = savedScale;
}

TEST_F(DesignerWindowTest, TitleFollowsTheProjectAndDropsOpenProjects)
{
    makeWindow();
    const QString base = QStringLiteral("%1 Designer").arg(QCoreApplication::applicationName());
    EXPECT_EQ(window->windowTitle(), base);
    // Saving needs a file to write to, and an unnamed project has none, so the action stays
    // disabled even after the change below.
    EXPECT_FALSE(window->saveProjectAction()->isEnabled());
    // An unnamed project that changed shows it too.
    window->projectManagement()->smudgeProject();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Unnamed Project* - %1").arg(base));
    EXPECT_FALSE(window->saveProjectAction()->isEnabled());
    // The project is now changed, so opening another by the drop further down has to ask about the
    // changes; this is the answer prepared for it.
    dialogs.buttons = {QMessageBox::Discard};

    const QString local = QUrl::fromLocalFile(QStringLiteral("/tmp/a.kyrp")).toString();
    struct Case
    {
        QList<QUrl> urls;
        bool accepted;
    };
    // Only a single local file with the project suffix is accepted, in either case of letters. Two
    // files, a remote address and the shorter suffix .kyr are refused. The test creates none of
    // these files: the decision rests on the URLs alone.
    const Case cases[] = {
        {{QUrl(local), QUrl::fromLocalFile(QStringLiteral("/tmp/b.kyrp"))}, false},
        {{QUrl(QStringLiteral("https://example.org/a.kyrp"))}, false},
        {{QUrl::fromLocalFile(QStringLiteral("/tmp/a.kyr"))}, false},
        {{QUrl::fromLocalFile(QStringLiteral("/tmp/FOO.KYRP"))}, true},
        {{QUrl(local)}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(acceptsDrag(c.urls), c.accepted) << c.urls.first().toString().toStdString();

    const QString foo = projectFile(QStringLiteral("Foo.kyrp"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(foo)});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Capturing starts just before the drop, so the count of one covers this drop and not the
    // drags before it.
    OstTest::LogCapture log;
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(log.all().filter(QStringLiteral("Dropped on Developer:")).size(), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Foo - %1").arg(base));
    // The opened project has a file name, which is what enables saving.
    EXPECT_TRUE(window->saveProjectAction()->isEnabled());
    window->projectManagement()->smudgeProject();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Foo* - %1").arg(base));

    window->openProjectFile(QStringLiteral("/tmp/some project.kyrp"));
    EXPECT_EQ(log.all().filter(QStringLiteral("Designer project to open: /tmp/some project.kyrp")).size(), 1);
}

TEST_F(DesignerWindowTest, SignalFlowSelectionFollowsTheTabsAndBack)
{
    makeManager();
    auto wide = presets->presetAt(0, false);
    // Three outputs and two inputs give the table below indexes other than zero to select. The
    // changed preset is stored and loaded as the working one before the window is built from it.
    wide->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 3);
    wide->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
    ASSERT_TRUE(presets->presetList()->setPresetAt(0, *wide));
    presets->loadWorkingPreset();
    sim->feeds = {{0, {0, 1, 2}}, {1, {0, 1, 2}}};
    window =
        std::make_unique<KyrDeveloperWindow>(&OstTest::builtInRepository(), shared, presets.get(), &manager);
    SignalFlowWindow *flow = window->signalFlowWindow();
    struct Case
    {
        int tab;
        // An input for the EQ tab and an output for the basic, crossover and limiter tabs. The
        // input tab has no such choice and ignores it.
        int outputOrInput;
        ComponentId id;
    };
    // The second value of each id equals the chosen output or input: output 2 of the basic tab
    // must activate {6, 2}, and input 1 of the EQ tab {2, 1}.
    const Case cases[] = {
        {KyrDeveloperWindow::InputTab, 0, {1, 0}},     {KyrDeveloperWindow::BasicTab, 2, {6, 2}},
        {KyrDeveloperWindow::CrossoverTab, 1, {3, 1}}, {KyrDeveloperWindow::EqTab, 1, {2, 1}},
        {KyrDeveloperWindow::LimiterTab, 2, {5, 2}},
    };
    for (const Case &c : cases) {
        tabs()->setCurrentIndex(c.tab);
        if (c.tab == KyrDeveloperWindow::EqTab)
            window->eqTab()->setCurrentInput(c.outputOrInput);
        else if (c.tab != KyrDeveloperWindow::InputTab)
            window->tabs().at(c.tab)->setCurrentOutputTab(c.outputOrInput);
        EXPECT_EQ(flow->activeComponent(), c.id) << c.tab;
    }
    // And back: a block chosen in the signal flow shows its editor.
    for (const Case &c : cases) {
        // Each round starts from the input tab, so reaching that same tab would prove nothing.
        if (c.tab == KyrDeveloperWindow::InputTab)
            continue;
        tabs()->setCurrentIndex(KyrDeveloperWindow::InputTab);
        window->showEditorForComponent(c.id);
        EXPECT_EQ(tabs()->currentIndex(), c.tab) << c.tab;
        if (c.tab == KyrDeveloperWindow::EqTab)
            EXPECT_EQ(window->eqTab()->currentInput(), c.outputOrInput);
        else
            EXPECT_EQ(window->tabs().at(c.tab)->currentOutputTab(), c.outputOrInput) << c.tab;
    }
    // Kind 4 is edited in the basic tab like kind 6. The window comes from the limiter tab and the
    // basic tab still has output 2 selected, so both the tab and the output have to change.
    window->showEditorForComponent(ComponentId{4, 0});
    EXPECT_EQ(tabs()->currentIndex(), KyrDeveloperWindow::BasicTab);
    EXPECT_EQ(window->tabs().at(KyrDeveloperWindow::BasicTab)->currentOutputTab(), 0);
    // An input block has no editor to switch to, so the basic tab stays in front.
    window->showEditorForComponent(ComponentId{1, 0});
    EXPECT_EQ(tabs()->currentIndex(), KyrDeveloperWindow::BasicTab);

    // The selected input the plots follow.
    QSignalSpy selected(window.get(), &KyrDeveloperWindow::currentlySelectedInputChanged);
    tabs()->setCurrentIndex(KyrDeveloperWindow::CrossoverTab);
    EXPECT_EQ(selected.size(), 1);
    EXPECT_EQ(window->currentlySelectedInput(), window->crossoverTab()->currentInput());
    tabs()->setCurrentIndex(KyrDeveloperWindow::EqTab);
    // The loops above left input 1 selected. Choosing 0 is therefore a real change, and it makes
    // the third signal after the two tab switches.
    ASSERT_EQ(window->eqTab()->currentInput(), 1);
    window->eqTab()->setCurrentInput(0);
    EXPECT_EQ(window->currentlySelectedInput(), 0);
    EXPECT_EQ(selected.size(), 3);
    tabs()->setCurrentIndex(KyrDeveloperWindow::LimiterTab);
    // The limiter tab has no input selection, which is reported as -1.
    EXPECT_EQ(window->currentlySelectedInput(), -1);
}

TEST_F(DesignerWindowTest, AdaptedPresetsAreReported)
{
    // The control case: with valid presets the window opens without a message. It is then
    // discarded, because presets are examined while a window is being constructed.
    makeWindow();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    window.reset();
    auto bad = presets->presetAt(0, false);
    // Far outside what the gain accepts, so the preset has to be adapted when the next window is
    // built.
    ASSERT_TRUE(bad->item(TIAddr{"device", "output", 0, "extgain"})->setValue(100000.0));
    ASSERT_TRUE(presets->presetList()->setPresetAt(0, *bad));
    window =
        std::make_unique<KyrDeveloperWindow>(&OstTest::builtInRepository(), shared, presets.get(), &manager);
    // Asserted because first() below must not be called on an empty list.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.first().icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes.first().title, QStringLiteral("Presets Were Adapted"));
    EXPECT_EQ(
        dialogs.boxes.first().text,
        QStringLiteral("The Presets in the current working Project have been adapted to the new application "
                       "version. Please verify that all of the settings are as desired!"));
}

TEST_F(DesignerWindowTest, OverlayCoversWhileFirsAreComputed)
{
    makeWindow();
    KyrDevGlassOverlay *overlay = window->overlay();
    EXPECT_FALSE(overlay->isVisibleTo(window.get()));
    window->show();
    // Larger than the minimum size, so the request is taken as it is and the overlay must follow
    // it exactly.
    window->resize(1300, 800);
    EXPECT_EQ(overlay->size(), QSize(1300, 800));
    // The test emits the signals itself, so the overlay can be checked without computing any
    // filter.
    Q_EMIT presets->savingPreset(QStringLiteral("Top"));
    EXPECT_TRUE(overlay->isVisibleTo(window.get()));
    EXPECT_EQ(overlay->titleLabel()->text(), QStringLiteral("Please Wait..."));
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("computing FIR for \"Top\""));
    EXPECT_TRUE(overlay->movie()->isValid());
    EXPECT_EQ(overlay->movie()->state(), QMovie::Running);
    // The second job begins while the overlay still covers the window and only replaces the
    // message. The overlay does not count jobs: the single finished signal below hides it although
    // two were announced.
    Q_EMIT window->curveWriter()->savingCurves(QStringLiteral("/tmp/spk"));
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("computing FIR for \"/tmp/spk\""));
    Q_EMIT presets->finishedSavingPreset();
    EXPECT_FALSE(overlay->isVisibleTo(window.get()));
    // The animation stops with the overlay instead of running on unseen.
    EXPECT_EQ(overlay->movie()->state(), QMovie::NotRunning);
    Q_EMIT window->curveWriter()->savingCurves(QStringLiteral("x"));
    Q_EMIT window->curveWriter()->finishedSavingCurves();
    EXPECT_FALSE(overlay->isVisibleTo(window.get()));
}

TEST_F(DesignerWindowTest, StartupMarkerGoesOnceTheCurvesAreCompleteOrTheProgramQuits)
{
    // The marker has to exist before the window does, because with no curve pending it is removed
    // during construction.
    writeMarker();
    makeWindow();
    EXPECT_FALSE(QFile::exists(markerPath())) << "curves complete at once";
    // The marker is written again to serve as a probe: if a handler were still connected, the
    // signal would delete it.
    writeMarker();
    Q_EMIT window->plotGroup()->curveComputationCompleted();
    EXPECT_TRUE(QFile::exists(markerPath())) << "no handler left connected";

    // A new window whose curves are still coming.
    const auto remakeWithCurvesPending = [&] {
        window.reset();
        presets.reset();
        makeManager();
        // Every registered curve is marked incomplete before the window is constructed, since the
        // window decides at that point whether it has to wait.
        for (const Tav::FullCurveId &id : PlotGroup::registeredCurves())
            sim->incomplete.insert(id);
        window = std::make_unique<KyrDeveloperWindow>(&OstTest::builtInRepository(), shared, presets.get(),
                                                      &manager);
    };
    OstTest::LogCapture log;
    remakeWithCurvesPending();
    EXPECT_EQ(log.all().filter(QStringLiteral("Designer startup incomplete, waiting for curves...")).size(),
              1);
    EXPECT_TRUE(QFile::exists(markerPath()));
    // A copy, because completing a curve may alter the set that is being walked through.
    const QSet<Tav::FullCurveId> pending = sim->incomplete;
    for (const Tav::FullCurveId &id : pending)
        sim->completeCurve(id);
    // The marker goes once the last pending curve has arrived.
    EXPECT_FALSE(QFile::exists(markerPath()));
    writeMarker();
    Q_EMIT window->plotGroup()->curveComputationCompleted();
    EXPECT_TRUE(QFile::exists(markerPath()));
    EXPECT_EQ(log.all().filter(QStringLiteral("Curves completed, marking Designer startup finished.")).size(),
              1);
    writeMarker();
    // aboutToQuit is a private signal that outside code cannot emit, so it is invoked by name. The
    // direct connection runs its handlers before the next line. The start-up finished long ago, so
    // quitting must no longer touch the marker.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(QFile::exists(markerPath())) << "no handler left connected";

    // A quit while the curves are still coming is no failed start.
    remakeWithCurvesPending();
    // The marker written for the previous check is still there and serves this start as well;
    // without it the check after the quit would pass for nothing.
    ASSERT_TRUE(QFile::exists(markerPath()));
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(QFile::exists(markerPath()));
    writeMarker();
    // Curves that arrive after the quit must find no handler either. The set is copied for the
    // same reason as above.
    for (const Tav::FullCurveId &id : QSet<Tav::FullCurveId>(sim->incomplete))
        sim->completeCurve(id);
    EXPECT_TRUE(QFile::exists(markerPath())) << "no handler left connected";
}

} // namespace

TEST_F(DesignerWindowTest, ANewProjectOfEveryOfferedTypeIsValid)
{
    // The crossover type's product-line id takes the vendor's prefix.
    vendors.names = {{3, "Three Corp"}};
    vendors.prefixes = {{3, "three"}};
    // Refers to the id in the two maps above and is set before the window is made, so that the
    // window opens with this vendor.
    ASSERT_TRUE(database->projectSettings()->setValue("vendor_id", 3));
    makeWindow(141);
    auto *selector = window->findChild<QComboBox *>("deviceTypeSelector");
    ASSERT_TRUE(selector);
    // The steps of a user who picks the type in the window and starts anew, one type after the other.
    const auto startNew = [&](int type) {
        dialogs.boxes.clear();
        dialogs.clicks = QStringList{"Start a new Project"};
        // Entries follow the menu's order, so the position is looked up by the type stored in the
        // entry.
        selector->setCurrentIndex(selector->findData(type));
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.boxes.value(0).text.toStdString();
    };
    for (int type : OstGui::deviceTypeMenuOrder()) {
        // The window starts with 141, and a combo box reports no change when its current entry is
        // selected again.
        if (type == 0 || type == 141)
            continue;
        SCOPED_TRACE(type);
        startNew(type);
        EXPECT_EQ(presets->deviceTypeId(), type);
        // The type the manager states and the type of the preset it holds have to agree after the
        // switch.
        EXPECT_EQ(presets->presetTypeId(), presets->workingPreset()->presetTypeId());
        EXPECT_TRUE(presets->workingPreset()->collectFromDescription().isEmpty());
        ASSERT_EQ(presets->presetList()->presetRowCount(), 1);
        EXPECT_EQ(presets->presetList()->rowProblem(0), 0);
        EXPECT_FALSE(presets->presetList()->hasReports(0));
        // A null list means the project's own presets, as opposed to a foreign list, so this is
        // the first preset of the new project.
        EXPECT_EQ(presets->workingPresetAddr(), (Kyr::PresetAddr{nullptr, 0}));
        EXPECT_FALSE(window->projectManagement()->isDirty());
    }
}

// On a laptop screen the Output Routing of types 65 and 135 takes room from the project column: its boxes keep
// their height and the preset list a few lines; the column scrolls instead.
TEST_F(DesignerWindowTest, TheProjectBoxKeepsItsFieldsBesideTheOutputRouting)
{
    for (int type : {135, 65}) {
        SCOPED_TRACE(type);
        makeWindow(type);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Shown first, then fitted, laid out and given a round of events, so that the heights
        // below are those of a settled window.
        window->fitInto(QRect(0, 0, 1366, 768));
        window->layout()->activate();
        QCoreApplication::processEvents();
        // If the routing box were hidden it would take no room, and the checks below would pass
        // without testing the tight case.
        ASSERT_TRUE(window->outputRoutingBox()->isVisible());
        for (const char *name : {"vendorComboBox", "modelIdSpinBox", "modelNameEdit"}) {
            auto *field = window->projectBox()->findChild<QWidget *>(QLatin1String(name));
            ASSERT_NE(field, nullptr) << name;
            // Below its minimum size hint a field would be squeezed and its text cut off.
            EXPECT_GE(field->height(), field->minimumSizeHint().height()) << name;
        }
        auto *list = window->projectBox()->findChild<QAbstractItemView *>(QStringLiteral("presetList"));
        ASSERT_NE(list, nullptr);
        // The viewport is the area that shows rows, without the frame, so it must have room for
        // four lines of text.
        EXPECT_GE(list->viewport()->height(), 4 * list->fontMetrics().lineSpacing()) << list->height();
        window.reset();
    }
}
