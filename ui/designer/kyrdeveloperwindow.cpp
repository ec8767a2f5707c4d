/*
 * Assembles the designer's main window from a project column, a set of editor tabs and a plot
 * group, and keeps them in step with the preset manager. Signals of the manager, of project
 * management and of the working preset end in a few update methods, which set what the device type
 * allows, the size limits and the title. The tabs and the signal flow window follow each other
 * through syncSignalFlowSelection and showEditorForComponent. The constructor creates the parts,
 * lays them out and connects them before the first updates, while size and place on the screen
 * wait for the first show.
 */
#include "ui/designer/kyrdeveloperwindow.h"

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/curves/signalflowsim.h"
#include "logic/designer/designerprojectfile.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "ui/designer/curvewriter.h"
#include "ui/designer/demodeviceeditordialog.h"
#include "ui/designer/kyrchanneleditor.h"
#include "ui/designer/kyrdevglassoverlay.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/presetoverviewwidget.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/designer/resourceoverviewwidget.h"
#include "ui/designer/signalflowwindow.h"
#include "ui/designer/vt9channeleditor.h"
#include "ui/editing/basicconfigurationwidget.h"
#include "ui/editing/crossoverconfigurationwidget.h"
#include "ui/editing/eqconfigurationwidget.h"
#include "ui/editing/inputconfigurationwidget.h"
#include "ui/editing/limiterconfigurationwidget.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/uiconstants.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/plotgroup.h"
#include "ui/plots/plotgroupcontrol.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

using OstGui::dpiScaled;

namespace {

// The plot group's view of the window; a window cannot be a second QObject.
class DeveloperWindowInputSource : public AbstractSelectedInputSource
{
public:
    // Forwards the window's signal and answers from the window's own state. The window is also its
    // parent, so the pointer stays valid for as long as this object is in use.
    explicit DeveloperWindowInputSource(KyrDeveloperWindow *window)
        : AbstractSelectedInputSource(window), m_window(window)
    {
        connect(window, &KyrDeveloperWindow::currentlySelectedInputChanged, this,
                &AbstractSelectedInputSource::currentlySelectedInputChanged);
    }
    int currentlySelectedInput() const override { return m_window->currentlySelectedInput(); }

private:
    KyrDeveloperWindow *m_window;
};

// A null action counts as shown, so a view is hidden only by an action that exists and is
// unchecked.
bool isDesignerViewShown(const QAction *viewAction)
{
    return !viewAction || viewAction->isChecked();
}

} // namespace

