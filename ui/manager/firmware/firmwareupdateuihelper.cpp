/*
 * Chooses the way firmware takes to a device and asks the user whatever has to be settled first. A
 * guided update starts from the device: it checks that updating is supported, fetches the
 * repository's file and then either hands the image to the drive dialog or uploads it over the
 * network. The upload path identifies the file, matches its family against the one the device
 * expects and only then opens the upload dialog. The firmware prompt wraps a guided update between
 * two runs of the caller's check, and the batch operations pass the device table on to dialogs of
 * their own.
 */
#include "ui/manager/firmware/firmwareupdateuihelper.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/preset/firmwareversionnumber.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/firmware/batchfwdialogs.h"
#include "ui/manager/firmware/firmwareupdatedialog.h"
#include "ui/manager/firmware/serialdrivefwudialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using Ost::FirmwareUploader;
using Ost::FirmwareVersionNumber;

// An unknown version has -1 in its parts, and one negative part is enough to make the version
// unusable for comparison.
bool isValidVersion(const FirmwareVersionNumber &v)
{
    return v.major >= 0 && v.minor >= 0 && v.patch >= 0 && v.build >= 0;
}

bool hasSerialPort(const Ost::Device *device)
{
    return device->connectionInfo().hasSerialPort();
}

} // namespace

FirmwareFamily expectedFirmwareFamily(const Ost::DeviceData &deviceData, bool serialPort)
{
    const FirmwareVersionNumber firmware = deviceData.firmwareVersion();
    switch (deviceData.deviceTypeId()) {
    case 154:
    case 1025:
        return FirmwareUploader::CMD;
    case 176:
        return firmware < FirmwareVersionNumber(0, 103, 0, 0) ? FirmwareUploader::CMD : FirmwareUploader::CME;
    case 257:
        return FirmwareUploader::QIB;
    case 273:
        return firmware < FirmwareVersionNumber(0, 3, 0, 0) ? FirmwareUploader::CMD : FirmwareUploader::CME;
    default:
        return serialPort ? FirmwareUploader::ZEK : FirmwareUploader::KYR;
    }
}

// The exception works in one direction only: a CMD file passes where CME is expected, but a CME
// file is refused for a device that still expects CMD.
bool firmwareFamilySuits(int fileFamily, int expectedFamily)
{
    return fileFamily == expectedFamily ||
           (expectedFamily == FirmwareUploader::CME && fileFamily == FirmwareUploader::CMD);
}

FirmwareUpdateUIHelper::FirmwareUpdateUIHelper(Tav::FirmwareRepositoryUniversal *repository,
                                               Tav::DeviceManager *deviceManager,
                                               DeviceOverviewModel *deviceOverview, bool acceptQibFirmware,
                                               QWidget *parent)
    : QObject(parent), m_parent(parent), m_repository(repository), m_deviceManager(deviceManager),
      m_deviceOverview(deviceOverview), m_acceptQibFirmware(acceptQibFirmware)
{
}

FirmwareUpdateUIHelper::~FirmwareUpdateUIHelper() = default;

bool FirmwareUpdateUIHelper::supportsAutomaticUpdate(const Ost::DeviceData &deviceData, bool serialPort)
{
    return expectedFirmwareFamily(deviceData, serialPort) != FirmwareUploader::KYR ||
           deviceData.firmwareVersion() >= FirmwareVersionNumber(1, 0, 2, 0);
}

bool FirmwareUpdateUIHelper::updatesThroughDrive(const Ost::DeviceData &deviceData, bool serialPort)
{
    const int type = deviceData.deviceTypeId();
    return serialPort && type != 154 && type != 176 &&
           deviceData.firmwareVersion() < FirmwareVersionNumber(0, 128, 0, 100);
}

void FirmwareUpdateUIHelper::critical(const QString &title, const QString &text)
{
    // Names and paths in these texts are shown as they stand.
    OstGui::userDialogs().messageBox(QMessageBox::Critical, m_parent, title, text, QMessageBox::Ok,
                                     QMessageBox::NoButton, Qt::PlainText);
}

// Returns an uploader that has already read the file, ready for a dialog to start. It has two
// owners in a sense: the helper is its QObject parent, while the returned pointer normally deletes
// it earlier, which also takes it off the parent's list of children.
std::unique_ptr<Ost::FirmwareUploader> FirmwareUpdateUIHelper::identifyFirmwareFile(const QString &path)
{
    auto uploader = std::make_unique<FirmwareUploader>(QStringLiteral("tftp_tmp"), m_repository, this);
    uploader->setTimeout(m_uploadTimeoutMs);
    uploader->identifyFirmware(path);
    const int family = uploader->family();
    // QIB counts as identified only when the helper was created to accept it; otherwise such a
    // file gets the same refusal as an unknown one.
    if (family == FirmwareUploader::KYR || family == FirmwareUploader::ZEK ||
        family == FirmwareUploader::CMD || family == FirmwareUploader::CME ||
        (family == FirmwareUploader::QIB && m_acceptQibFirmware))
        return uploader;
    const QString app = QCoreApplication::applicationName();
    critical(tr("Not a %1 firmware").arg(app),
             tr("The selected file could not be identified as a %1 firmware update.").arg(app));
    return nullptr;
}

