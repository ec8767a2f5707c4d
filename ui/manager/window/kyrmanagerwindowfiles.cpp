// The manager window's definition-database uploads, the Designer project and preset uploads, and the files
// it is asked to open.

#include "ui/manager/window/kyrmanagerwindow.h"

#include "core/device/devices/device.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/exception.h"
#include "logic/demo/demodevicecontroller.h"
#include "logic/designer/designerprojectfile.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/xoverpresetmimedata.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "ui/designer/kyrdeveloperwindow.h"
#include "ui/designer/presetmanager.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/table/managerdeviceentry.h"
#include "ui/manager/upload/projectdeviceuploader.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The lower-case form goes into the file filter and the log line; dddName() upper-cases it for
// text shown to the user.
const QString dddSuffix = QStringLiteral("ddd");
// Only quoted in the message for a file that is too new. The refusal itself rests on the state
// DbManager reports, not on a comparison with this number.
constexpr int dddReadableVersion = 8;
// Selects uploadProjectAmp2() instead of uploadProject(), relaxes the vendor and model match in
// dddFit(), and rules out a demo device.
constexpr int amp2DeviceType = 176;
// A device reporting this type matches a definition of any type that passes supportsHwFeatures(),
// not just its own.
constexpr int genericDeviceType = 135;
// Tolerated on a device, where it loosens the match in dddFit(), but a definition file carrying it
// is refused by openDdd().
constexpr quint16 noModelId = 0xFFFF;

QString dddName()
{
    return dddSuffix.toUpper();
}

QString dddFilter()
{
    return QCoreApplication::translate("KyrManagerWindow", "Device Definition Data (*.%1)").arg(dddSuffix);
}

// Starts on the desktop until openDdd() has stored a path under the same key.
QString lastDddPath()
{
    return QSettings()
        .value(QStringLiteral("dddUploadFnam"),
               QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
        .toString();
}

// Pads to 32 binary digits so that bit positions can be compared between reports: 0x100 becomes 23
// zeros, a one and eight zeros.
QString binaryFeatures(quint32 features)
{
    return QStringLiteral("%1").arg(features, 32, 2, QLatin1Char('0'));
}

} // namespace

// Judges model match and hardware features separately, so uploadDdd() can name each reason. An
// upload needs both: compatible set and no missing features.
KyrManagerWindow::DddFit KyrManagerWindow::dddFit(const Ost::DeviceModelKey &ddd, quint32 requiredFeatures,
                                                  const Ost::DeviceModelKey &device, quint32 deviceFeatures)
{
    // The generic type is only a wildcard on the device side. A definition of the generic type
    // gets no such leeway and needs a device of that same type.
    const bool typeMatch =
        device.deviceTypeId == ddd.deviceTypeId ||
        (device.deviceTypeId == genericDeviceType && Tav::supportsHwFeatures(ddd.deviceTypeId));
    const bool noModel = device.firstModelId() == noModelId;
    // The casts look at the low byte only, so a vendor id of -1 counts as 255.
    const bool unassignedVendor = noModel && (quint8(device.vendorId) == 255 || quint8(device.vendorId) == 1);
    DddFit fit;
    // Keeps the bits that are required but absent: required 0x101 against a device with 0x001
    // leaves 0x100. Extra features on the device never count against it.
    fit.missingFeatures = requiredFeatures & ~deviceFeatures;
    // The type must match in every case; after that one of four grounds is enough: equal keys,
    // same vendor with no model set, the amp2 type, or no model together with vendor 255 or 1. A
    // device with vendor 1 and no model therefore accepts another vendor's definition, while one
    // with vendor 1 and a model set needs an equal key unless it is amp2.
    fit.compatible =
        typeMatch && (ddd == device || (quint8(ddd.vendorId) == quint8(device.vendorId) && noModel) ||
                      device.deviceTypeId == amp2DeviceType || unassignedVendor);
    return fit;
}