// The preset manager must not be null: its simulation is fetched in the initializer list already.
// The manager window is not made the parent; it is kept to find the screen for the first show.
KyrDeveloperWindow::KyrDeveloperWindow(const Ost::DeviceConfigRepo *repository,
                                       std::shared_ptr<Tav::DbManager> database, PresetManager *presetManager,
                                       QMainWindow *managerWindow)
    : QMainWindow(nullptr), m_repository(repository), m_database(std::move(database)),
      m_presetManager(presetManager), m_sim(presetManager->signalFlowSim()), m_managerWindow(managerWindow),
      m_selectedInput(new DeveloperWindowInputSource(this))
{
    m_curveWriter = new CurveWriter(m_sim, this);
    m_projectManagement = new ProjectManagementUI(m_presetManager, this);

    Tav::ProjectSettings *settings = m_database->projectSettings();
    // These widgets start without a parent. buildLayout and buildTabs put them into layouts and
    // tabs, which take over their ownership.
    m_limiterTab = new LimiterConfigurationWidget(m_presetManager);
    m_outputRoutingBox = new QGroupBox(tr("Output Routing"));
    m_vt9Box = new ExportVt9GroupBox(m_presetManager);
    m_projectBox = new QGroupBox(tr("Project"));
    m_resourceOverview = new ResourceOverviewWidget(m_presetManager);
    m_resourceOverview->setTitle(tr("Preset Status"));
    m_tabWidget = new QTabWidget;
    m_projectColumn = new QScrollArea;
    m_plotGroup = new PlotGroup(m_sim, m_database.get(), m_selectedInput);
    m_overlay = new KyrDevGlassOverlay(this);
    m_demoDeviceDialog = new DemoDeviceEditorDialog(m_database->demoDeviceTable(), settings, this);
    m_signalFlowWindow = new SignalFlowWindow(m_sim, m_presetManager->workingPreset(), this);

    // The actions have to exist before connectParts and the first updates, which enable and
    // disable them.
    m_saveProjectAction = new QAction(tr("Save Project"), this);
    m_flashProjectAction = new QAction(tr("Flash Project to (non-USB) DSP-module..."), this);
    m_exportBinaryAction = new QAction(tr("Export Project to Binary..."), this);

    qDebug().noquote() << "Designer opens with project" << m_projectManagement->projectName();
    setStyleSheet(OstGui::designerStyleSheet());

    // Done before the channel editor is bound and the tabs are initialized, so that they start
    // from the adapted presets.
    if (m_presetManager->repairPresets())
        OstGui::userDialogs().messageBox(
            QMessageBox::Information, this, tr("Presets Were Adapted"),
            tr("The Presets in the current working Project have been adapted to the new application version. "
               "Please verify that all of the settings are as desired!"));

    buildLayout();
    buildTabs();
    connectParts();

    // The connections made above report only later changes, so the first state is set by direct
    // calls.
    updateVirtualOutputActions();
    updateWindowTitle();
    setMinimumSize(dpiScaled(1024), dpiScaled(690));
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMaximizeButtonHint);
    setAcceptDrops(true);

    updateUiStructure();
    m_projectManagement->loadSettings();
    // The tabs were added before currentChanged was connected, so the selection at the start is
    // passed on here.
    syncSignalFlowSelection();
    connect(qApp, &QCoreApplication::aboutToQuit, m_projectManagement, &ProjectManagementUI::saveSettings);

    watchStartupCurves();
}

KyrDeveloperWindow::~KyrDeveloperWindow() = default;

void KyrDeveloperWindow::buildLayout()
{
    auto *central = new QWidget(this);
    auto *columns = new QHBoxLayout(central);
    columns->addWidget(m_projectColumn);
    columns->addWidget(m_tabWidget);
    columns->addWidget(m_plotGroup);
    setCentralWidget(central);

    // On a low screen the column scrolls rather than squeezing its boxes: with the Output Routing of some
    // device types the Project box would lose its fields' height and its preset list all but one line.
    auto *columnContents = new QWidget;
    m_projectColumn->setWidget(columnContents);
    m_projectColumn->setWidgetResizable(true);
    m_projectColumn->setFrameShape(QFrame::NoFrame);
    m_projectColumn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QVBoxLayout(columnContents);
    column->setContentsMargins(0, 0, 0, 0);
    // Only the project box has a stretch factor, so it takes the spare height of the column.
    column->addWidget(m_projectBox, 1);
    column->addWidget(m_outputRoutingBox);
    column->addWidget(m_vt9Box);
    column->addWidget(m_resourceOverview);

    m_presetOverview =
        new PresetOverviewWidget(m_presetManager, m_database->projectSettings(), m_presetManager->vendors(),
                                 m_projectManagement, m_projectBox);
    auto *projectLayout = new QHBoxLayout(m_projectBox);
    projectLayout->setContentsMargins(0, 0, 0, 0);
    projectLayout->addWidget(m_presetOverview);

    m_channelEditor = new KyrChannelEditor(m_outputRoutingBox);
    m_channelEditor->setPreset(m_presetManager->workingPreset());
    auto *routingLayout = new QVBoxLayout(m_outputRoutingBox);
    routingLayout->addWidget(m_channelEditor);

    const int column210 = dpiScaled(210);
    m_presetOverview->setFixedWidth(column210 - 10);
    m_vt9Box->setFixedWidth(column210);
    m_outputRoutingBox->setFixedWidth(column210);
    m_projectBox->setMaximumWidth(column210);
    m_resourceOverview->setMaximumWidth(column210);
    // The column's boxes keep their width; the scroll bar takes its room beside them only while it shows.
    m_projectColumn->setFixedWidth(column210);
    // The range's maximum rises above 0 only while the contents are taller than the view. With a
    // column of 210 and a bar 15 wide, the area grows to 225 and returns to 210 once everything
    // fits, so the boxes are never covered.
    connect(m_projectColumn->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, column210](int, int max) {
        m_projectColumn->setFixedWidth(column210 +
                                       (max > 0 ? m_projectColumn->verticalScrollBar()->sizeHint().width() : 0));
    });
    m_tabWidget->setFixedWidth(dpiScaled(410));
}

