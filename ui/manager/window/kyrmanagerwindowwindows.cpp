// The manager window's per-device windows (controller, user presets, monitoring) and the Designer start.

#include "ui/manager/window/kyrmanagerwindow.h"

#include "core/device/devices/device.h"
#include "logic/devices/devicemanager.h"
#include "logic/devices/syncmanagerbase.h"
#include "logic/presets/dcruniversal.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "ui/controller/abstractcontrollerwindow.h"
#include "ui/controller/zoconwindowfactory.h"
#include "ui/designer/kyrdeveloperwindow.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/devicedoctordialog.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/monitoring/simplemonitoringwindow.h"
#include "ui/manager/table/deviceoverviewmodel.h"
#include "ui/manager/table/managerdeviceentry.h"
#include "ui/manager/userpresets/userpresetlistmodel.h"
#include "ui/manager/userpresets/userpresetmanagerwindow.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDialog>
#include <QPointer>

// Expected to run once: the connections are not unique, so a second call would run every slot
// twice per request.
void KyrManagerWindow::connectWindowRequests()
{
    // The device manager sits below the user-preset model's library, so the model is made here.
    m_deviceManager->setUserPresetModelFactory(
        [](Tav::SyncManagerBase *syncManager, Ost::DeviceConfigRepo *repository, QObject *parent) {
            return new Tav::UserPresetListModel(syncManager, repository, parent);
        });
    connect(m_deviceModel, &DeviceOverviewModel::toggleControllerRequested, this,
            &KyrManagerWindow::toggleController);
    connect(m_deviceModel, &DeviceOverviewModel::showUserPresetManagerRequested, this,
            [this](const ManagerDeviceEntry *entry) {
                // Only the entry is checked here. Its device is passed on as it is, and
                // showUserPresetManager stops if the model yields no sync manager for it.
                if (entry)
                    showUserPresetManager(entry->device());
            });
    connect(m_deviceModel, &DeviceOverviewModel::monitorRequested, this,
            [this](const ManagerDeviceEntry *entry) {
                if (entry)
                    showMonitoring(entry->device());
            });
    connect(m_deviceModel, &DeviceOverviewModel::uploadDddRequested, this, &KyrManagerWindow::uploadDdd);
    connect(m_deviceModel, &DeviceOverviewModel::uploadDeveloperProjectRequested, this,
            &KyrManagerWindow::uploadDesignerProject);
    connect(m_deviceModel, &DeviceOverviewModel::uploadSelectionRequested, this,
            &KyrManagerWindow::uploadPresetSelection);
}

// Hiding leaves the window in m_controllerWindows, so a later show brings the same one back.
// Showing passes two gates in order, the firmware and then the preset library, before it reaches
// showControllerWindow. A gate that refuses unchecks the device's controller action, so the table
// does not claim a window that never opened.
void KyrManagerWindow::toggleController(const ManagerDeviceEntry *entry, bool isToBeShown)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    if (!isToBeShown) {
        // For a device without a window, value() returns an empty pointer and there is nothing to
        // hide.
        if (const std::shared_ptr<AbstractControllerWindow> window = m_controllerWindows.value(device))
            window->hide();
        return;
    }
    const QString text =
        tr("In order to work with this version of %1, the firmware on \"%2\" needs an update.")
            .arg(m_conWindowFactory->controllerTitle(device), device->name());
    ZoConWindowFactory *factory = m_conWindowFactory;
    // True means the firmware will do, so the factory's answer is negated. The local copy of the
    // factory keeps this out of the capture.
    const auto check = [factory](QObject *object) {
        return !factory->needsFirmwareUpdate(qobject_cast<Ost::Device *>(object));
    };
    // The controller's prompt always offers to go on with the firmware as it is.
    if (!m_firmwareHelper->ensureFirmware(device, check, text, true)) {
        if (QAction *action = m_deviceModel->actionFor(device, ManagerDeviceEntry::ControllerAction))
            action->setChecked(false);
        return;
    }
    // Null stands for two cases, no update needed and no dialog made by the factory; both go
    // straight to the window.
    QDialog *preparation = m_conWindowFactory->needsPresetLibraryUpdate(device)
                               ? m_conWindowFactory->createPresetLibraryUpdateDialog(device, this)
                               : nullptr;
    if (!preparation) {
        showControllerWindow(entry);
        return;
    }
    // The entry may be gone when the dialog ends: the device is looked up again then.
    QPointer<Ost::Device> target = device;
    // open() below returns at once and nobody here keeps the pointer, so the dialog has to delete
    // itself.
    preparation->setAttribute(Qt::WA_DeleteOnClose);
    connect(preparation, &QDialog::finished, this, [this, target](int result) {
        if (!target)
            return;
        // Result 2 goes on even if the library still needs its update. Other results, QDialog's
        // Rejected (0) and Accepted (1) among them, go on only when the update is no longer
        // needed: an accepted dialog that left the library outdated still unchecks the action.
        if (result != 2 && m_conWindowFactory->needsPresetLibraryUpdate(target)) {
            if (QAction *action = m_deviceModel->actionFor(target, ManagerDeviceEntry::ControllerAction))
                action->setChecked(false);
            return;
        }
        // Rows may have moved while the dialog was open, so the row is looked up now; a device
        // without one opens nothing.
        const int row = m_deviceModel->rowOf(target);
        if (row >= 0)
            showControllerWindow(m_deviceModel->entryAt(row));
    });
    preparation->open();
}