// Returns null for every file that must not be used. Except for an empty path, the user has
// already been told why, so callers simply return without a message of their own.
std::unique_ptr<Tav::DbManager> KyrManagerWindow::openDdd(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Stored before the checks, so the next file dialog starts at this path even if the file is
    // refused.
    OstGui::storeSetting(QStringLiteral("dddUploadFnam"), path);
    std::unique_ptr<Tav::DbManager> ddd = Tav::DbManager::openReadOnly(&m_repository, path);
    const int state = ddd->fileState();
    const QString name = dddName();
    // The caller picks the format because it decides about escaping: rich text needs
    // toHtmlEscaped() on inserted names, while plain text shows a path as it is.
    auto refuse = [this](const QString &title, const QString &text, Qt::TextFormat format) {
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this, title, text, QMessageBox::Ok,
                                         QMessageBox::NoButton, format);
    };
    // Tested ahead of the general failure below, which would also catch this state but could not
    // tell the user to update the software.
    if (state == Tav::DbManager::NewerVersion) {
        refuse(tr("%1 Not Readable").arg(name),
               tr("<p>The selected %6 cannot be read by this software version:</p><ul><li>%6 version of "
                  "\"%1\": %2</li><li>%6 version supported by this software: %3</li></ul><p>Please update %4 "
                  "%5 in order to be able to open the %6.</p>")
                   .arg(QFileInfo(path).fileName().toHtmlEscaped())
                   .arg(ddd->fileVersion())
                   .arg(dddReadableVersion)
                   .arg(QCoreApplication::organizationName().toHtmlEscaped(),
                        QCoreApplication::applicationName().toHtmlEscaped(), name),
               Qt::RichText);
        return {};
    }
    // Signature and project settings are looked at only once the file state is Okay.
    if (state != Tav::DbManager::Okay) {
        refuse(tr("%1 Not Readable").arg(name),
               ddd->refusal().isEmpty() ? tr("Sorry, but I cannot read the selected %1.").arg(name)
                                        : tr("Sorry, but I cannot read the selected %1 \"%2\": it %3.")
                                              .arg(name, path, ddd->refusal()),
               Qt::PlainText);
        qWarning().noquote() << "Tried to open invalid DDD, fnam=" << path << ", fileState" << state;
        return {};
    }
    if (!ddd->isSignatureValid()) {
        refuse(tr("%1 Corrupt").arg(name),
               tr("The signature of the %1 file could not be verified.").arg(name), Qt::PlainText);
        qWarning().noquote() << "Blocked upload: corrupt signature in" << path;
        return {};
    }
    // Without a model id the definition could not be matched meaningfully against a device.
    if (ddd->projectSettings()->modelId() == noModelId) {
        refuse(tr("DDD Corrupt"), tr("The DDD file is not assigned to a valid model id."), Qt::PlainText);
        qWarning().noquote() << "Blocked upload: corrupt model id in" << path;
        return {};
    }
    return ddd;
}

