#pragma once

// The Designer project's device type as a combo box. It follows the preset manager; a choice made by the user
// switches the type at once in an empty project, else project management asks whether to convert or start
// anew, and a refusal puts the previous type back.

#include <QComboBox>

class PresetManager;
class ProjectManagementUI;

class DeviceTypeSelector : public QComboBox
{
    Q_OBJECT

public:
    explicit DeviceTypeSelector(QWidget *parent = nullptr);

    void setup(PresetManager *presetManager, ProjectManagementUI *projectManagement);
    void refill();
    void syncFromPresetManager();
    // False when the type could not be written (shown to the user); the project keeps its type.
    bool syncToPresetManager();

private:
    void onCurrentIndexChanged();
    void onDeviceTypeChanged(int deviceTypeId);

    PresetManager *m_presetManager = nullptr;
    ProjectManagementUI *m_projectManagement = nullptr;
    int m_lastAccepted = -1;
    bool m_busy = false;
};
