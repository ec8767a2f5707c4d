// The per-device actions of the device table: the request signals of the device overview model reach these
// handlers, which ask before anything destructive, send the request and report its failure by reason.

#include "ui/manager/window/kyrmanagerwindow.h"

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/devicerequest.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/connectioninfo.h"
#include "core/device/transport/slipdataexchanger.h"
#include "core/preset/firmwareversionnumber.h"
#include "core/preset/screenlockrecord.h"
#include "logic/demo/weqmockdevice.h"
#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/devicemanager.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "ui/controller/abstractconwindowfactory.h"
#include "ui/controller/zoconwindowfactory.h"
#include "ui/demo/encodersimulationdialog.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/firmware/devicedoctordialog.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/settings/deviceinfodialog.h"
#include "ui/manager/settings/inputselectplusdialog.h"
#include "ui/manager/settings/modelinfodialog.h"
#include "ui/manager/settings/setpassworddialog.h"
#include "ui/manager/settings/vendordatadialog.h"
#include "ui/manager/settings/vendoriddialog.h"
#include "ui/manager/table/devicemanagertableview.h"
#include "ui/manager/table/deviceoverviewmodel.h"
#include "ui/manager/table/managerdeviceentry.h"
#include "ui/manager/upload/projectdeviceuploader.h"
#include "ui/manager/window/asktakeoverconnection.h"

#include <QDebug>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace managerwindowactions {

using Reason = Ost::AbstractRequest::FailureReason;

// Look and wording of one message box. The title is shown as it stands; the text is a template
// that filledText completes, so it may hold %1 and, outside the timed-out case, %2.
struct BoxText
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// A failure report's boxes by reason: rejected, timed out, anything else (aborted included).
struct FailureTexts
{
    BoxText rejected;
    // Its text may use %1 only, because filledText passes nothing but the device name for a
    // timeout. A %2 placed here would stay visible in the box.
    BoxText timedOut;
    BoxText other;
};

// Returns a reference into the passed set, so the FailureTexts must outlive the use of the result.
// The failure handlers meet this by capturing their own copy of the set or by keeping it as a
// local.
const BoxText &textFor(const FailureTexts &texts, Reason reason)
{
    switch (reason) {
    case Ost::AbstractRequest::Rejected:
        return texts.rejected;
    case Ost::AbstractRequest::TimedOut:
        return texts.timedOut;
    // Catches aborted requests and whatever other reasons exist, so a new enumerator still gets a
    // box, with its number in the text.
    default:
        return texts.other;
    }
}

// %1 the device name; %2 the device's error code (rejected) or the reason number (other reasons).
QString filledText(const BoxText &box, Reason reason, const QString &name, const QString &errorText)
{
    // Both values go into one arg call on purpose. It replaces the markers in a single pass, so a
    // device named "Hall %2" keeps its name; two chained calls would put the error code into the
    // name. With name "Amp" and error "7" the reboot text reads: "Amp" rejected our request to
    // reboot. (Error 7)
    if (reason == Ost::AbstractRequest::Rejected)
        return box.text.arg(name, errorText);
    // One argument only, matching the timed-out texts: Qt logs a warning when arg gets more values
    // than the text has markers.
    if (reason == Ost::AbstractRequest::TimedOut)
        return box.text.arg(name);
    // There is no device error to quote here, so %2 becomes the numeric value of the reason, which
    // the texts call the technical reason.
    return box.text.arg(name, QString::number(int(reason)));
}

// Meant to be called from a failure handler, when the request has its outcome. The handlers call
// it for any reason, but filledText uses the result only for a rejection. The request must not be
// null.
QString errorCodeNumber(const Ost::AbstractRequest *request)
{
    return QString::number(request->deviceErrorCode().code());
}

// A question box with buttons of its own; true when the accepting one was clicked.
bool confirm(QWidget *parent, const QString &title, const QString &text, Qt::TextFormat format,
             const QString &acceptText, bool destructive, QMessageBox::StandardButton acceptButton,
             QMessageBox::ButtonRole acceptRole = QMessageBox::AcceptRole)
{
    // The box lives on the stack and owns its buttons, so the accept pointer is valid just until
    // this function returns. The call blocks until the user has answered.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    // With Qt::RichText the caller has to escape device names first, as eraseCustomControllers
    // does. With Qt::PlainText a name containing markup characters is shown literally.
    box.setTextFormat(format);
    QAbstractButton *accept = nullptr;
    // NoButton asks for a custom button with the given role. Any other value adds that standard
    // button, which keeps its own role and position, and only its label is replaced: Discard, for
    // example, becomes "Switch Preset and Discard Changes".
    if (acceptButton == QMessageBox::NoButton) {
        accept = box.addButton(acceptText, acceptRole);
    } else {
        accept = box.addButton(acceptButton);
        accept->setText(acceptText);
    }
    // Only tags the button with a property. It changes neither its role nor the result, so callers
    // still have to word the question clearly.
    if (destructive)
        accept->setProperty("vid4_style", QStringLiteral("destructive"));
    // Gives the box a reject button, so Escape or closing the window counts as Cancel and the
    // function returns false.
    box.addButton(QMessageBox::Cancel);
    OstGui::userDialogs().exec(&box);
    // The clicked button is compared instead of the result of exec, because for buttons added with
    // a text of their own that result is an opaque value.
    return box.clickedButton() == accept;
}