void KyrDeveloperWindow::buildTabs()
{
    m_eqTab = new EqConfigurationWidget(m_presetManager);
    m_crossoverTab = new CrossoverConfigurationWidget(m_presetManager);
    m_inputTab = new InputConfigurationWidget(m_presetManager);
    m_basicTab = new BasicConfigurationWidget(m_presetManager);
    // The order must match the tab constants such as InputTab and EqTab: addTab numbers the pages
    // in this order, and showEditorForComponent uses the same constants as positions in m_tabs.
    m_tabs = {m_inputTab, m_basicTab, m_crossoverTab, m_eqTab, m_limiterTab};
    for (AbstractConfigurationWidget *tab : qAsConst(m_tabs)) {
        tab->initialize();
        m_tabWidget->addTab(tab, tab->tabTitle());
        connect(tab, &AbstractConfigurationWidget::currentOutputTabChanged, this,
                &KyrDeveloperWindow::syncSignalFlowSelection);
    }
}

void KyrDeveloperWindow::connectParts()
{
    connect(m_eqTab, &EqConfigurationWidget::currentInputChanged, this,
            &KyrDeveloperWindow::currentlySelectedInputChanged);
    connect(m_crossoverTab, &CrossoverConfigurationWidget::currentInputChanged, this,
            &KyrDeveloperWindow::currentlySelectedInputChanged);
    // The EQ tab's input is also the index shown in the signal flow window, hence this second
    // connection. The crossover tab needs none for its input, because its component is chosen by
    // the output tab.
    connect(m_eqTab, &EqConfigurationWidget::currentInputChanged, this,
            &KyrDeveloperWindow::syncSignalFlowSelection);
    // The selected input is read from whichever tab is in front, so changing the tab can change it
    // without any input being touched.
    connect(m_tabWidget, &QTabWidget::currentChanged, this, [this] {
        syncSignalFlowSelection();
        Q_EMIT currentlySelectedInputChanged();
    });
    connect(m_projectManagement, &ProjectManagementUI::projectStateChanged, this,
            &KyrDeveloperWindow::updateWindowTitle);
    connect(m_presetManager, &PresetManager::projectLoaded, m_plotGroup, &PlotGroup::reloadSettings);
    // Saving a preset and saving curves share one overlay; each start signal is paired with the
    // finish signal that hides it again.
    connect(m_presetManager, &PresetManager::savingPreset, m_overlay, &KyrDevGlassOverlay::showComputingFir);
    connect(m_presetManager, &PresetManager::finishedSavingPreset, m_overlay, &KyrDevGlassOverlay::hideBusy);
    connect(m_curveWriter, &CurveWriter::savingCurves, m_overlay, &KyrDevGlassOverlay::showComputingFir);
    connect(m_curveWriter, &CurveWriter::finishedSavingCurves, m_overlay, &KyrDevGlassOverlay::hideBusy);
    connect(m_presetManager, &PresetManager::deviceTypeChanged, this, &KyrDeveloperWindow::updateUiStructure);
    connect(m_presetManager, &PresetManager::workingPresetAddrChanged, this,
            &KyrDeveloperWindow::updateUiStructure);
    connect(m_signalFlowWindow, &SignalFlowWindow::activeComponentChanged, this,
            &KyrDeveloperWindow::showEditorForComponent);

    // Stays off until updateWindowTitle finds that the project has a name.
    m_saveProjectAction->setEnabled(false);
    createMenus();

    if (Tav::ProjectSettings *settings = m_database->projectSettings())
        connect(settings, &Tav::ProjectSettings::somethingChanged, this, [this](const QString &column) {
            // The vendor changes only what the export says it lacks.
            if (column == QLatin1String("model_id") || column == QLatin1String("vendor_id"))
                updateDddExportAction();
        });
    if (Tav::PresetListSqlModel *list = m_database->presetListModel())
        connect(list, &QAbstractItemModel::modelReset, m_resourceOverview, &ResourceOverviewWidget::refresh);
    Ost::DPreset *preset = m_presetManager->workingPreset();
    connect(preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &addr) {
        // An empty address has no last element to look at, so it is left out before last() is
        // called.
        if (addr.isEmpty())
            return;
        // A changed "virtual" value affects the virtual output actions, a changed "mute" only the
        // curves of the current input. Other values need nothing from this window.
        if (addr.last().tag == QLatin1String("virtual"))
            updateVirtualOutputActions();
        else if (addr.last().tag == QLatin1String("mute"))
            m_plotGroup->currentInputCurves();
    });
    // Only changes directly below the device node are of interest here; a structure change deeper
    // down is ignored.
    connect(preset, &Ost::DPreset::structureChanged, this, [this](const Ost::TIAddr &parent) {
        if (parent == Ost::TIAddr{"device"})
            updateVirtualOutputActions();
    });
    connect(preset, &Ost::DPreset::presetChanged, this, &KyrDeveloperWindow::updateVirtualOutputActions);
}

