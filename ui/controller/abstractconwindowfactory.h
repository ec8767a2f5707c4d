#pragma once

// What the manager window asks about the kind of device behind a row of its device table: whether it has a
// controller window, the window, its title, the firmware check, the input-configuration dialog and the
// developer's mock-device manager. GUI thread.

#include <QString>

#include <functional>

class QAction;
class QDialog;
class QWidget;

namespace Ost {
class DdeList;
class Device;
class DeviceData;
} // namespace Ost

namespace Tav {
class AbstractSyncManager;
}

class AbstractConWindowFactory
{
public:
    virtual ~AbstractConWindowFactory();

    // A new top-level window owned by the caller, or null when the sync manager's device has none.
    virtual QWidget *createControllerWindow(Tav::AbstractSyncManager *syncManager,
                                            QAction *userPresetAction) = 0;
    virtual QString controllerTitle(const Ost::Device *device) const = 0;
    virtual bool needsFirmwareUpdate(const Ost::Device *device) const = 0;
    // True makes the manager window run the update dialog before it opens the controller window.
    virtual bool needsPresetLibraryUpdate(const Ost::Device *device) const = 0;
    virtual bool supportsController(const Ost::DeviceData &deviceData,
                                    const Ost::DdeList &modelInfo) const = 0;
    // Controller windows are top-level and do not inherit the manager window's style sheet.
    virtual void setWindowStyleSheet(const QString &styleSheet) = 0;
    virtual bool developerMode() const = 0;
    // Makes the input-configuration dialog of a sync manager's device, over the parent; null for none.
    using InputConfigurationDialogMaker = std::function<QDialog *(Tav::AbstractSyncManager *, QWidget *)>;

    // The dialog deletes itself when closed and is open window-modal; null when the device has none.
    virtual QDialog *openInputConfiguration(Tav::AbstractSyncManager *syncManager, QWidget *parent) = 0;
    // The manager window's maker of the priority-input dialog, which lives above this library.
    virtual void setInputConfigurationDialogMaker(InputConfigurationDialogMaker maker) = 0;
    virtual QDialog *createPresetLibraryUploadDialog(Ost::Device *device, QWidget *parent) = 0;
    virtual QDialog *createPresetLibraryUpdateDialog(Ost::Device *device, QWidget *parent) = 0;
    virtual void showMockDeviceManager() = 0;
};