// Takes a plain QObject so that callers can pass whatever they have selected; null and devices
// that are not directly connected fail the cast and get the refusal box. Each early return has
// shown its own message, so a caller need not report the failure again.
bool FirmwareUpdateUIHelper::guidedFirmwareUpdate(QObject *object)
{
    auto *device = qobject_cast<Ost::DirectlyConnectedDevice *>(object);
    if (!device) {
        critical(tr("Firmwareupdate unsupported"),
                 tr("This software is not able to update the firmware on this device."));
        return false;
    }
    const Ost::DeviceData data = device->deviceData();
    const bool serial = hasSerialPort(device);
    if (!supportsAutomaticUpdate(data, serial)) {
        critical(tr("Automatic Update Not Supported"),
                 tr("The current firmware on \"%1\" does not support automatic updating. Please contact your "
                    "technical support on what to do.")
                     .arg(device->name()));
        return false;
    }
    const QString path = m_repository->firmwareFilePath(data);
    qDebug().noquote() << "Got FW file for:" << Qt::hex << Qt::showbase << "vid" << int(data.vendorId())
                       << "dti" << int(data.deviceTypeId()) << "variant" << int(data.variantId()) << "  -->  "
                       << path;
    if (path.isEmpty()) {
        critical(tr("Failed Initializing Automatic Update"),
                 tr("The proper firmware file for this device could not be identified."));
        return false;
    }
    // This has to be decided before the upload, which would otherwise be tried on devices that
    // need the drive. The drive path receives no version, so no downgrade or reinstall question is
    // asked here.
    if (updatesThroughDrive(data, serial))
        return updateThroughSerialDrive(device->connectionInfo().portLocation(), path);
    return uploadFirmware(device, path, m_repository->latestFirmwareVersion(data));
}

bool FirmwareUpdateUIHelper::uploadFirmware(Ost::Device *object, const QString &path,
                                            const Ost::FirmwareVersionNumber &version)
{
    // Only devices the program reaches itself take firmware; a demo device has no port to send it through.
    auto *device = qobject_cast<Ost::DirectlyConnectedDevice *>(object);
    if (!device) {
        critical(tr("Firmwareupdate unsupported"),
                 tr("This software is not able to update the firmware on this device."));
        return false;
    }
    std::unique_ptr<FirmwareUploader> uploader = identifyFirmwareFile(path);
    if (!uploader)
        return false;
    // Checked before any dialog opens, since a file can be a valid firmware and still belong to
    // another kind of device.
    if (!firmwareFamilySuits(uploader->family(),
                             expectedFirmwareFamily(device->deviceData(), hasSerialPort(device)))) {
        critical(tr("Firmware incompatible with device"),
                 tr("The selected firmware is not compatible with the device."));
        return false;
    }
    // Declared after the uploader and therefore destroyed before it, which the dialog relies on
    // because it keeps a bare pointer to the uploader.
    FirmwareUpdateDialog dialog(uploader.get(), device, m_parent);
    // Without a known version there is nothing to compare: the question is skipped and the dialog
    // keeps its neutral wording.
    if (isValidVersion(version)) {
        const FirmwareVersionNumber current = device->firmwareVersion();
        if (version <= current) {
            const bool same = version == current;
            const QString action = same ? tr("Reinstall") : tr("Downgrade");
            QMessageBox box(
                QMessageBox::Warning, tr("Firmware %1").arg(action),
                tr("<p>The firmware version %1 delivered with this software seems to be %2 the one "
                   "installed on the device.</p><p>Are you sure you want to upload it?</p>")
                    .arg(version.toDisplayString(), same ? tr("the same as") : tr("older than")),
                QMessageBox::Yes | QMessageBox::No, m_parent);
            box.setTextFormat(Qt::RichText);
            box.setDefaultButton(QMessageBox::No);
            box.button(QMessageBox::No)->setText(tr("No, Forget It!"));
            box.button(QMessageBox::Yes)->setText(tr("Yes, Please %1").arg(action));
            OstGui::userDialogs().exec(&box);
            // Anything but an explicit Yes, Escape included, ends here before the upload dialog
            // has been shown.
            if (box.clickedButton() != box.button(QMessageBox::Yes))
                return false;
        }
        dialog.setTargetVersion(version);
    }
    // The status starts out as success: only a finish after the start counts.
    bool succeeded = false;
    connect(
        uploader.get(), &FirmwareUploader::finished, &dialog,
        [&succeeded](FirmwareUploader::Status status) { succeeded = status == FirmwareUploader::Succeeded; });
    OstGui::userDialogs().exec(&dialog);
    return succeeded;
}