// Removes the startup marker file as soon as the start counts as complete: at once if all curves
// are there, otherwise when their computation completes or when the application quits, whichever
// comes first.
void KyrDeveloperWindow::watchStartupCurves()
{
    const QString marker = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                               .filePath(QStringLiteral("STARTUPdev"));
    if (m_plotGroup->areAllCurvesComplete()) {
        // Gone before the line is out: whoever waits for it may end the process at once.
        QFile::remove(marker);
        qDebug() << "Designer startup complete";
        return;
    }
    qDebug() << "Designer startup incomplete, waiting for curves...";
    // Each callback needs handles that exist only once connect has returned. The shared holders
    // are therefore created first, captured by both callbacks and filled by the assignments.
    // Whichever callback runs first disconnects both, so the marker is handled once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto quitting = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_plotGroup, &PlotGroup::curveComputationCompleted, this, [marker, connection, quitting] {
        QFile::remove(marker);
        qDebug() << "Curves completed, marking Designer startup finished.";
        QObject::disconnect(*connection);
        QObject::disconnect(*quitting);
    });
    // A quit before the curves came ends no failed start: the next one must not offer the rescue.
    *quitting = connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                        [marker, connection, quitting] {
                            QFile::remove(marker);
                            qDebug() << "Quitting before the curves came; marking Designer startup finished.";
                            QObject::disconnect(*connection);
                            QObject::disconnect(*quitting);
                        });
}

// Only the crossover and EQ tabs have an input selection that counts here; with another tab in
// front the result is -1.
int KyrDeveloperWindow::currentlySelectedInput() const
{
    switch (m_tabWidget->currentIndex()) {
    case CrossoverTab:
        return m_crossoverTab->currentInput();
    case EqTab:
        return m_eqTab->currentInput();
    default:
        return -1;
    }
}

