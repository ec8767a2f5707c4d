#pragma once

// The Designer window: the project column, the five preset-editing tabs and the plot group around the preset
// manager's working preset, with the signal-flow window beside it. Its parts follow the project's device type
// and whether the working preset belongs to the project; its title the project's name and state. A busy sheet
// covers it while FIRs are computed; Designer project files can be dropped on it. Closing it only hides it.
// GUI thread only.

#include "ui/designer/signalflowdiagram.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

class AbstractConfigurationWidget;
class AbstractSelectedInputSource;
class BasicConfigurationWidget;
class CrossoverConfigurationWidget;
class CurveWriter;
class DemoDeviceEditorDialog;
class EqConfigurationWidget;
class ExportVt9GroupBox;
class InputConfigurationWidget;
class KyrChannelEditor;
class KyrDevGlassOverlay;
class LimiterConfigurationWidget;
class PlotGroup;
class PresetManager;
class PresetOverviewWidget;
class ProjectManagementUI;
class QAction;
class QGroupBox;
class QMenu;
class QScrollArea;
class QTabWidget;
class ResourceOverviewWidget;
class SignalFlowWindow;

namespace Ost {
class DeviceConfigRepo;
}
namespace Tav {
class DbManager;
class SignalFlowSim;
} // namespace Tav

class KyrDeveloperWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum Tab
    {
        InputTab = 0,
        BasicTab = 1,
        CrossoverTab = 2,
        EqTab = 3,
        LimiterTab = 4
    };

    // Nothing given is owned; the window has no parent. The preset manager and the database outlive it.
    KyrDeveloperWindow(const Ost::DeviceConfigRepo *repository, std::shared_ptr<Tav::DbManager> database,
                       PresetManager *presetManager, QMainWindow *managerWindow);
    ~KyrDeveloperWindow() override;

    QMainWindow *managerWindow() const { return m_managerWindow; }

    // The input of the crossover tab (tab 2) or of the EQ tab (tab 3) when one of them is current, else -1.
    int currentlySelectedInput() const;

    void updateUiStructure();
    void updateSizeConstraints();
    // Size and place within a screen's available area (global coordinates), as large as it allows up to a
    // comfortable size so that the plots get room; the minimum size is bounded by that area from then on.
    void fitInto(const QRect &area);
    void updateWindowTitle();
    // Tells the signal-flow window the component of the current tab.
    void syncSignalFlowSelection();
    void showEditorForComponent(const SignalFlow::ComponentId &id);

    PresetManager *presetManager() const { return m_presetManager; }
    ProjectManagementUI *projectManagement() const { return m_projectManagement; }
    CurveWriter *curveWriter() const { return m_curveWriter; }
    QTabWidget *tabWidget() const { return m_tabWidget; }
    const QList<AbstractConfigurationWidget *> &tabs() const { return m_tabs; }
    CrossoverConfigurationWidget *crossoverTab() const { return m_crossoverTab; }
    EqConfigurationWidget *eqTab() const { return m_eqTab; }
    QScrollArea *projectColumn() const { return m_projectColumn; }
    QGroupBox *projectBox() const { return m_projectBox; }
    QGroupBox *outputRoutingBox() const { return m_outputRoutingBox; }
    ExportVt9GroupBox *vt9ExportBox() const { return m_vt9Box; }
    ResourceOverviewWidget *resourceOverview() const { return m_resourceOverview; }
    PlotGroup *plotGroup() const { return m_plotGroup; }
    KyrDevGlassOverlay *overlay() const { return m_overlay; }
    DemoDeviceEditorDialog *demoDeviceDialog() const { return m_demoDeviceDialog; }
    SignalFlowWindow *signalFlowWindow() const { return m_signalFlowWindow; }
    QAction *saveProjectAction() const { return m_saveProjectAction; }
    QAction *flashProjectAction() const { return m_flashProjectAction; }
    QAction *exportBinaryAction() const { return m_exportBinaryAction; }
    QAction *exportDddAction() const { return m_exportDddAction; }
    QAction *signalFlowAction() const { return m_signalFlowAction; }

    // The target hardware of a flash image (0: DSP v1..v3, 1: DSP v4) and whether it was confirmed; asks
    // only when the project fixes neither.
    std::pair<int, bool> chooseHardwareVersion();

Q_SIGNALS:
    void currentlySelectedInputChanged();

public Q_SLOTS:
    void openProjectFile(const QString &path);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QSize boundedToScreen(const QSize &minimum) const;
    // The menu bar and its actions (in kyrdeveloperwindowmenus.cpp).
    void createMenus();
    void updateVirtualOutputActions();
    void updateDddExportAction();
    void flashProjectToModule();
    void exportProjectBinary();
    void exportCurves();
    void reportPresetExportFailure(const QString &path);

    void buildLayout();
    void buildTabs();
    void connectParts();
    void watchStartupCurves();

    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<Tav::DbManager> m_database;
    PresetManager *m_presetManager;
    Tav::SignalFlowSim *m_sim;
    QPointer<QMainWindow> m_managerWindow;
    bool m_placed = false;
    // The available area of the screen the window was fitted into, less its frame; invalid before.
    QSize m_screenRoom;
    AbstractSelectedInputSource *m_selectedInput;

    CurveWriter *m_curveWriter = nullptr;
    ProjectManagementUI *m_projectManagement = nullptr;
    QList<AbstractConfigurationWidget *> m_tabs;
    InputConfigurationWidget *m_inputTab = nullptr;
    BasicConfigurationWidget *m_basicTab = nullptr;
    CrossoverConfigurationWidget *m_crossoverTab = nullptr;
    EqConfigurationWidget *m_eqTab = nullptr;
    LimiterConfigurationWidget *m_limiterTab = nullptr;
    QGroupBox *m_outputRoutingBox = nullptr;
    KyrChannelEditor *m_channelEditor = nullptr;
    ExportVt9GroupBox *m_vt9Box = nullptr;
    QGroupBox *m_projectBox = nullptr;
    PresetOverviewWidget *m_presetOverview = nullptr;
    ResourceOverviewWidget *m_resourceOverview = nullptr;
    QTabWidget *m_tabWidget = nullptr;
    QScrollArea *m_projectColumn = nullptr;
    PlotGroup *m_plotGroup = nullptr;
    KyrDevGlassOverlay *m_overlay = nullptr;
    DemoDeviceEditorDialog *m_demoDeviceDialog = nullptr;
    SignalFlowWindow *m_signalFlowWindow = nullptr;

    QAction *m_saveProjectAction = nullptr;
    QAction *m_flashProjectAction = nullptr;
    QAction *m_exportBinaryAction = nullptr;
    // Made by createMenus; until then the views count as shown.
    QAction *m_projectViewAction = nullptr;
    QAction *m_presetEditorViewAction = nullptr;
    QAction *m_plotViewAction = nullptr;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_deviceMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_presetMenu = nullptr;
    QAction *m_exportDddAction = nullptr;
    QAction *m_signalFlowAction = nullptr;
    QAction *m_addOutputAboveAction = nullptr;
    QAction *m_addOutputBelowAction = nullptr;
    QAction *m_removeOutputAboveAction = nullptr;
    QAction *m_removeOutputBelowAction = nullptr;
};