// Runs from file choice through openDdd() and dddFit() to either an upload or a dialog listing the
// reasons against it. Nothing is sent to the device before both the fit and the firmware check
// have passed.
void KyrManagerWindow::uploadDdd(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    const QString name = dddName();
    const QString path = OstGui::userDialogs().openFileName(
        this, tr("Upload %1 to \"%2\"").arg(name, device->name()), lastDddPath(), dddFilter());
    if (path.isEmpty())
        return;
    std::unique_ptr<Tav::DbManager> ddd = openDdd(path);
    if (!ddd)
        return;

    Tav::ProjectSettings *settings = ddd->projectSettings();
    const Ost::DeviceModelKey dddKey = Tav::modelKeyFromProject(settings);
    const Ost::DeviceModelKey deviceKey = Ost::DeviceModelKey::fromDevice(device);
    const DddFit fit = dddFit(dddKey, quint32(settings->requiredHwFeatures()), deviceKey,
                              Tav::deviceHardwareFeatures(device));
    if (fit.compatible && fit.missingFeatures == 0) {
        const QString text =
            tr("Before uploading a %2 to \"%1\", the firmware on the device needs to be updated.")
                .arg(device->name(), name);
        // The cast yields null for an object that is not an Ost::Device, and the check then fails
        // instead of reading device data.
        const auto check = [](QObject *object) {
            auto *checked = qobject_cast<Ost::Device *>(object);
            return checked && !Tav::ProjectDeviceUploader::needsFirmwareUpdate(checked->deviceData());
        };
        // On false the upload is dropped, and ddd deletes the opened database on return.
        if (!m_firmwareHelper->ensureFirmware(device, check, text, false))
            return;
        // Moves ownership from the unique pointer to a shared one, as the uploaders take the
        // database that way. From here on ddd is null and must not be used.
        std::shared_ptr<Tav::AbstractPresetDb> shared(ddd.release());
        if (device->deviceTypeId() == amp2DeviceType)
            Tav::ProjectDeviceUploader::uploadProjectAmp2(shared, device, this);
        else
            Tav::ProjectDeviceUploader::uploadProject(shared, device, m_vendors, false, this);
        return;
    }

    // Reached only when the model or the features do not fit; the texts are gathered once for both
    // the dialog and the log.
    const QString deviceText = Ost::DeviceModelKey::describeDevice(device);
    const QString deviceModel = device->deviceDataExtensions().nameAt(0);
    const QString dddModel = settings->modelName();
    QStringList reasons;
    // Both reasons can appear together. Names are escaped because the list is shown as rich text,
    // and the pre tags keep the two model lines aligned.
    if (!fit.compatible) {
        reasons << QStringLiteral("<pre>Device Model: %1 (%2)</pre>")
                       .arg(deviceText.toHtmlEscaped(), deviceModel.toHtmlEscaped())
                << QStringLiteral("<pre>%3 Model:    %1 (%2)</pre>")
                       .arg(dddKey.toString().toHtmlEscaped(), dddModel.toHtmlEscaped(), name);
    }
    if (fit.missingFeatures != 0) {
        // The DSP text applies only if this is the sole missing bit. With 0x300 missing, the
        // generic text with the full bit pattern is used instead.
        if (Tav::supportsHwFeatures(device->deviceTypeId()) && fit.missingFeatures == 0x100)
            reasons << tr("%1 requires DSP version 4").arg(name);
        else
            reasons << tr("Device lacks required hardware features. (%1)")
                           .arg(binaryFeatures(fit.missingFeatures));
    }
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, this, tr("%1 incompatible with \"%2\"").arg(name, device->name()),
        tr("\n\t\t\t\t\t  <p>The selected DDD is not compatible with \"%1\":</p>\n\t\t\t\t\t  ")
                .arg(device->name().toHtmlEscaped()) +
            OstGui::htmlBulletList(reasons),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::RichText);
    qWarning().noquote() << QStringLiteral(
                                "Blocking incompatible upload: dev = %1 (%2), %6 = %3 (%4), missing "
                                "features: 0b%5")
                                .arg(deviceText, deviceModel, dddKey.toString(), dddModel,
                                     binaryFeatures(fit.missingFeatures), dddSuffix);
}

void KyrManagerWindow::createDemoDeviceFromDdd()
{
    const QString name = dddName();
    const QString path = OstGui::userDialogs().openFileName(this, tr("Create Demo Device from %1").arg(name),
                                                            lastDddPath(), dddFilter());
    // A cancelled dialog needs no check here, since openDdd() returns null for an empty path
    // without showing anything.
    std::unique_ptr<Tav::DbManager> ddd = openDdd(path);
    if (!ddd)
        return;
    if (ddd->projectSettings()->value(QStringLiteral("device_type_id")).toInt() == amp2DeviceType) {
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("%1 Unsupported").arg(name),
                                         tr("Cannot create Demo Device from this type of %1.").arg(name),
                                         QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        return;
    }
    try {
        // Passes a plain pointer; ownership stays with ddd, which deletes the database when this
        // method returns.
        m_demoController->createDemoDevice(ddd.get());
    } catch (const Ost::Exception &e) {
        qWarning().noquote() << "Failed to inject user-provided DDD:" << e.what();
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("Error Creating Demo Device"),
                                         tr("Failed to create a demo device from \"%1\".").arg(path),
                                         QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    }
}