// Tests bit 2 of the protection flags, mask 4: flags 5 (binary 101) give true, flags 3 (binary
// 011) give false. It reads the data the program already holds and sends no request.
bool screenLocked(const Ost::Device *device)
{
    return device->deviceData().protectionFlags() & (1u << 2);
}

// Firmware 1.0.4.5 and later, or 1.0.3.12 up to below 1.0.4.0, can be reset to the generic type.
bool canResetToGeneric(QObject *object)
{
    // The parameter is a plain QObject because the function is handed to ensureFirmware as a
    // predicate. Null, or an object that isn't a device, counts as not supported.
    auto *device = qobject_cast<Ost::Device *>(object);
    if (!device)
        return false;
    const Ost::FirmwareVersionNumber v = device->firmwareVersion();
    if (!(v < Ost::FirmwareVersionNumber(1, 0, 4, 5)))
        return true;
    return !(v < Ost::FirmwareVersionNumber(1, 0, 3, 12)) && v < Ost::FirmwareVersionNumber(1, 0, 4, 0);
}

// Guard for dialogs that are opened only for an online device. An offline one leaves just a
// warning in the log, starting with the given words; the user sees no box. The device must not be
// null.
bool isOnlineFor(const Ost::Device *device, const char *what)
{
    if (device->isOnline())
        return true;
    qWarning().noquote() << QStringLiteral("%1: Device is offline.").arg(QLatin1String(what));
    return false;
}

// The report of the request's failure, bound to its failed signal: modal, over the window, OK only.
void bindFailureReport(QWidget *window, Ost::AbstractRequest *request, const QString &deviceName,
                       const FailureTexts &texts)
{
    // The window is the context object, so the connection ends with it and the handler can't run
    // on a destroyed window. Name and texts are captured by value because the caller's temporaries
    // are gone when the failure arrives. The error code is read while the arguments are built,
    // before the modal box starts its event loop, so the request isn't touched after the box has
    // closed.
    QObject::connect(
        request, &Ost::AbstractRequest::failed, window, [window, request, deviceName, texts](Reason reason) {
            const BoxText &box = textFor(texts, reason);
            OstGui::userDialogs().messageBox(box.icon, window, box.title,
                                             filledText(box, reason, deviceName, errorCodeNumber(request)),
                                             QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        });
}

// Shared by recallPreset and returnToEncoderSetting, so both report a failed recall with the same
// words.
void bindRecallReport(QWidget *window, Ost::AbstractRequest *request, const QString &deviceName)
{
    // The three brace groups fill FailureTexts by position: rejected, timed out, other. Swapping
    // two of them would still compile and show the wrong text for a reason.
    bindFailureReport(
        window, request, deviceName,
        {{QMessageBox::Warning, KyrManagerWindow::tr("Preset Recall Failed"),
          KyrManagerWindow::tr("\"%1\" rejected our request to recall the preset. (Error %2)")},
         {QMessageBox::Warning, KyrManagerWindow::tr("Preset Recall Failed"),
          KyrManagerWindow::tr("We couldn't get an answer from \"%1\" to our preset recall request.")},
         {QMessageBox::Critical, KyrManagerWindow::tr("Preset Recall Failed"),
          KyrManagerWindow::tr("Oops! Looks like there is an application error. The preset recall on \"%1\" "
                               "probably didn't work (technical reason #%2). Please contact support.")}});
}

// Callers ask this only when the syncer is dirty. True means the user agreed to lose the changes;
// Cancel, Escape or closing the box gives false, and the caller then sends nothing.
bool confirmDiscardingChanges(QWidget *window, const QString &text, const QString &discardText)
{
    return confirm(window, KyrManagerWindow::tr("Discard Changes to Current Preseet?"), text, Qt::PlainText,
                   discardText, false, QMessageBox::Discard);
}

// A dialog of the controller-window factory, run modally and gone afterwards; none does nothing.
void runFactoryDialog(QDialog *dialog)
{
    if (!dialog)
        return;
    // The dialog may be destroyed while it runs, by its own close handling or along with its
    // parent. The guard turns null in that case and deleting null does nothing, so there is no
    // double delete.
    QPointer<QDialog> guard(dialog);
    OstGui::userDialogs().exec(dialog);
    delete guard.data();
}

} // namespace managerwindowactions

using namespace managerwindowactions;

