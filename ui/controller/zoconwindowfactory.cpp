/*
 * Answers, for the manager window, which devices get a controller, and builds controller windows
 * and input dialogs on request. The support and firmware checks read the device data alone, while
 * createControllerWindow() joins the repository and custom-control manager kept since construction
 * with the sync manager passed in. The style sheet and the dialog maker affect only what is
 * created after they are stored, so both have to be installed before the call that needs them.
 */
#include "ui/controller/zoconwindowfactory.h"

#include "ui/controller/controllerwindow.h"

#include "core/device/devices/device.h"
#include "core/preset/devicedata.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/firmwareversionnumber.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/devicetypes.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "ui/demo/mockdevicedialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>

namespace {

constexpr int ControllerPresetType = 6500;
// The first firmware the controller window works with.
const Ost::FirmwareVersionNumber kControllerFirmware(1, 0, 3, 3);
constexpr int InputPriorityScheme = 1;

} // namespace

ZoConWindowFactory::ZoConWindowFactory(const Tav::DCRUniversal *repository, Tav::Cus::Manager *cusManager,
                                       Tav::DeviceManager *deviceManager, bool developerMode, QObject *parent)
    : QObject(parent), m_repository(repository), m_cusManager(cusManager),
      m_mockDeviceDialog(new MockDeviceDialog(repository, deviceManager, qobject_cast<QWidget *>(parent))),
      m_developerMode(developerMode)
{
}

// A parent that is not a widget fails the cast in the constructor, which leaves the dialog
// parentless and to be deleted here. A dialog with a parent is left to that parent, and the
// guarded pointer reads null if the dialog is already gone, so it is not deleted twice.
ZoConWindowFactory::~ZoConWindowFactory()
{
    // Without a window to own it, the dialog is the factory's.
    if (m_mockDeviceDialog && !m_mockDeviceDialog->parent())
        delete m_mockDeviceDialog;
}

QWidget *ZoConWindowFactory::createControllerWindow(Tav::AbstractSyncManager *syncManager,
                                                    QAction *userPresetAction)
{
    // A null sync manager casts to null as well, so it leaves by the same check as one of another
    // kind.
    auto *amp = qobject_cast<Tav::SyncManagerAmp *>(syncManager);
    if (!amp)
        return nullptr;
    // The factory keeps no pointer to the window, so the caller has to hold on to the returned one
    // to show it again.
    auto *window = new KyrCon::ControllerWindow(m_repository, amp->device(), amp, userPresetAction, m_cusManager,
                                                m_developerMode, nullptr);
    window->setStyleSheet(m_windowStyleSheet);
    // Closing hides it: the manager window shows the same window again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return window;
}

QString ZoConWindowFactory::controllerTitle(const Ost::Device *device) const
{
    return QCoreApplication::translate("KyrCon::ControllerWindow", "%1 Controller")
        .arg(Tav::Qem::deviceDisplayName(device, nullptr, true));
}

bool ZoConWindowFactory::needsFirmwareUpdate(const Ost::Device *device) const
{
    return device && device->deviceData().firmwareVersion() < kControllerFirmware;
}

bool ZoConWindowFactory::needsPresetLibraryUpdate(const Ost::Device *device) const
{
    return false;
}

bool ZoConWindowFactory::supportsController(const Ost::DeviceData &deviceData,
                                            const Ost::DdeList &modelInfo) const
{
    return Tav::presetTypeIdForDeviceType(deviceData.deviceTypeId()) == ControllerPresetType;
}

void ZoConWindowFactory::setWindowStyleSheet(const QString &styleSheet)
{
    m_windowStyleSheet = styleSheet;
}

bool ZoConWindowFactory::developerMode() const
{
    return m_developerMode;
}

QDialog *ZoConWindowFactory::openInputConfiguration(Tav::AbstractSyncManager *syncManager, QWidget *parent)
{
    Ost::Device *device = syncManager ? syncManager->device() : nullptr;
    if (!device)
        return nullptr;
    if (Tav::inputSelectionScheme(device->deviceData()) != InputPriorityScheme) {
        qWarning().noquote() << "Input configuration for DTI" << Ost::DeviceModelKey::describeDevice(device)
                             << "not implemented";
        return nullptr;
    }
    QDialog *dialog = m_inputConfigurationMaker ? m_inputConfigurationMaker(syncManager, parent) : nullptr;
    if (!dialog)
        return nullptr;
    // The dialog deletes itself once closed, so a caller that keeps the returned pointer has to
    // guard it, for instance with QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Set before show(), since Qt does not apply a modality change to a window that is already
    // visible. show() does not wait, so the caller gets the dialog while it is still open.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}

void ZoConWindowFactory::setInputConfigurationDialogMaker(InputConfigurationDialogMaker maker)
{
    m_inputConfigurationMaker = std::move(maker);
}

QDialog *ZoConWindowFactory::createPresetLibraryUploadDialog(Ost::Device *device, QWidget *parent)
{
    return nullptr;
}

QDialog *ZoConWindowFactory::createPresetLibraryUpdateDialog(Ost::Device *device, QWidget *parent)
{
    return nullptr;
}

void ZoConWindowFactory::showMockDeviceManager()
{
    m_mockDeviceDialog->showNormal();
}

MockDeviceDialog *ZoConWindowFactory::mockDeviceManager() const
{
    return m_mockDeviceDialog;
}