bool FirmwareUpdateUIHelper::updateThroughSerialDrive(const QString &portLocation, const QString &path)
{
    // The directory and the image extracted into it are deleted when this object goes out of
    // scope, so it has to live until the drive dialog has returned.
    QTemporaryDir temp;
    QString image = path;
    // One rule by what the file is: a secure update file gives up its image; a file named so that is not one
    // is refused; anything else is taken as an image, whose header sum the drive dialog checks.
    if (FirmwareUploader::identifyFile(path) == FirmwareUploader::Fwu) {
        if (!temp.isValid()) {
            critical(tr("Failed Preparing Firmware Update"),
                     tr("Ouch! I failed to prepare the update. Details: A temporary directory could not be "
                        "created"));
            return false;
        }
        image = QDir(temp.path()).filePath(QStringLiteral("firmware.bin"));
        qDebug() << "dropping FW to" << image;
        if (!FirmwareUploader::copyWithoutHeader(path, image)) {
            critical(
                tr("Failed Preparing Firmware Update"),
                tr("Ouch! I failed to prepare the update. Details: The firmware couldn't be extracted from "
                   "\"%1\"")
                    .arg(path));
            return false;
        }
    } else if (QFileInfo(path).suffix().compare(QLatin1String("sfwu"), Qt::CaseInsensitive) == 0) {
        // Reached only when the content was not recognised as a secure update, so the name
        // contradicts the content. The comparison ignores case, which catches ".SFWU" too.
        critical(tr("Failed Identifying SFWU"),
                 tr("The file \"%1\" could not be identified as a Secure Firmware Update.").arg(path));
        return false;
    }
    SerialDriveFwuDialog dialog(m_parent);
    return dialog.run(image, portLocation, m_deviceManager);
}

// Returns true at once, without a prompt, when the check already passes. Otherwise the answer
// decides: Ignore goes on with the old firmware, OK runs the guided update, and Cancel or Escape
// gives false.
bool FirmwareUpdateUIHelper::ensureFirmware(QObject *device, const FirmwareCheck &check, const QString &text,
                                            bool offerIgnore)
{
    if (!check(device)) {
        // A device the program does not reach itself (a demo device) takes no firmware from it, and the
        // update would only say so: the box tells it first, with the way on when there is one.
        QString shown = text;
        if (!qobject_cast<Ost::DirectlyConnectedDevice *>(device)) {
            shown +=
                QStringLiteral("\n\n") + tr("This software cannot update the firmware of this device (a demo "
                                            "device, for one).");
            if (offerIgnore)
                shown += QLatin1Char(' ') +
                         tr("Choose \"Ignore (FOR TESTING ONLY)\" to go on with the firmware it has.");
        }
        QMessageBox box(QMessageBox::Information, tr("Firmware Update Needed"), shown,
                        QMessageBox::Ok | QMessageBox::Cancel, m_parent);
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Ok)->setText(tr("Update Firmware Now"));
        if (offerIgnore) {
            box.addButton(QMessageBox::Ignore);
            box.button(QMessageBox::Ignore)->setText(tr("Ignore (FOR TESTING ONLY)"));
        }
        OstGui::userDialogs().exec(&box);
        const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
        auto *asDevice = qobject_cast<Ost::Device *>(device);
        const QString logText = asDevice ? asDevice->toString() : QString();
        if (clicked == QMessageBox::Ignore) {
            qWarning().noquote() << "Purposely ignoring FW update on" << logText;
            return true;
        }
        if (clicked != QMessageBox::Ok || !guidedFirmwareUpdate(device))
            return false;
        // A successful update is not enough by itself: the repository's newest file may still fall
        // short of what the caller needs, so the same check decides again.
        if (!check(device)) {
            qCritical().noquote() << "FW not good despite update on" << logText;
            return false;
        }
    }
    return true;
}

void FirmwareUpdateUIHelper::updateFirmwareOnMultipleDevices()
{
    BatchFwUpdateDialog dialog(m_deviceOverview, m_repository, m_parent);
    OstGui::userDialogs().exec(&dialog);
}

// The file is identified once, before the batch dialog opens, so a wrong choice is refused before
// any device is involved.
void FirmwareUpdateUIHelper::uploadCustomFirmwareOnMultipleDevices()
{
    QSettings settings;
    const QString path = OstGui::userDialogs().openFileName(
        m_parent, tr("Choose Firmware..."), settings.value(QStringLiteral("sfwuFnam")).toString(),
        tr("Secure Firmware Update (*.sfwu)"));
    if (path.isEmpty())
        return;
    std::unique_ptr<Ost::FirmwareUploader> uploader = identifyFirmwareFile(path);
    if (!uploader)
        return;
    // Stored only after the file was identified; a cancelled choice or a refused file leaves the
    // remembered path as it was.
    OstGui::storeSetting(QStringLiteral("sfwuFnam"), path);
    // The release ends this function's ownership, so the uploader is not deleted here when the
    // function returns.
    BatchFwUploadDialog dialog(m_deviceOverview, m_repository, uploader.release(), m_parent);
    OstGui::userDialogs().exec(&dialog);
}