// Wires the model's request signals to their handlers. The device model, the controller-window
// factory and the device manager are used right here, so they must exist before the call; the
// firmware helper and repository are read only when an action fires. Run it once per window: a
// second run would connect the member handlers and lambdas again, and one click would then open
// its dialog or send its command twice.
void KyrManagerWindow::connectDeviceActions()
{
    DeviceOverviewModel *model = m_deviceModel;
    // Turns a missing entry and an entry without a device into the same null, so the handlers
    // below need one test. They capture it by copy, since this local is gone when a signal
    // arrives.
    const auto device = [](const ManagerDeviceEntry *entry) { return entry ? entry->device() : nullptr; };

    connect(model, &DeviceOverviewModel::setPasswordRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                if (Ost::Device *d = device(e)) {
                    // Created on the stack for this one use; exec blocks until it is closed, and
                    // the dialog is destroyed right after. The other dialogs built directly in
                    // these handlers work the same way.
                    Zos::SetPasswordDialog dialog(d, this);
                    OstGui::userDialogs().exec(&dialog);
                }
            });
    connect(model, &DeviceOverviewModel::removePasswordRequested, this, &KyrManagerWindow::removePin);
    connect(model, &DeviceOverviewModel::toggleLockingStateRequested, this,
            &KyrManagerWindow::toggleScreenLock);
    connect(model, &DeviceOverviewModel::deviceDoctorRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                if (Ost::Device *d = device(e)) {
                    DeviceDoctorDialog dialog(d, m_firmwareRepository, this);
                    OstGui::userDialogs().exec(&dialog);
                }
            });
    connect(model, &DeviceOverviewModel::showDeviceInfoRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                if (Ost::Device *d = device(e)) {
                    DeviceInfoDialog dialog(d, m_vendors, &m_repository, this);
                    OstGui::userDialogs().exec(&dialog);
                }
            });
    connect(model, &DeviceOverviewModel::guidedFirmwareUpdateRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                if (Ost::Device *d = device(e))
                    m_firmwareHelper->guidedFirmwareUpdate(d);
            });
    connect(model, &DeviceOverviewModel::guidedFirmwareUploadRequested, this,
            &KyrManagerWindow::updateFirmwareFromFile);
    connect(model, &DeviceOverviewModel::switchToFirmwareUploadRequested, this,
            &KyrManagerWindow::switchToFirmwareUpdateMode);
    connect(model, &DeviceOverviewModel::updatePresetLibRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                // The factory may return null, which runFactoryDialog accepts. That function also
                // deletes the dialog, so nothing here may keep the pointer.
                if (Ost::Device *d = device(e))
                    runFactoryDialog(m_conWindowFactory->createPresetLibraryUpdateDialog(d, this));
            });
    connect(model, &DeviceOverviewModel::uploadPresetLibRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                if (Ost::Device *d = device(e))
                    runFactoryDialog(m_conWindowFactory->createPresetLibraryUploadDialog(d, this));
            });
    // uploadDddRequested, uploadDeveloperProjectRequested and uploadSelectionRequested come with the
    // definition-database and project uploads.
    connect(model, &DeviceOverviewModel::eraseFlashRequested, this, &KyrManagerWindow::eraseFlash);
    connect(model, &DeviceOverviewModel::eraseCusConsRequested, this,
            &KyrManagerWindow::eraseCustomControllers);
    connect(model, &DeviceOverviewModel::resetLivePresetRequested, this, &KyrManagerWindow::resetAudioState);
    connect(model, &DeviceOverviewModel::resetDeviceRequested, this, &KyrManagerWindow::resetDeviceToGeneric);
    connect(model, &DeviceOverviewModel::rebootRequested, this, &KyrManagerWindow::rebootDevice);
    connect(model, &DeviceOverviewModel::refreshDeviceRequested, this, &KyrManagerWindow::refreshDevice);
    connect(model, &DeviceOverviewModel::openVendorIdDialogRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                Ost::Device *d = device(e);
                // The online test is made when the action fires, not when the menu or table was
                // drawn, because the device may have dropped out in between. The null test has to
                // come first, as isOnlineFor dereferences the device.
                if (d && isOnlineFor(d, "change vendor id")) {
                    VendorIdDialog dialog(d, m_vendors, this);
                    OstGui::userDialogs().exec(&dialog);
                }
            });
    connect(model, &DeviceOverviewModel::openVendorDataDialogRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                Ost::Device *d = device(e);
                if (d && isOnlineFor(d, "open vendor data")) {
                    VendorDataDialog dialog(d, &m_repository, m_vendors, this);
                    OstGui::userDialogs().exec(&dialog);
                }
            });
    connect(model, &DeviceOverviewModel::openModelInfoDialogRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                Ost::Device *d = device(e);
                if (d && isOnlineFor(d, "open model info")) {
                    ModelInfoDialog dialog(d, this);
                    OstGui::userDialogs().exec(&dialog);
                }
            });
    // The factory shows the dialog itself, window-modal; the priority-input dialog lives in this library.
    m_conWindowFactory->setInputConfigurationDialogMaker(
        [](Tav::AbstractSyncManager *sync, QWidget *parent) -> QDialog * {
            return new InputSelectPlusDialog(sync, parent);
        });
    connect(model, &DeviceOverviewModel::openInputConfigurationRequested, this,
            [this](const ManagerDeviceEntry *e) {
                if (e)
                    m_conWindowFactory->openInputConfiguration(e->syncManager(), this);
            });
    // toggleControllerRequested, showUserPresetManagerRequested and monitorRequested reach the per-device
    // windows once those exist.
    connect(model, &DeviceOverviewModel::sendIdentifyRequested, this, &KyrManagerWindow::identifyDevice);
    connect(model, &DeviceOverviewModel::returnToEncoderSettingRequested, this,
            &KyrManagerWindow::returnToEncoderSetting);
    connect(model, &DeviceOverviewModel::encoderSimulationRequested, this,
            [this, device](const ManagerDeviceEntry *e) {
                // The cast yields null for a missing device as well as for one of another class,
                // so the single test below covers both.
                auto *weq = qobject_cast<Tav::WeqMockDevice *>(device(e));
                if (!weq) {
                    qWarning() << "encoder simulation: not a demo encoder device.";
                    return;
                }
                EncoderSimulationDialog dialog(weq, this);
                OstGui::userDialogs().exec(&dialog);
            });
    connect(model, &DeviceOverviewModel::setInputFailed, this, &KyrManagerWindow::showInputSwitchFailure);
    connect(model, &DeviceOverviewModel::presetRecallRequested, this, &KyrManagerWindow::recallPreset);

    // Sync failures come from the device manager, not from the table's model, so they are reported
    // even when no table action started the work.
    connect(m_deviceManager, &Tav::DeviceManager::syncFailed, this, &KyrManagerWindow::onSyncFailed);
    // The table is found by its object name. Renaming it in the form would silently cut off the
    // retry and take-over clicks handled in onDeviceTableClicked, with no error at build time.
    if (auto *table = findChild<DeviceManagerTableView *>(QStringLiteral("deviceTableView")))
        connect(table, &QAbstractItemView::clicked, this, &KyrManagerWindow::onDeviceTableClicked);
}

