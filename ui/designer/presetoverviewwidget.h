#pragma once

// The project column's panel: device type, required hardware version, vendor, model id and name, bridging
// mode, the preset list and the "New" button. Project settings are written straight into the settings table;
// everything touching presets goes through the preset manager.

#include "ui/editing/abstractpresetmanager.h"

#include <QModelIndex>
#include <QWidget>

class DeviceTypeSelector;
class KyrPresetListView;
class PresetManager;
class ProjectManagementUI;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace Tav {
class PresetListSqlModel;
class ProjectSettings;
struct VendorTable;
} // namespace Tav

class PresetOverviewWidget : public QWidget
{
    Q_OBJECT

public:
    PresetOverviewWidget(PresetManager *presetManager, Tav::ProjectSettings *settings,
                         const Tav::VendorTable *vendors, ProjectManagementUI *projectManagement,
                         QWidget *parent = nullptr);
    ~PresetOverviewWidget() override;

    QAction *cloneAction() const { return m_cloneAction; }
    QTimer *modelIdTimer() const { return m_modelIdTimer; }

    void onDefaultPreset();
    void onCloneCurrentPreset();
    void onEditingFinished(QWidget *editor);
    void onCurrentPresetChanged(const QModelIndex &current);
    void onDeleteRequested(int row);
    void onPresetSwapRequested(int a, int b);
    void onProjectLoaded();
    void onWorkingPresetAddrChanged(const Kyr::PresetAddr &addr);
    void onImportFinished();
    void onDeviceTypeChanged();
    void onSettingChanged(const QString &column);
    void onModelIdTimeout();
    void onModelNameEdited();
    void onVendorChanged();
    void onHardwareVersionChanged(int index);
    void onBridgingModeChanged();
    void changeBridgingMode();

private:
    void addPendingRow();
    // A new row whose preset could not be stored goes, and the rows stay as stored.
    void dropPendingRow();
    // A failed write of the user's edit, shown to the user.
    void reportFailure(const QString &title, const QString &text);
    // False, shown to the user, when the project setting could not be written.
    bool storeSetting(const QString &column, const QVariant &value);
    void fillVendorBox();
    void fillBridgingModeBox();
    void selectStoredBridgingMode();
    void checkSelection();
    void updateHardwareVersionBox();
    void updateModelIdPresentation();
    void refreshModelFields();
    void updateModelFieldVisibility();
    int currentRow() const;
    int deviceType() const;

    PresetManager *m_presetManager;
    Tav::ProjectSettings *m_settings;
    Tav::PresetListSqlModel *m_presets;
    const Tav::VendorTable *m_vendors;
    ProjectManagementUI *m_projectManagement;
    QAction *m_cloneAction = nullptr;
    QTimer *m_modelIdTimer;
    bool m_adding = false;
    // The working address before a new row was added; it comes back when the new row's name is cancelled.
    Kyr::PresetAddr m_addrBeforeAdding;

    DeviceTypeSelector *m_deviceTypeSelector;
    QComboBox *m_hardwareVersionBox;
    QWidget *m_modelUi;
    QLabel *m_vendorLabel;
    QComboBox *m_vendorBox;
    QLabel *m_idLabel;
    QSpinBox *m_modelIdBox;
    QLabel *m_modelLabel;
    QLineEdit *m_modelNameEdit;
    QComboBox *m_bridgingModeBox;
    KyrPresetListView *m_presetList;
    QPushButton *m_newButton;
};