void KyrManagerWindow::uploadDesignerProject(const ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device)
        return;
    if (Tav::ProjectDeviceUploader::needsFirmwareUpdate(device->deviceData())) {
        // Built by hand because two standard buttons get their own captions; their roles are still
        // recognised by the standard button codes below.
        QMessageBox box(
            QMessageBox::Information, tr("Firmware Update Recommended"),
            tr("The current firmware on \"%1\" doesn't support all features needed by our software. "
               "This means that uploading the project without firmware update may lead to "
               "malfunction. Therefore, we strongly recommend updating the firmware first.")
                .arg(device->name()),
            QMessageBox::Ok | QMessageBox::Ignore | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Ok)->setText(tr("Update Firmware Now (Recommended)"));
        box.button(QMessageBox::Ignore)->setText(tr("Skip the update - I know what I'm doing!"));
        OstGui::userDialogs().exec(&box);
        const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
        // Ok continues only after a successful guided update, Ignore continues with the old
        // firmware, and any other answer abandons the upload.
        if (clicked == QMessageBox::Ok) {
            if (!m_firmwareHelper->guidedFirmwareUpdate(device))
                return;
        } else if (clicked != QMessageBox::Ignore) {
            return;
        }
    }
    // The upload waits for the working preset to be saved, and the device may be deleted by then.
    // The guarded pointer turns null in that case and the callback does nothing.
    QPointer<Ost::Device> target = device;
    m_presetManager->afterWorkingPresetSaved([this, target] {
        if (!target)
            return;
        if (target->deviceTypeId() == amp2DeviceType)
            Tav::ProjectDeviceUploader::uploadProjectAmp2(m_database, target, this);
        else
            Tav::ProjectDeviceUploader::uploadProject(m_database, target, m_vendors, true, this);
    });
}

void KyrManagerWindow::uploadPresetSelection(const ManagerDeviceEntry *entry,
                                             const Tav::XoverPresetMimeData *data)
{
    Ost::Device *device = entry ? entry->device() : nullptr;
    if (!device || !data)
        return;
    Tav::ProjectDeviceUploader::uploadPresets(data->database(), data->rows(), device, this);
}

void KyrManagerWindow::openFile(const QString &path)
{
    // The file name alone decides. m_designerWindow is read after showDesigner(), and the file is
    // opened only if it holds a KyrDeveloperWindow.
    if (Tav::isDesignerProjectFileName(path)) {
        showDesigner();
        if (auto *designer = qobject_cast<KyrDeveloperWindow *>(m_designerWindow.data()))
            designer->openProjectFile(path);
        return;
    }
    // Brings the window forward first so the error does not appear behind other windows. For
    // "report.pdf" the text names "PDF-files".
    OstGui::showAndActivate(this);
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, this, tr("Unknown Filetype"),
        tr("%1-files cannot be opened by this application.").arg(QFileInfo(path).suffix().toUpper()),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
}

void KyrManagerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The size test must come first, because first() may not be called on an empty list. Only a
    // single local project file that is not a folder is accepted.
    if (urls.size() == 1 && urls.first().isLocalFile() && !QFileInfo(urls.first().toLocalFile()).isDir() &&
        Tav::isDesignerProjectFileName(urls.first().toLocalFile()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KyrManagerWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Only the first URL is used; openFile() checks the name again and reports unsuitable files.
    const QString path = urls.first().toLocalFile();
    qDebug().noquote() << "Dropped on Manager:" << path;
    openFile(path);
}