// Sends the identify command and reports only a failure; success shows nothing. It doesn't use
// bindFailureReport because that one blocks in a modal box.
void KyrManagerWindow::identifyDevice(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    auto *request = new Ost::SimpleCommandRequest(device, [](Ost::AbstractDeviceCommandFactory *f) {
        return QList<Ost::DeviceCommand>{f->identify(255)};
    });
    // The name is copied now, so that the report can still show it if the device has been renamed
    // or removed by the time the request fails.
    const QString name = device->name();
    const FailureTexts texts{
        {QMessageBox::Warning, tr("Identify Device Failed"),
         tr("\"%1\" rejected our request to identify itself. (Error %2)")},
        {QMessageBox::Warning, tr("Identify Device Timeout"),
         tr("We couldn't get an answer from \"%1\" to our request to identify itself.")},
        {QMessageBox::Critical, tr("Identify Device Failed"),
         tr("Something strange happened while trying to identify \"%1\". It probably didn't work (technical "
            "reason #%2). Please contact our support team.")}};
    // Does not block: the box opens window-modal and the handler returns at once.
    connect(request, &Ost::AbstractRequest::failed, this, [this, request, name, texts](Reason reason) {
        const BoxText &text = textFor(texts, reason);
        auto *box =
            new QMessageBox(text.icon, text.title, filledText(text, reason, name, errorCodeNumber(request)),
                            QMessageBox::Close, this);
        // The name comes from the device; as plain text, any markup characters in it appear as
        // typed.
        box->setTextFormat(Qt::PlainText);
        // The box outlives this handler and nobody keeps its pointer. Without this attribute each
        // failure would leave a closed box behind until the window itself is destroyed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // Sent last, after the failure handler is connected, so that even a failure signalled at once
    // is reported.
    request->send();
}

// Reboots without asking, unlike the erasing actions below. The request is built, given its
// failure report and only then sent; a successful reboot shows no message.
void KyrManagerWindow::rebootDevice(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    auto *request = new Ost::SimpleCommandRequest(
        device, [](Ost::AbstractDeviceCommandFactory *f) { return QList<Ost::DeviceCommand>{f->reboot()}; });
    bindFailureReport(
        this, request, device->name(),
        {{QMessageBox::Critical, tr("Failed Triggering Reboot"),
          tr("\"%1\" rejected our request to reboot. (Error %2)")},
         {QMessageBox::Warning, tr("Reboot Command Timed Out"),
          tr("Received no answer from \"%1\" to our request to reboot.")},
         {QMessageBox::Critical, tr("Application Error while Triggering Reboot"),
          tr("An unexpected error occurred. Our request to reboot \"%1\" probably didn't have any effect "
             "(technical reason #%2). ")}});
    request->send();
}

void KyrManagerWindow::resetAudioState(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString name = device->name();
    // A custom button labelled "Perform Reset" accepts, tagged as destructive. Returning here
    // leaves the device untouched, because the request is created only after the answer.
    if (!confirm(this, tr("Reset Audio State"),
                 tr("Resetting audio state on %1 will lose all changes not saved to a preset.").arg(name),
                 Qt::PlainText, tr("Perform Reset"), true, QMessageBox::NoButton))
        return;
    // There is no send call, unlike in rebootDevice: eraseRequest hands back the request and this
    // code only attaches the report. The number picks what is erased: 10 here, 12 in
    // eraseCustomControllers, 8 or 0 in eraseFlash.
    bindFailureReport(this, device->eraseRequest(10), name,
                      {{QMessageBox::Warning, tr("Error Resetting Audio State"),
                        tr("\"%1\" rejected our request to reset the audio state. (Error %2)")},
                       {QMessageBox::Warning, tr("Timeout Resetting Audio State"),
                        tr("We couldn't get an answer from \"%1\" to our request to reset the audio state.")},
                       {QMessageBox::Critical, tr("Error Resetting Audio State"),
                        tr("Something went wrong while trying to reset the audio state on %1. (technical "
                           "reason #%2). ")}});
}

// Asks, then erases, in the same pattern as resetAudioState. The question is rich text for the
// bold warning, so the name has to be escaped there; the failure report is plain text and takes
// the name as it is.
void KyrManagerWindow::eraseCustomControllers(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString name = device->name();
    if (!confirm(
            this, tr("Erase Custom Controllers"),
            tr("Erase all Custom Controllers on %1? This may leave the Custom Controllers in an incomplete "
               "state on other devices. Also, don't forget to <b>turn off all input signals</b>, as sudden "
               "changes in output level may occur.")
                .arg(name.toHtmlEscaped()),
            Qt::RichText, tr("Erase Them!"), true, QMessageBox::NoButton))
        return;
    bindFailureReport(
        this, device->eraseRequest(12), name,
        {{QMessageBox::Warning, tr("Error Erasing Custom Controllers"),
          tr("\"%1\" rejected our request to erase the Custom Controllers. (Error %2)")},
         {QMessageBox::Warning, tr("Timeout Erasing Custom Controllers"),
          tr("We couldn't get an answer from \"%1\" to our request to erase all Custom Controllers.")},
         {QMessageBox::Critical, tr("Error Erasing Custom Controllers"),
          tr("Something went wrong while trying to erase all Custom Controllers on %1. (technical reason "
             "#%2). ")}});
}

// The flag selects the title, the question and the erase number together: true gives "Reset
// Flash", user settings and 8; false gives "Erase Flash", all data and 0. Keep the three choices
// in step, or the user would agree to something other than what is sent. The failure texts are the
// same for both.
void KyrManagerWindow::eraseFlash(const ManagerDeviceEntry *entry, bool keepVendorData)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString name = device->name();
    // No is the default: Enter must not erase.
    const QMessageBox::StandardButton answer = OstGui::userDialogs().messageBox(
        QMessageBox::Question, this, keepVendorData ? tr("Reset Flash") : tr("Erase Flash"),
        (keepVendorData ? tr("Erase all user settings on %1?") : tr("Erase all data on %1?")).arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, Qt::PlainText);
    // Tests for Yes instead of No, so that any other way of ending the box also stops the erase.
    if (answer != QMessageBox::Yes)
        return;
    bindFailureReport(
        this, device->eraseRequest(keepVendorData ? 8 : 0), name,
        {{QMessageBox::Warning, tr("Error Erasing Flash"),
          tr("\"%1\" rejected our request to erase the flash memory. (Error %2)")},
         {QMessageBox::Warning, tr("Timeout Erasing Flash"),
          tr("We couldn't get an answer from \"%1\" to our request to erase the flash memory.")},
         {QMessageBox::Critical, tr("Error Erasing Flash"),
          tr("Something went wrong while trying to erase flash on %1. (technical reason #%2). ")}});
}

// Works in two stages: erase the flash, then, when that request has finished, let
// ProjectDeviceUploader set the generic type. The firmware check and the question both come before
// the first stage, because after the erase there is nothing left to go back to.
void KyrManagerWindow::resetDeviceToGeneric(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString name = device->name();
    // Asked before the confirmation, so the user isn't made to agree to a reset that the firmware
    // can't carry out. A false result ends the action here; canResetToGeneric decides which
    // versions qualify.
    if (!m_firmwareHelper->ensureFirmware(
            device, canResetToGeneric,
            tr("The firmware currently installed on \"%1\" does not support this feature.").arg(name), false))
        return;
    const QMessageBox::StandardButton answer = OstGui::userDialogs().messageBox(
        QMessageBox::Warning, this, tr("Reset Device to Generic"),
        tr("Erase all data on \"%1\" and reset its type and model information to \"%2\"?")
            .arg(name, Tav::deviceTypeName(Tav::ProjectDeviceUploader::GenericDeviceTypeId)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, Qt::PlainText);
    if (answer != QMessageBox::Yes)
        return;
    Ost::SimpleCommandRequest *request = device->eraseRequest(0);
    // The rejected text has a bare %2 without the word "Error", because toString of the error code
    // is filled in there. The two other texts follow the usual pattern.
    const FailureTexts texts{
        {QMessageBox::Warning, tr("Error Resetting Device To Generic"),
         tr("\"%1\" rejected our request to erase the flash memory. (%2) Model information was left "
            "unchanged.")},
        {QMessageBox::Warning, tr("Timeout Resetting Device To Generic"),
         tr("We couldn't get an answer from \"%1\" to our request to erase the flash memory. Model "
            "information "
            "was left unchanged.")},
        {QMessageBox::Critical, tr("Error Resetting Device To Generic"),
         tr("Something went wrong while trying to erase flash on %1. (technical reason #%2). Model "
            "information "
            "was left unchanged.")}};
    // The rejection names the device's error code instead of its number.
    connect(request, &Ost::AbstractRequest::failed, this, [this, request, name, texts](Reason reason) {
        // Repeats the body of bindFailureReport with one difference: that helper would insert the
        // code as a number. A change to the way failures are shown has to be made in both places.
        const BoxText &box = textFor(texts, reason);
        OstGui::userDialogs().messageBox(box.icon, this, box.title,
                                         filledText(box, reason, name, request->deviceErrorCode().toString()),
                                         QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    });
    // The erase takes time and the device object may be gone before it ends. The guarded pointer
    // becomes null then, and the second stage is skipped instead of using a dangling pointer.
    QPointer<Ost::Device> target(device);
    connect(request, &Ost::AbstractRequest::finished, this, [this, target] {
        if (target)
            Tav::ProjectDeviceUploader::resetDeviceToGeneric(target, this);
    });
}

void KyrManagerWindow::toggleScreenLock(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    // The direction is decided once, from the flags known at this moment, and the request and the
    // verb both follow it. A failure box therefore names the action that was tried, even if the
    // flags have changed since.
    const bool locked = screenLocked(device);
    Ost::AbstractRequest *request = device->submitDeviceInfoRequest(
        Ost::ScreenLockRecord::build(locked ? Ost::ScreenLockRecord::Unlock : Ost::ScreenLockRecord::Lock),
        255);
    const QString name = device->name();
    const QString verb = locked ? tr("unlock") : tr("lock");
    // One text serves for any reason here: the reason is spelled out by failureReasonText, and the
    // device's error code isn't shown. removePin reports in the same way.
    connect(request, &Ost::AbstractRequest::failed, this, [this, name, verb](Reason reason) {
        OstGui::userDialogs().messageBox(
            QMessageBox::Critical, this, tr("Toggle UI Lock Failed on \"%1\"").arg(name),
            tr("Failed to %1 the device UI on \"%2\":\n%3")
                .arg(verb, name, Ost::AbstractRequest::failureReasonText(reason)),
            QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
    });
}

void KyrManagerWindow::removePin(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString name = device->name();
    // Uses the standard Ok button relabelled "Remove PIN", without the destructive tag. The
    // request is built only after the user accepts, so cancelling sends nothing.
    if (!confirm(this, tr("Remove PIN Protection on \"%1\"?").arg(name),
                 tr("Make the device touchscreen accessible without any PIN on \"%1\".").arg(name),
                 Qt::PlainText, tr("Remove PIN"), false, QMessageBox::Ok))
        return;
    Ost::AbstractRequest *request =
        device->submitDeviceInfoRequest(Ost::ScreenLockRecord::build(Ost::ScreenLockRecord::RemovePin), 255);
    connect(request, &Ost::AbstractRequest::failed, this, [this, name](Reason reason) {
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this,
                                         tr("Remove PIN Protection failed on \"%1\"").arg(name),
                                         tr("Failed to unset the PIN on \"%1\":\n%2")
                                             .arg(name, Ost::AbstractRequest::failureReasonText(reason)),
                                         QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
    });
}

// Takes the device itself, not a table entry, as the signal delivers it. A missing device or
// syncer ends the call without a message. The question about unsaved changes comes before the
// recall, since switching discards them.
void KyrManagerWindow::recallPreset(Ost::Device *device, Ost::PresetInfoList::Index presetIndex)
{
    if (!device)
        return;
    qDebug().noquote() << "Recalling preset" << presetIndex << "on" << device->toString() << "...";
    Ost::PresetListSyncer *syncer = device->presetListSyncer();
    if (!syncer)
        return;
    // The order of the two tests matters: the box appears only when there are unsaved changes, and
    // a recall with none goes ahead without a question.
    if (syncer->isDirty() &&
        !confirmDiscardingChanges(
            this,
            tr("Switching Preset will irrevocably discard the unsaved changes made to the current preset."),
            tr("Switch Preset and Discard Changes")))
        return;
    bindRecallReport(this, syncer->recallPreset(presetIndex, 0), device->name());
}

void KyrManagerWindow::returnToEncoderSetting(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    // The syncer is taken from the entry, not from the device as in recallPreset, and must be of
    // the user-base class, which offers the return to the encoder setting. The cast accepts null,
    // so a missing entry, a missing syncer and another kind of syncer all end in the quiet return
    // below.
    auto *syncer = qobject_cast<Ost::PresetListSyncerUserBase *>(entry ? entry->presetListSyncer() : nullptr);
    if (!device || !syncer)
        return;
    qDebug().noquote() << "Returning" << syncer->toString() << "to encoder setting...";
    if (syncer->isDirty() &&
        !confirmDiscardingChanges(
            this, tr("Returning to encoder setting discards all changes made to the current preset."),
            tr("Return to Encoder and Discard Changes")))
        return;
    bindRecallReport(this, syncer->returnToEncoderSetting(), device->name());
}

// Called after the failure has happened, so it shows the box directly instead of connecting to the
// request. The request may be null or not tied to a device; the name is then empty and the text
// shows empty quotes.
void KyrManagerWindow::showInputSwitchFailure(Ost::AbstractRequest *request, Reason reason)
{
    auto *deviceRequest = qobject_cast<Ost::DeviceRequest *>(request);
    const QString name =
        deviceRequest && deviceRequest->device() ? deviceRequest->device()->name() : QString();
    const FailureTexts texts{
        {QMessageBox::Warning, tr("Input Switch Failed"),
         tr("\"%1\" rejected our request to switch the input. (Error %2)")},
        {QMessageBox::Warning, tr("Input Switch Failed"),
         tr("We couldn't get an answer from \"%1\" to our request to switch the input.")},
        {QMessageBox::Critical, tr("Input Switch Failed"),
         tr("The input switch on \"%1\" failed (technical reason #%2).")}};
    const BoxText &box = textFor(texts, reason);
    // The error code is read only from an existing request, because errorCodeNumber dereferences
    // its argument. Without one, %2 of a rejection is left empty.
    OstGui::userDialogs().messageBox(
        box.icon, this, box.title,
        filledText(box, reason, name, request ? errorCodeNumber(request) : QString()), QMessageBox::Ok,
        QMessageBox::NoButton, Qt::PlainText);
}

// Picks the best available route. An entry with a sync manager is resynced; one without it but
// with a serial port is queried again on that port; an entry with neither leaves only a log line.
// The sync manager wins when both are present.
void KyrManagerWindow::refreshDevice(const ManagerDeviceEntry *entry)
{
    if (!entry)
        return;
    if (Tav::AbstractSyncManager *sync = entry->syncManager()) {
        sync->resyncCategories(true);
    } else if (!entry->serialPortInfo().isEmpty()) {
        m_deviceManager->queryDeviceOnPort(entry->serialPortInfo());
    } else {
        qWarning() << "refreshDevice is not implemented for this type";
    }
}

void KyrManagerWindow::switchToFirmwareUpdateMode(const ManagerDeviceEntry *entry)
{
    // Works from the port alone and doesn't need a device object, so it can also be used on a row
    // whose device hasn't been recognised. An empty port is treated as offline.
    const QString location = entry ? entry->serialPortInfo() : QString();
    if (location.isEmpty()) {
        qWarning() << "switch to fwu: Device is offline.";
        return;
    }
    const Ost::ConnectionInfo port = Ost::ConnectionInfo::fromPortLocation(location);
    qDebug() << "Triggering FWU on" << port.portName();
    // Sent as it is: nothing waits for an answer.
    Ost::V2DeviceCommandFactory factory(1, port, 0);
    m_deviceManager->slipDataExchanger()->queueCmd(factory.switchToFirmwareUpdate(false));
}

// Lets the user pick a file and hands it to one of two update routes. A file name is remembered
// only after its route has returned true, and each route has its own settings key, so the two
// pickers don't overwrite each other's last path.
void KyrManagerWindow::updateFirmwareFromFile(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString location = entry->serialPortInfo();
    auto *direct = qobject_cast<Ost::DirectlyConnectedDevice *>(device);
    // An empty port leaves only the secure route. With a port, the secure route is taken when the
    // device is directly connected and its data passes the gate; any other device with a port goes
    // through the serial drive below. The test of direct guards against nothing worse than a wrong
    // class: deviceData is read from device itself.
    const bool secure = location.isEmpty() || (direct && Tav::fwGate_0_128_0_100(device->deviceData()));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QSettings settings;
    if (secure) {
        const QString path = OstGui::userDialogs().openFileName(
            this, tr("Choose Firmware..."), settings.value(QStringLiteral("sfwuFnam"), desktop).toString(),
            tr("Secure Firmware Update (*.sfwu)"));
        // An empty path means the picker was cancelled, and the upload isn't started. A cancelled
        // or unsuccessful upload keeps the stored path, so the next picker opens where it did
        // before.
        if (!path.isEmpty() &&
            m_firmwareHelper->uploadFirmware(device, path, Ost::FirmwareVersionNumber(-1, -1, -1, -1)))
            OstGui::storeSetting(QStringLiteral("sfwuFnam"), path);
        return;
    }
    const QString path = OstGui::userDialogs().openFileName(
        this, tr("USB Firmware Update"), settings.value(QStringLiteral("firmwareFnam"), desktop).toString(),
        tr("Firmware (*.bin);;Secure Firmware Update (*.sfwu)"));
    // This route needs the port as well as the file, which is why it is reached only with a
    // non-empty location. It accepts both file types offered in the picker.
    if (!path.isEmpty() && m_firmwareHelper->updateThroughSerialDrive(location, path))
        OstGui::storeSetting(QStringLiteral("firmwareFnam"), path);
}

// Turns a sync failure code into a title and a text. Some texts quote the reason, others the
// device name, so a null device is tolerated and merely leaves the name empty.
void KyrManagerWindow::onSyncFailed(Ost::Device *device, Tav::SyncFail code, Reason reason)
{
    const QString reasonText = Ost::AbstractRequest::failureReasonText(reason);
    const QString name = device ? device->name() : QString();
    QString title;
    QString text;
    switch (code) {
    case Tav::SyncFail::SelectInput:
        title = tr("Failed Selecting Input");
        text = tr("An error occurred when trying to select input: %1").arg(reasonText);
        break;
    case Tav::SyncFail::SetName:
        title = tr("Failed Setting Name");
        text = tr("An error occurred when trying to set name: %1").arg(reasonText);
        break;
    case Tav::SyncFail::SendMasterGain:
        title = tr("Failed Sending Master Gain");
        text = tr("An error occurred when trying to send Master Gain: %1").arg(reasonText);
        break;
    case Tav::SyncFail::UploadUserPreset:
        title = tr("Failed Uploading User Preset");
        text = tr("The preset could not be uploaded to %1.").arg(name);
        break;
    case Tav::SyncFail::UploadImportedPreset:
        title = tr("Failed Uploading Imported Preset");
        text = tr("The preset could not be uploaded to %1.").arg(name);
        break;
    // Shares its title with UploadImportedPreset because fetching the base preset is reported as
    // part of that same upload; only the text tells the two apart.
    case Tav::SyncFail::ObtainBasePreset:
        title = tr("Failed Uploading Imported Preset");
        text = tr("The base preset could not be obtained from \"%1\".").arg(name);
        break;
    case Tav::SyncFail::RecallPreset:
        title = tr("Failed Recalling Preset");
        text = tr("An error occurred when trying to recall preset: %1").arg(reasonText);
        break;
    case Tav::SyncFail::RecallNewPreset:
        title = tr("Failed Recalling New Preset");
        text = tr("An error occurred when trying to recall the new preset: %1").arg(reasonText);
        break;
    // Codes without a case show no box at all. A new SyncFail value stays unreported until it gets
    // a case here.
    default:
        return;
    }
    // Has no parent, unlike the other boxes of these actions, so it isn't tied to the manager
    // window.
    OstGui::userDialogs().messageBox(QMessageBox::Critical, nullptr, title, text, QMessageBox::Ok,
                                     QMessageBox::NoButton, Qt::PlainText);
}

// A click does something only on a row whose sync may be retried or taken over; in other states it
// returns at once. Both the state and the sync manager are read from the clicked index through
// model roles.
void KyrManagerWindow::onDeviceTableClicked(const QModelIndex &index)
{
    const auto available =
        index.data(DeviceOverviewModel::SyncAvailableRole).value<DeviceOverviewModel::SyncAvailable>();
    if (available != DeviceOverviewModel::SyncAvailable::MayRetry &&
        available != DeviceOverviewModel::SyncAvailable::MayTakeOver)
        return;
    auto *sync = index.data(DeviceOverviewModel::SyncManagerRole).value<Tav::AbstractSyncManager *>();
    if (!sync)
        return;
    // A retry starts without a question. Taking over a connection is confirmed first, and
    // declining leaves things as they are. Thanks to the early return above, the else branch can
    // only mean MayTakeOver; another state let through there would end up here as a take-over.
    if (available == DeviceOverviewModel::SyncAvailable::MayRetry)
        sync->resyncCategories(false);
    else if (askTakeOverConnection(sync->device(), this))
        sync->takeOverConnection();
}
