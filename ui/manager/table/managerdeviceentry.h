#pragma once

// One row of the device table: a device and the fixed list of actions through which a user reaches what can
// be done to it. The actions emit the request signals of the device overview model with the entry; the model
// keeps their texts and states in step with the device. GUI thread.

#include <QList>
#include <QString>
#include <QVector>

#include <array>

class DeviceOverviewModel;
class QAction;
class QMenu;
class QObject;

namespace Ost {
class Device;
class PresetListSyncer;
} // namespace Ost

namespace Tav {
class AbstractSyncManager;
}

class ManagerDeviceEntry
{
public:
    static constexpr int ActionCount = 32;

    // Positions in the action list; other code addresses the actions by these numbers.
    enum ActionIndex
    {
        SeparatorAction1 = 0,
        SeparatorAction2 = 1,
        ResetMenuAction = 2,
        DeviceSettingsAction = 3,
        UpdateFirmwareAction = 4,
        CustomFirmwareAction = 5,
        FirmwareUpdateModeAction = 6,
        UpdatePresetLibAction = 7,
        CustomPresetLibAction = 8,
        UploadDddAction = 9,
        UploadProjectAction = 10,
        ForceResyncAction = 11,
        VendorIdAction = 12,
        VendorDataAction = 13,
        ModelInfoAction = 14,
        ControllerAction = 15,
        EraseFlashAction = 16,
        ResetFlashAction = 17,
        ResetAudioAction = 18,
        EraseCusConsAction = 19,
        ResetGenericAction = 20,
        RebootAction = 21,
        UserPresetsAction = 22,
        IdentifyAction = 23,
        MonitorAction = 24,
        ReturnToEncoderAction = 25,
        EncoderDemoAction = 26,
        InputConfigAction = 27,
        DeviceDoctorAction = 28,
        SetPinAction = 29,
        RemovePinAction = 30,
        LockUiAction = 31
    };

    // The device is not owned and never null. The actions are built at once with Qt's default states.
    ManagerDeviceEntry(Ost::Device *device, DeviceOverviewModel *model);
    ~ManagerDeviceEntry();
    ManagerDeviceEntry(const ManagerDeviceEntry &) = delete;
    ManagerDeviceEntry &operator=(const ManagerDeviceEntry &) = delete;

    Ost::Device *device() const { return m_device; }
    DeviceOverviewModel *model() const { return m_model; }
    // Throws std::out_of_range outside 0..31.
    QAction *action(int index) const;
    // The reset actions 18, 19, 17, 16, 20; its parent is the model's parent widget.
    QMenu *resetMenu() const { return m_resetMenu; }

    // The serial port's system location; empty for a device reached over the network.
    QString serialPortInfo() const;
    Ost::PresetListSyncer *presetListSyncer() const;
    // Null for a device the program does not support.
    Tav::AbstractSyncManager *syncManager() const;

    // The indices of the device table's "Menu" cell, in its order.
    static const std::array<int, 25> &menuOrder();
    QList<QAction *> menuActions() const;

private:
    DeviceOverviewModel *m_model;
    Ost::Device *m_device;
    QVector<QAction *> m_actions;
    QMenu *m_resetMenu = nullptr;
    bool m_ownsResetMenu = false;
};