// Adapts tabs, boxes and actions to the device type and to where the working preset comes from.
// Type 134 disables the Input and EQ tabs and shows m_vt9Box, while type 176 disables the Input
// tab but keeps EQ; neither can be flashed or exported to binary. A preset with a non-null source
// belongs to another list and loses the Basic and Crossover tabs.
void KyrDeveloperWindow::updateUiStructure()
{
    const int t = m_presetManager->deviceTypeId();
    const bool foreign = m_presetManager->workingPresetAddr().source != nullptr;
    qDebug().noquote() << "Updating UI structure... Current device type is:"
                       << QStringLiteral("0x%1").arg(t, 0, 16);
    const bool vt9 = t == 134;
    const bool vt9OrGx = t == 134 || t == 176;
    m_tabWidget->setTabEnabled(InputTab, !vt9OrGx);
    m_tabWidget->setTabEnabled(EqTab, !vt9);
    m_tabWidget->setTabEnabled(BasicTab, !foreign);
    m_tabWidget->setTabEnabled(CrossoverTab, !foreign);
    m_tabWidget->setTabEnabled(LimiterTab, true);
    m_vt9Box->setVisible(vt9);
    m_outputRoutingBox->setVisible(t == 65 || t == 135 || t == 154);
    m_flashProjectAction->setEnabled(!vt9OrGx);
    m_exportBinaryAction->setEnabled(!vt9OrGx);
    updateDddExportAction();
    // showEditorForComponent leads kinds 4 and 6 to the Basic tab and kind 3 to the Crossover tab,
    // so they are disabled together with those tabs.
    for (int kind : {6, 4, 3})
        m_signalFlowWindow->setKindEnabled(kind, !foreign);
    m_signalFlowWindow->setKindEnabled(2, !vt9OrGx);
    m_signalFlowWindow->setKindEnabled(5, true);
    m_projectColumn->setVisible(isDesignerViewShown(m_projectViewAction));
    m_tabWidget->setVisible(isDesignerViewShown(m_presetEditorViewAction));
    m_plotGroup->setVisible(isDesignerViewShown(m_plotViewAction));
    m_projectBox->show();
    // Has to come after the visibility calls, because the limits depend on which columns are
    // shown.
    updateSizeConstraints();
}

void KyrDeveloperWindow::updateSizeConstraints()
{
    // isVisibleTo tells whether the plots would show together with the window, so it also works
    // before the first show, when isVisible would still be false.
    if (m_plotGroup->isVisibleTo(this)) {
        // A maximum left from the other branch, say 640, is lifted before the minimum rises to
        // 1024, so the two limits do not contradict each other.
        setMaximumWidth(QWIDGETSIZE_MAX);
        setMinimumSize(boundedToScreen(QSize(dpiScaled(1024), dpiScaled(690))));
    } else {
        // Without plots the width is held at one value, 640 with the editors and 220 without them,
        // before scaling. Only the minimum is bounded to the screen, so on a narrower screen the
        // window can still shrink below that value.
        const bool editors = m_tabWidget->isVisibleTo(this);
        const int width = dpiScaled(editors ? 640 : 220);
        setMinimumSize(boundedToScreen(QSize(width, dpiScaled(editors ? 690 : 400))));
        // Set after the minimum has been lowered; the other way round, the maximum would for a
        // moment lie below the old minimum of 1024.
        setMaximumWidth(width);
    }
}

// Until fitInto has stored the room on the screen, the minimum passes unchanged. Afterwards each
// direction is cut on its own: 1024 x 690 in a room of 1000 x 700 becomes 1000 x 690.
QSize KyrDeveloperWindow::boundedToScreen(const QSize &minimum) const
{
    // A scaled minimum can exceed a small screen: the window must still fit on it. Bounded before it is set,
    // since a minimum above the window's size enlarges the window at once.
    return m_screenRoom.isValid() ? minimum.boundedTo(m_screenRoom) : minimum;
}

// Puts the project name before the base title and marks unsaved changes with a star: a changed
// project "Demo" gives "Demo* - " and the base. Only an unnamed project without changes shows the
// base alone.
void KyrDeveloperWindow::updateWindowTitle()
{
    const QString base = tr("%1 Designer").arg(QCoreApplication::applicationName());
    const QString name = m_projectManagement->projectName();
    const bool dirty = m_projectManagement->isDirty();
    // An unnamed project that changed is named too, so that its "*" shows.
    if (name.isEmpty() && !dirty)
        setWindowTitle(base);
    else
        setWindowTitle((dirty ? QStringLiteral("%1* - %2") : QStringLiteral("%1 - %2"))
                           .arg(name.isEmpty() ? tr("Unnamed Project") : name, base));
    // Depends on the name alone, so a named project can be saved even when nothing has changed.
    m_saveProjectAction->setEnabled(!name.isEmpty());
}