// Keeps one window per device, keyed by the device pointer. It is reached directly from
// toggleController or later from the end of the preparation dialog.
void KyrManagerWindow::showControllerWindow(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    if (const std::shared_ptr<AbstractControllerWindow> window = m_controllerWindows.value(device)) {
        // showNormal brings back a hidden window as well as a minimised one, and takes a maximised
        // one to its normal size.
        window->showNormal();
        window->raise();
        return;
    }
    // The type id is logged in hexadecimal without padding: 26 appears as 0x1a.
    qDebug().noquote() << "Start Module::Controller"
                       << QStringLiteral("0x%1").arg(device->deviceTypeId(), 0, 16);
    auto *window = qobject_cast<AbstractControllerWindow *>(m_conWindowFactory->createControllerWindow(
        m_deviceModel->syncManagerFor(device),
        m_deviceModel->actionFor(device, ManagerDeviceEntry::UserPresetsAction)));
    if (!window)
        return;
    window->show();
    // The window can outlive the table model, hence the guarded pointer. Closing only clears the
    // check mark; the map entry stays.
    QPointer<DeviceOverviewModel> model = m_deviceModel;
    connect(window, &AbstractControllerWindow::windowClosed, this, [model, device] {
        if (QAction *action =
                model ? model->actionFor(device, ManagerDeviceEntry::ControllerAction) : nullptr)
            action->setChecked(false);
    });
    // The map's shared pointer takes ownership, so dropping the entry destroys the window unless
    // someone else holds a copy.
    m_controllerWindows.insert(device, std::shared_ptr<AbstractControllerWindow>(window));
}

// Reuses the device's window or creates it on first use; either way the preset categories are
// synchronised again at the end.
void KyrManagerWindow::showUserPresetManager(Ost::Device *device)
{
    auto *syncManager = qobject_cast<Tav::SyncManagerBase *>(m_deviceModel->syncManagerFor(device));
    if (!syncManager)
        return;
    if (QWidget *window = m_userPresetWindows.value(device)) {
        OstGui::showAndActivate(window);
    } else {
        // The device manager was given the factory for this model in connectWindowRequests.
        Tav::UserPresetListModel *model = m_deviceManager->userPresetListModel(device);
        if (!model)
            return;
        auto *created = new UserPresetManagerWindow(syncManager, model, this);
        created->show();
        connect(created, &UserPresetManagerWindow::deviceDoctorRequested, this,
                [this](Ost::Device *doctored) {
                    if (!doctored)
                        return;
                    // The dialog lives on the stack and is destroyed as soon as exec returns.
                    DeviceDoctorDialog dialog(doctored, m_firmwareRepository, this);
                    OstGui::userDialogs().exec(&dialog);
                });
        m_userPresetWindows.insert(device, created);
    }
    syncManager->resyncCategories(false);
}

// Same reuse as for the preset windows, but showing an existing window again triggers no
// synchronisation.
void KyrManagerWindow::showMonitoring(Ost::Device *device)
{
    auto *syncManager = qobject_cast<Tav::SyncManagerBase *>(m_deviceModel->syncManagerFor(device));
    if (!syncManager)
        return;
    if (QWidget *window = m_monitoringWindows.value(device)) {
        OstGui::showAndActivate(window);
        return;
    }
    auto *created = new SimpleMonitoringWindow(syncManager, &m_repository, m_deviceTypeExpert, this);
    created->show();
    m_monitoringWindows.insert(device, created);
}

void KyrManagerWindow::showDesigner()
{
    // The Designer is built on first use and kept; later calls only bring it to the front.
    if (!m_designerWindow) {
        qDebug() << "Start Module::Developer";
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets the wait cursor appear before the constructor blocks the thread. User input is held
        // back, since a second click handled here would find m_designerWindow still null and build
        // another Designer.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Left behind when building the Designer crashes: the next start offers the rescue.
        writeStartupMarker(QStringLiteral("dev"));
        m_designerWindow = new KyrDeveloperWindow(&m_repository, m_database, m_presetManager, this);
        // Override cursors stack, so each one set needs its own restore or the wait cursor would
        // stay.
        QApplication::restoreOverrideCursor();
    }
    OstGui::showAndActivate(m_designerWindow);
}