// Translates the tab in front into a component for the signal flow window. The index is the output
// tab for kinds 3, 5 and 6, the input for kind 2 and fixed at 0 for kind 1. The numbers must agree
// with those in showEditorForComponent, which goes the other way.
void KyrDeveloperWindow::syncSignalFlowSelection()
{
    SignalFlow::ComponentId id;
    switch (m_tabWidget->currentIndex()) {
    case InputTab:
        id = {1, 0};
        break;
    case BasicTab:
        id = {6, m_basicTab->currentOutputTab()};
        break;
    case CrossoverTab:
        id = {3, m_crossoverTab->currentOutputTab()};
        break;
    case EqTab:
        id = {2, m_eqTab->currentInput()};
        break;
    case LimiterTab:
        id = {5, m_limiterTab->currentOutputTab()};
        break;
    default:
        break;
    }
    m_signalFlowWindow->setActiveComponent(id);
}

void KyrDeveloperWindow::showEditorForComponent(const SignalFlow::ComponentId &id)
{
    // Handled apart because the index of this kind names an input, while the kinds below use it as
    // an output tab.
    if (id.kind == 2) {
        m_tabWidget->setCurrentIndex(EqTab);
        m_eqTab->setCurrentInput(id.index);
        return;
    }
    int tab = -1;
    switch (id.kind) {
    case 3:
        tab = CrossoverTab;
        break;
    case 4:
    case 6:
        tab = BasicTab;
        break;
    case 5:
        tab = LimiterTab;
        break;
    // Kinds without a case, such as 1, leave the current tab as it is.
    default:
        return;
    }
    m_tabWidget->setCurrentIndex(tab);
    m_tabs.at(tab)->setCurrentOutputTab(id.index);
}

void KyrDeveloperWindow::openProjectFile(const QString &path)
{
    qInfo().noquote() << "Designer project to open:" << path;
    m_projectManagement->openProjectFile(path, false);
}

// Decides what may be dropped: exactly one local file whose name passes as a project file.
// dropEvent relies on this and takes the first URL without testing it again.
void KyrDeveloperWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile() &&
        Tav::isDesignerProjectFileName(urls.first().toLocalFile()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KyrDeveloperWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    const QString path = urls.first().toLocalFile();
    qDebug().noquote() << "Dropped on Developer:" << path;
    m_projectManagement->openProjectFile(path, false);
}

void KyrDeveloperWindow::resizeEvent(QResizeEvent *event)
{
    // The overlay lies outside the layouts, so it has to be given the window's size by hand to
    // keep covering all of it.
    m_overlay->setFixedSize(size());
    QMainWindow::resizeEvent(event);
}

void KyrDeveloperWindow::showEvent(QShowEvent *event)
{
    // The first time on the manager window's screen; later the user's size and place stay.
    if (!m_placed && !event->spontaneous()) {
        // Only a show requested by the program counts. Spontaneous events come from the window
        // system, for example when a minimized window is restored, and must not place the window
        // anew.
        m_placed = true;
        const QScreen *screen = m_managerWindow ? m_managerWindow->screen() : this->screen();
        if (screen)
            fitInto(screen->availableGeometry());
    }
    QMainWindow::showEvent(event);
}

// Sizes the window for the given screen area and centres it there. The frame is subtracted first,
// because resize sets the size without the frame while the whole window has to fit.
void KyrDeveloperWindow::fitInto(const QRect &area)
{
    const QSize frame = OstGui::windowFrameAllowance(this);
    m_screenRoom = area.size() - frame;
    // Bounds the minimum to the room just stored. Without this call, the minimumSize used below
    // could still be larger than the screen.
    updateSizeConstraints();
    const QSize comfortable(dpiScaled(1600), dpiScaled(1000));
    // Takes the room on the screen up to the comfortable size, then applies the window's own
    // limits. Unscaled, a room of 1904 x 1001 gives 1600 x 1000 and one of 1350 x 689 stays as it
    // is; with the plots hidden, the maximum width cuts the result to 640 or 220.
    const QSize size =
        (area.size() - frame).boundedTo(comfortable).expandedTo(minimumSize()).boundedTo(maximumSize());
    resize(size);
    // The rectangle includes the frame, since move places the frame's corner and not that of the
    // contents.
    QRect placed(QPoint(), size + frame);
    placed.moveCenter(area.center());
    move(OstGui::keptWithin(placed, area).topLeft());
}
