/*
 * Sends the presets of a project database to one device and talks to the user through dialogs. A
 * project upload first settles its questions, then runs a chain of asynchronous steps: delete old
 * presets, write the new ones, set vendor and model identity, refresh the list, recall the first
 * preset. Crossover uploads instead compare the device's list with the database and resolve
 * duplicates before sending. The steps of one upload share a failure flag, so the first error is
 * the one shown, and the uploader deletes itself when its chain ends.
 */
#include "ui/manager/upload/projectdeviceuploader.h"

#include "core/binary/presettreeutils.h"
#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "logic/persistence/abstractpresetdb.h"
#include "logic/persistence/binarypresetlistsqlmodel.h"
#include "logic/persistence/dddpresetreader.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetidentifiers.h"
#include "logic/presets/presetutils.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/upload/handlexoverduplicatesdialog.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace Tav {

namespace {

using Reason = Ost::AbstractRequest::FailureReason;

// Needed for names that go into askQuestion, whose box renders rich text: an angle bracket in a
// preset name would otherwise be read as markup. The plain text boxes take the names as they are.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// The word goes into the translated texts as an argument, so translations do not contain it
// themselves.
QString dddWord()
{
    return QStringLiteral("ddd").toUpper();
}

// The 32 bits, most significant first.
QString bitText32(quint32 bits)
{
    // Zeros pad the text to 32 digits, so the place of a digit tells its bit: 0x100 becomes 23
    // zeros, a one and 8 zeros.
    return QStringLiteral("%1").arg(bits, 32, 2, QLatin1Char('0'));
}

} // namespace

// Thrown by resolveDuplicates and caught in uploadXoverRows, which shows a message and ends the
// upload with nothing sent.
ConflictsPreinstalledException::ConflictsPreinstalledException()
    : Ost::Exception(QStringLiteral("Attempted upload conflicts with pre-installed presets"))
{
}

// The initialisers build on each other: the preset model is taken from m_database, because the
// parameter has been moved from by then, so m_database must be declared before m_presets and
// m_device does not depend on either. The shared pointer keeps the database alive for the whole
// upload. A missing database or device leads to null members, which the entry points test before
// they send.
ProjectDeviceUploader::ProjectDeviceUploader(std::shared_ptr<AbstractPresetDb> database, Ost::Device *device,
                                             QWidget *parent)
    : QObject(parent), m_parent(parent), m_database(std::move(database)),
      m_presets(m_database ? m_database->presetListModel() : nullptr), m_device(device),
      m_syncer(device ? device->presetListSyncer() : nullptr)
{
    // The upload's requests stay with the device's address while it runs.
    if (device)
        device->holdConnection();
}

ProjectDeviceUploader::~ProjectDeviceUploader()
{
    // Counterpart of holdConnection in the constructor. The connection stays held as long as the
    // uploader exists, so each way an upload can end has to destroy the object. A device that has
    // gone in the meantime leaves nothing to release.
    if (m_device)
        m_device->releaseConnection();
}

int ProjectDeviceUploader::presetRowCount() const
{
    return m_presets ? m_presets->rowCount() : 0;
}

QString ProjectDeviceUploader::deviceName() const
{
    return m_device ? m_device->name() : QString();
}

Ost::PresetInfoList ProjectDeviceUploader::deviceList() const
{
    // Without a syncer the list is empty, and the checks then find neither user presets nor
    // factory presets.
    return m_syncer ? m_syncer->presetList() : Ost::PresetInfoList();
}

bool ProjectDeviceUploader::hasUserPresets() const
{
    for (const Ost::PresetInfoList::Entry &e : deviceList().firstOrEmpty()) {
        if (e.index.up)
            return true;
    }
    return false;
}

QString ProjectDeviceUploader::projectModelName() const
{
    ProjectSettings *settings = m_database ? m_database->projectSettings() : nullptr;
    return settings ? settings->modelName() : QString();
}

// ---- entry points ----

void ProjectDeviceUploader::uploadProject(std::shared_ptr<AbstractPresetDb> database, Ost::Device *device,
                                          const VendorTable *vendors, bool designerProject, QWidget *parent)
{
    // Nobody keeps this pointer: the uploader ends itself through refreshAndRecall or deviceGone,
    // or dies with its parent widget. The flag belongs to this one upload and is shared by its
    // callbacks.
    auto *uploader = new ProjectDeviceUploader(std::move(database), device, parent);
    const FailureFlag flag = std::make_shared<bool>(false);
    const bool go =
        designerProject ? uploader->checkDesignerProject(flag) : uploader->checkDddProject(flag, vendors);
    // No request has been sent yet, so the object can be deleted directly. Later steps use
    // deleteLater, because they run inside callbacks of the uploader itself.
    if (!go || !uploader->m_device || !uploader->m_syncer) {
        delete uploader;
        return;
    }
    // Each step waits for the one before. After a failure in deleting or writing presets the device's
    // library is incomplete: its identity stays and no preset is recalled, but the list is still refreshed.
    uploader->deleteOldPresets(flag, uploader->m_deleteUserPresets, [uploader, flag] {
        uploader->sendPresets(flag, [uploader, flag] {
            if (*flag) {
                uploader->refreshAndRecall(flag, false, true);
                return;
            }
            if (uploader->deviceGone())
                return;
            // Both records are sent before either answer is awaited. A null request means there
            // was nothing to send, and with an empty list the chain goes on at once. A failure
            // here does not prevent the recall, but the flag it sets keeps the success message
            // away.
            QList<Ost::AbstractRequest *> records;
            if (Ost::AbstractRequest *r = uploader->sendVendorExtension(flag))
                records << r;
            if (Ost::AbstractRequest *r = uploader->sendModelIdentity(flag))
                records << r;
            uploader->whenAllAnswered(records,
                                      [uploader, flag] { uploader->refreshAndRecall(flag, true, true); });
        });
    });
}

bool ProjectDeviceUploader::needsFirmwareUpdate(const Ost::DeviceData &deviceData)
{
    // The firmware gate matters just for device types that map to preset type 6500; other types
    // give false whatever their firmware.
    return presetTypeIdForDeviceType(int(deviceData.deviceTypeId())) == 6500 && !fwGate_1_0_0_5(deviceData);
}

// Runs next once, after the last request has finished or failed. The outcome plays no part here,
// as failures are recorded in the flag. Three requests start the counter at 3, and the third
// answer brings it to 0. This relies on a single answer from each request: one that gave neither
// signal would stall the chain.
void ProjectDeviceUploader::whenAllAnswered(const QList<Ost::AbstractRequest *> &requests, const Next &next)
{
    // With no request there is no signal to wait for, so next runs before this call returns. Steps
    // with nothing to do are thus run nested within one call.
    if (requests.isEmpty()) {
        next();
        return;
    }
    // The counter has to outlive this call, so the lambdas share its ownership.
    auto pending = std::make_shared<int>(requests.size());
    for (Ost::AbstractRequest *request : requests) {
        const auto answered = [pending, next] {
            if (--*pending == 0)
                next();
        };
        // Callers connect their own failure handlers before they come here. Qt runs slots in the
        // order they were connected, so the flag is already set when next looks at it.
        connect(request, &Ost::AbstractRequest::finished, this, answered);
        connect(request, &Ost::AbstractRequest::failed, this, answered);
    }
}

// The test has a side effect: when it gives true the uploader is already scheduled for deletion,
// and the caller must return without running its next step.
bool ProjectDeviceUploader::deviceGone()
{
    // Steps wait for each other, so the device may have gone in between; the upload then just ends.
    if (m_device && m_syncer)
        return false;
    deleteLater();
    return true;
}

// ---- checks ----

bool ProjectDeviceUploader::refuseTooLargeProject()
{
    // A database can hold its presets in two forms, and the larger count decides; a project
    // exactly at the limit passes. The limit must not exceed 256, because sendPresets narrows the
    // row number to quint8 and row 256 would wrap round to 0.
    int rows = presetRowCount();
    if (m_database && m_database->hasBinaryPresets()) {
        const std::unique_ptr<BinaryPresetListSqlModel> binary(m_database->binaryPresetModel());
        if (binary)
            rows = qMax(rows, binary->rowCount());
    }
    if (rows <= MaxProjectPresets)
        return false;
    OstGui::userDialogs().messageBox(QMessageBox::Critical, m_parent, tr("Project Too Large"),
                                     tr("The project holds %1 presets; \"%2\" takes at most %3.")
                                         .arg(rows)
                                         .arg(deviceName())
                                         .arg(MaxProjectPresets),
                                     QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
    return true;
}

QStringList ProjectDeviceUploader::removedFactoryPresetNames() const
{
    const int n = presetRowCount();
    QStringList removed;
    const Ost::PresetInfoList::ComponentList entries = deviceList().firstOrEmpty();
    for (int i = 0; i < entries.size(); ++i) {
        const Ost::PresetInfoList::Entry &e = entries.at(i);
        if (e.index.up)
            continue;
        // The comparison goes by position: a factory preset counts as kept when the project row at
        // the same place has the same name. With factory presets A, B, C on the device and project
        // rows A, C, place 1 differs and place 2 has no row, so both B and C are listed.
        if (i < n && m_presets->nameAt(i) == e.name)
            continue;
        removed << e.name;
    }
    return removed;
}

// The answer is true for the yes button alone. Cancel, Escape and closing the window count as no.
// The text is rendered as rich text, so callers escape the names they insert.
bool ProjectDeviceUploader::askQuestion(int icon, const QString &title, const QString &text,
                                        const QString &yesText, bool cancelIsDefault)
{
    QMessageBox box(QMessageBox::Icon(icon), title, text, QMessageBox::NoButton, m_parent);
    box.setTextFormat(Qt::RichText);
    QPushButton *yes = box.addButton(yesText, QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // The two questions that lead to the deletion of user presets set this, so Enter declines
    // there.
    if (cancelIsDefault)
        box.setDefaultButton(cancel);
    OstGui::userDialogs().exec(&box);
    return box.clickedButton() == yes;
}

bool ProjectDeviceUploader::askDeleteUserPresetsForProject(const QStringList &removedNames)
{
    QStringList names;
    for (const QString &name : removedNames)
        names << esc(name);
    return askQuestion(
        QMessageBox::Warning, tr("Uploading Designer Project Requires Deleting User Presets"),
        tr("<p>The attempted project update removes the following factory presets: </p><p>%1</p>"
           "<p>To go on, all user presets will have to be deleted.")
            .arg(names.join(QStringLiteral(", "))),
        tr("Delete All User Preset and Update"), true);
}

bool ProjectDeviceUploader::askDeleteUserPresetsForDdd()
{
    return askQuestion(
        QMessageBox::Warning, tr("Update Breaks User Preset Compatibility"),
        tr("<p>The %2 you are about to install is not compatible with the User Presets on %1.</p>"
           "<b>In order to install it, we'd need to delete all User Presets...</b>")
            .arg(esc(deviceName()), dddWord()),
        tr("Delete All User Presets and Update"), true);
}

// Chooses between two wordings. A generic device without a model id is about to get its first
// identity and sees a short note; in the other cases the identities of project and device are
// shown side by side.
bool ProjectDeviceUploader::askChangeDeviceModel()
{
    ProjectSettings *settings = m_database->projectSettings();
    const Ost::DeviceModelKey projectKey = modelKeyFromProject(settings);
    const QString projectText = projectKey.toString();
    const QString modelName = projectModelName();
    const Ost::DdeList blocks = m_device->deviceDataExtensions();
    const Ost::DeviceModelKey deviceKey = Ost::DeviceModelKey::fromDeviceData(m_device->deviceData(), blocks);
    const QString deviceText = deviceKey.toString();
    const QString deviceModelName = blocks.nameAt(0);
    const bool noModelId = deviceKey.firstModelId() == 0xFFFF;

    // A generic project does not match this branch when it has settings, even if the device is
    // generic and without a model id; it gets the comparison below.
    if (deviceKey.deviceTypeId == GenericDeviceTypeId && noModelId &&
        (!settings || settings->deviceTypeId() != GenericDeviceTypeId)) {
        return askQuestion(
            QMessageBox::Information, tr("Model ID Change"),
            tr("The device is currently configured as <strong>%1</strong>. Uploading sets the full "
               "model id to %2 (%3).")
                .arg(esc(deviceTypeName(GenericDeviceTypeId)), esc(projectText), esc(modelName)),
            tr("Change Device Model"), false);
    }
    // The icon becomes a warning when the device already has a model id that would be replaced.
    // The form of arg with several strings fills all places in one pass, so a model name that
    // contains "%3" is not expanded again.
    return askQuestion(
        noModelId ? QMessageBox::Information : QMessageBox::Warning, tr("Model ID Change"),
        tr("\n\t\t\t<p>The model information in the developer project differs from the target "
           "device:</p>\n\t\t\t<ul>\n\t\t\t\t<li><pre>Developer Project: %1 (%2)</pre></li>\n\t\t\t\t"
           "<li><pre>Device:            %3 (%4)</pre></li>\n\t\t\t</ul>\n\t\t\t<p>Go on and change "
           "the device model?</p>\n\t\t")
            .arg(esc(projectText), esc(modelName), esc(deviceText), esc(deviceModelName)),
        tr("Change Device Model"), false);
}

bool ProjectDeviceUploader::askPresetsOnlyForGenericProject()
{
    // A window title is plain text and takes the raw name, whereas the body is rich text and takes
    // the escaped one.
    const QString generic = deviceTypeName(GenericDeviceTypeId);
    return askQuestion(
        QMessageBox::Information, tr("Uploading \"%1\" Project to Different Device Type").arg(generic),
        tr("\n\t\t<p>\n\t\t\tThe project about to be uploaded is of type \"%1\".\n\t\t\tPlease "
           "note:\n\t\t</p>\n\t\t<ul>\n\t\t\t<li>The application cannot guarantee that the "
           "amplifier settings made in the project\n\t\t\t\tare compatible to the device.</li>\n\t\t\t"
           "<li>No model information will be set on the device.\n\t\t\t\tTherefore, later updates to "
           "the device cannot be shipped via %2.</li>\n\t\t</ul>\n\t\t\t\t\t\t")
            .arg(esc(generic), dddWord()),
        tr("Update Presets Only"), false);
}

bool ProjectDeviceUploader::askContinueNotFullyCompatible(const QList<QPair<QString, int>> &uninstalledInputs)
{
    // The report ends up in rich text, so it is built from a copy with escaped names; the numbers
    // pass through unchanged.
    UninstalledInputs escaped;
    for (const QPair<QString, int> &pair : uninstalledInputs)
        escaped << qMakePair(esc(pair.first), pair.second);
    return askQuestion(QMessageBox::Warning, tr("Project Not Fully Compatible"),
                       tr("<p>The presets you are trying to upload to \"%1\" are not fully compatible to the "
                          "device:</p> %2")
                           .arg(esc(deviceName()), uninstalledInputReport(escaped)),
                       tr("Continue"), false);
}

// Nothing is sent to the device here. A refusal or a no ends the check with false, and the sole
// result carried over to the later steps is m_deleteUserPresets. The size test comes first, so a
// project that is too large causes no questions.
bool ProjectDeviceUploader::checkDesignerProject(const FailureFlag &)
{
    if (!m_device || !m_presets || refuseTooLargeProject())
        return false;
    // A yes is remembered; the user presets go only once every later check said yes as well.
    const QStringList removed = removedFactoryPresetNames();
    // Without user presets on the device there is nothing to lose, so removed factory presets
    // alone raise no question.
    if (!removed.isEmpty() && hasUserPresets()) {
        if (!askDeleteUserPresetsForProject(removed))
            return false;
        m_deleteUserPresets = true;
    }

    ProjectSettings *settings = m_database->projectSettings();
    const Ost::DeviceModelKey projectKey = modelKeyFromProject(settings);
    const quint32 required = settings ? quint32(settings->requiredHwFeatures()) : 0;
    const Ost::DeviceModelKey deviceKey = Ost::DeviceModelKey::fromDevice(m_device);
    // Keeps the bits the project needs and the device lacks: required 0x101 against a device with
    // 0x001 leaves 0x100. Features the device has beyond the requirement do not matter, and a
    // project without settings requires none.
    const quint32 missing = required & ~deviceHardwareFeatures(m_device);
    // The text about DSP v4 is used when 0x100 is the sole missing bit and supportsHwFeatures
    // holds for the device type. With 0x300 missing, for example, the user sees the 32 bits
    // instead.
    if (missing != 0) {
        const QString text =
            supportsHwFeatures(int(m_device->deviceTypeId())) && missing == 0x100
                ? tr("Designer Project requires DSP v4")
                : tr("Device lacks required hardware features. (%1)").arg(bitText32(missing));
        OstGui::userDialogs().messageBox(QMessageBox::Critical, m_parent,
                                         tr("Project incompatible with \"%1\"").arg(deviceName()), text,
                                         QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
        return false;
    }

    // At most one identity question is asked, and the order decides which. A project with vendor
    // 255 comes first, as both identity records are left out for it later and a comparison of
    // models would mislead. A generic project for another device type is next, and any other
    // difference comes last. Equal keys pass without a question.
    if (projectKey.vendorId == 255) {
        if (!askQuestion(
                QMessageBox::Information, tr("Project Vendor Id Not Set"),
                tr("<p>The project has no vendor id assigned, therefore no model information will be "
                   "uploaded to the device.</p>"),
                tr("Update Presets Only"), false))
            return false;
    } else if (projectKey.deviceTypeId == GenericDeviceTypeId &&
               deviceKey.deviceTypeId != GenericDeviceTypeId) {
        if (!askPresetsOnlyForGenericProject())
            return false;
    } else if (deviceKey != projectKey && !askChangeDeviceModel()) {
        return false;
    }

    const UninstalledInputs inputs = findUninstalledInputs(*m_presets, m_device->deviceData());
    return inputs.isEmpty() || askContinueNotFullyCompatible(inputs);
}

bool ProjectDeviceUploader::checkDddProject(const FailureFlag &, const VendorTable *vendors)
{
    if (!m_device || !m_presets || refuseTooLargeProject())
        return false;
    if (!removedFactoryPresetNames().isEmpty() && hasUserPresets()) {
        if (!askDeleteUserPresetsForDdd())
            return false;
        // Merely noted, because the identity question below can still stop the upload, and until
        // then no preset may be deleted.
        m_deleteUserPresets = true;
    }
    ProjectSettings *settings = m_database->projectSettings();
    const Ost::DeviceModelKey projectKey = modelKeyFromProject(settings);
    // With equal keys the upload assigns no new identity, so there is nothing to confirm.
    if (projectKey == Ost::DeviceModelKey::fromDevice(m_device))
        return true;
    return askQuestion(
        QMessageBox::Information, tr("Assigning Model Identity"),
        tr("\n\t\t\t<p>The %3 you are uploading will assign\n\t\t\t   the following identity to the "
           "device:\n\t\t\t</p>\n\t\t\t<ul>\n\t\t\t\t<li>%1 (%2)</li>\n\t\t\t</ul>\n\t\t\t<p><strong>"
           "\n\t\t\t\tThis action cannot be undone.\n\t\t\t</strong></p>\n\t\t")
            .arg(esc(projectModelName()), esc(vendorName(vendors, projectVendorId(settings))), dddWord()),
        tr("Do it!"), false);
}

// ---- steps ----

QList<Ost::AbstractRequest *> ProjectDeviceUploader::deleteAllUserPresets(const FailureFlag &flag)
{
    QList<Ost::AbstractRequest *> requests;
    // The entries come from the first component's list, while each deletion is sent for all
    // components. The requests go back to the caller, which waits for them together with its own.
    for (const Ost::PresetInfoList::Entry &e : deviceList().firstOrEmpty()) {
        if (!e.index.up)
            continue;
        Ost::AbstractRequest *r =
            m_syncer->deletePreset(e.index, false, Ost::PresetListSyncer::AllComponents);
        // The request is captured for its device error code, which reportFailure shows after a
        // rejection; step 1 selects the text about deleting.
        connect(r, &Ost::AbstractRequest::failed, this,
                [this, flag, r](Reason reason) { reportFailure(flag, 1, QString(), r, reason); });
        requests << r;
    }
    return requests;
}

void ProjectDeviceUploader::deleteOldPresets(const FailureFlag &flag, bool alsoUserPresets, const Next &next)
{
    if (deviceGone())
        return;
    QList<Ost::AbstractRequest *> requests;
    if (alsoUserPresets)
        requests = deleteAllUserPresets(flag);
    // For a project of 5 rows the factory presets at index 5 and above are deleted. Those at 0 to
    // 4 stay, since sendPresets writes to the same indexes.
    const int n = presetRowCount();
    for (const Ost::PresetInfoList::Entry &e : deviceList().firstOrEmpty()) {
        // The bank plays no part: every factory preset beyond the project's rows goes.
        if (e.index.up || int(e.index.index) < n)
            continue;
        Ost::AbstractRequest *r =
            m_syncer->deletePreset(e.index, false, Ost::PresetListSyncer::AllComponents);
        connect(r, &Ost::AbstractRequest::failed, this,
                [this, flag, r](Reason reason) { reportFailure(flag, 1, QString(), r, reason); });
        requests << r;
    }
    // The wait covers user and factory deletions together, so no preset is written while a
    // deletion is still unanswered.
    whenAllAnswered(requests, next);
}

void ProjectDeviceUploader::sendPresets(const FailureFlag &flag, const Next &next)
{
    if (deviceGone())
        return;
    QList<Ost::AbstractRequest *> requests;
    QStringList names;
    // Binary presets take precedence: if the database has them, the ordinary rows are not read. In
    // both branches the row number becomes the preset index, which is what deleteOldPresets counts
    // on when it spares the lower indexes.
    if (m_database->hasBinaryPresets()) {
        const std::unique_ptr<BinaryPresetListSqlModel> binary(m_database->binaryPresetModel());
        for (int r = 0; binary && r < binary->rowCount(); ++r) {
            const Ost::PresetInfoList::Index index{quint8(r), 0, 0};
            requests << m_syncer->submitPresetToIndex({binary->presetData(r)}, index, true);
            names << binary->nameAt(r);
        }
    } else {
        for (int r = 0; r < presetRowCount(); ++r) {
            // The preset object is destroyed at the end of each pass, so uploadPresetAt must be
            // done with the pointer when it returns.
            const std::unique_ptr<Ost::DPreset> preset = m_presets->presetAt(r, true);
            if (!preset) {
                // A row that does not parse is reported, and nothing goes for it.
                reportFailure(flag, 2, m_presets->nameAt(r), nullptr, Ost::AbstractRequest::ProcessingError);
                // A skipped row adds to neither list, so requests and names stay in step for the
                // loop below. The remaining rows are still sent, but the flag set by the report
                // makes uploadProject leave out identity and recall.
                continue;
            }
            const Ost::PresetInfoList::Index index{quint8(r), 0, 0};
            requests << m_syncer->uploadPresetAt(preset.get(), index, true);
            names << Ost::presetDeviceName(*preset);
        }
    }
    for (int i = 0; i < requests.size(); ++i) {
        Ost::AbstractRequest *r = requests.at(i);
        const QString name = names.at(i);
        // Name and request are captured by value, as the two local lists are gone when an answer
        // arrives.
        connect(r, &Ost::AbstractRequest::failed, this,
                [this, flag, r, name](Reason reason) { reportFailure(flag, 2, name, r, reason); });
    }
    whenAllAnswered(requests, next);
}

Ost::AbstractRequest *ProjectDeviceUploader::sendVendorExtension(const FailureFlag &flag)
{
    ProjectSettings *settings = m_database->projectSettings();
    const quint8 vendor = projectVendorId(settings);
    // The value 255 marks a project without a vendor. sendModelIdentity makes the same test, so
    // such a project writes neither of the two records.
    if (vendor == 255) {
        qDebug() << "Setting vendorExtension skipped, as project has NOT_SET";
        return nullptr;
    }
    const int projectType = settings->deviceTypeId();
    const Ost::DeviceData data = m_device->deviceData();
    const int deviceType = int(data.deviceTypeId());
    const Ost::VendorId deviceVendor = data.vendorId();
    // Sending the record here would overwrite the type of a different device with the generic one.
    if (projectType != deviceType && projectType == GenericDeviceTypeId) {
        qDebug() << "Setting vendorExtension skipped: old KyrGeneric hack";
        return nullptr;
    }
    // Vendor and type both have to match for the record to be left out; the same vendor with
    // another type is still sent.
    if (vendor == deviceVendor.value() && projectType == deviceType) {
        qDebug() << "Setting vendorExtension skipped: identically" << Ost::VendorId(vendor);
        return nullptr;
    }
    // The record carries feature flags and serial number as well, so these are copied from the
    // device's present data. Type and vendor are the parts that come from the project.
    Ost::AbstractRequest *r = m_device->submitDeviceInfoRequest(
        Ost::VendorExtensionRecord::build(data.featureFlags(), quint16(projectType), data.serialNumber(),
                                          vendor),
        Ost::PresetListSyncer::AllComponents);
    connect(r, &Ost::AbstractRequest::failed, this, [this, flag, r](Reason reason) {
        qWarning() << "Failed setting vendorExtension, reason:" << int(reason)
                   << r->deviceErrorCode().toString();
        reportFailure(flag, 3, QString(), r, reason);
    });
    return r;
}

Ost::AbstractRequest *ProjectDeviceUploader::sendModelIdentity(const FailureFlag &flag)
{
    ProjectSettings *settings = m_database->projectSettings();
    const int modelId = settings ? settings->modelId() : 0xFFFF;
    const QString modelName = projectModelName();
    const Ost::DdeList blocks = m_device->deviceDataExtensions();
    if (!settings || projectVendorId(settings) == 255) {
        qDebug() << "Skipping upload of model information:"
                 << "No vendor id set on project";
        return nullptr;
    }
    // Id and name are compared with the first block on the device. A model that was renamed but
    // kept its id is therefore sent again.
    if (modelId == blocks.modelIdAt(0) && modelName == blocks.nameAt(0)) {
        qDebug() << "Upload modelIdent skipped: not necessary";
        return nullptr;
    }
    Ost::ModelInfoRecord record;
    record.setModelName(modelName);
    record.setModelId(quint16(modelId));
    record.setTextVendorSerial(QString());
    Ost::AbstractRequest *r =
        m_device->submitDeviceInfoRequest(record.toByteArray(), Ost::PresetListSyncer::AllComponents);
    connect(r, &Ost::AbstractRequest::failed, this, [this, flag, r](Reason reason) {
        qWarning() << "Failed setting vendor block, reason:" << int(reason)
                   << r->deviceErrorCode().toString();
        reportFailure(flag, 3, QString(), r, reason);
    });
    return r;
}

// Last step of a project upload. An upload that failed in deleting or writing comes with recall
// set to false: the list is brought up to date, but no preset is recalled. Each path through this
// method reaches the end lambda, directly or through an answer, so the uploader is not left
// behind.
void ProjectDeviceUploader::refreshAndRecall(const FailureFlag &flag, bool recall, bool deleteAtEnd)
{
    const auto end = [this, deleteAtEnd] {
        if (deleteAtEnd)
            deleteLater();
    };
    if (!m_device || !m_syncer) {
        end();
        return;
    }
    Ost::AbstractRequest *refresh = m_syncer->retrievePresetList();
    connect(refresh, &Ost::AbstractRequest::failed, this, [this, flag, refresh, end](Reason reason) {
        reportFailure(flag, 4, QString(), refresh, reason);
        end();
    });
    connect(refresh, &Ost::AbstractRequest::finished, this, [this, flag, recall, end] {
        // The syncer is tested again because the device may have gone while the refresh was under
        // way.
        if (!recall || !m_syncer) {
            end();
            return;
        }
        Ost::AbstractRequest *r = m_syncer->recallPresetAt(0, 0);
        connect(r, &Ost::AbstractRequest::finished, this, [this, flag, end] {
            // After an identity failure the recall can still succeed. The user has seen the
            // failure message by then, and the flag holds back a contradicting success message.
            if (!*flag) {
                qDebug() << "ProjectDeviceUploader finished successfully!";
                reportSuccess(tr("The project was uploaded to \"%1\".").arg(deviceName()));
            }
            end();
        });
        connect(r, &Ost::AbstractRequest::failed, this, [this, flag, r, end](Reason reason) {
            reportFailure(flag, 5, QString(), r, reason);
            end();
        });
    });
}

// The step number selects the text: 0 for the state check, 1 for deleting, 2 for writing a preset,
// 3 for the identity, 4 for the refresh and anything else for the recall. The preset name is used
// by step 2 alone, and the request may be null.
void ProjectDeviceUploader::reportFailure(const FailureFlag &flag, int step, const QString &presetName,
                                          Ost::AbstractRequest *request, Reason reason)
{
    // If ten presets time out in a row, the first is reported and the other nine return here. The
    // flag is set before the box opens, so a failure that arrives while it is shown stays silent
    // as well.
    if (*flag)
        return;
    *flag = true;
    const QString device = deviceName();
    const QString title =
        step == 4 || step == 5 ? tr("Error After Uploading Project") : tr("Failed Uploading Project");
    QString text;
    switch (step) {
    case 0:
        text = tr("Failed to check device state before upload on %1: ").arg(device);
        break;
    case 1:
        text = tr("Deleting old presets on \"%1\" failed: ").arg(device);
        break;
    case 2:
        text = tr("Uploading the preset \"%1\" to \"%2\" failed: ").arg(presetName, device);
        break;
    // The identity records are sent after deleting and writing went through without a failure,
    // which is why this text can say that the presets were uploaded.
    case 3:
        text = tr("Presets were uploaded, but updating model identification on \"%1\" failed: ").arg(device);
        break;
    case 4:
        text = tr("Refreshing preset list failed after uploading the project to \"%1\": ").arg(device);
        break;
    default:
        text = tr("After uploading the project to \"%1\", I could not recall the first preset: ").arg(device);
        break;
    }
    switch (int(reason)) {
    case Ost::AbstractRequest::Aborted:
        text += tr("The request was aborted.");
        break;
    case Ost::AbstractRequest::Rejected:
        // A failure without a request has no device error code to show.
        text +=
            request
                ? tr("The request was rejected by device (Code %1).").arg(request->deviceErrorCode().code())
                : tr("The request was rejected by device.");
        break;
    case Ost::AbstractRequest::TimedOut:
        text += tr("No answer was received from the device.");
        break;
    case Ost::AbstractRequest::ProcessingError:
        text += tr("Application Error.");
        break;
    default:
        break;
    }
    qWarning().noquote() << text;
    OstGui::userDialogs().messageBox(QMessageBox::Critical, m_parent, title, text, QMessageBox::Ok,
                                     QMessageBox::NoButton, Qt::PlainText);
}

void ProjectDeviceUploader::reportSuccess(const QString &text)
{
    OstGui::userDialogs().messageBox(QMessageBox::Information, m_parent, tr("Upload Finished"), text,
                                     QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
}

// ---- reset to generic ----

void ProjectDeviceUploader::resetDeviceToGeneric(Ost::Device *device, QWidget *parent)
{
    if (!device)
        return;
    const QString name = device->name();
    const QString errorTitle = tr("Error Resetting Device To Generic");
    const QString timeoutTitle = tr("Timeout Resetting Device To Generic");
    // No uploader exists in this procedure. Window and device may each vanish between the two
    // requests, so both are held by guarded pointers, and the name is copied beforehand for the
    // messages.
    const QPointer<QWidget> boxParent(parent);
    const QPointer<Ost::Device> target(device);
    const auto box = [boxParent](QMessageBox::Icon icon, const QString &title, const QString &text) {
        OstGui::userDialogs().messageBox(icon, boxParent, title, text, QMessageBox::Ok, QMessageBox::NoButton,
                                         Qt::PlainText);
    };

    // The model information is reset first, with id 0xFFFF, the value askChangeDeviceModel takes
    // for no model id. The device type follows in a second request.
    Ost::ModelInfoRecord record;
    record.setModelName(QString());
    record.setModelId(0xFFFF);
    record.setTextVendorSerial(QString());
    Ost::AbstractRequest *first =
        device->submitDeviceInfoRequest(record.toByteArray(), Ost::PresetListSyncer::AllComponents);
    // The request is its own context object, so the handlers end with it. The type is still
    // unchanged in all of these cases, because the second request is sent from the finished
    // handler alone.
    connect(first, &Ost::AbstractRequest::failed, first, [=](Reason reason) {
        if (reason == Ost::AbstractRequest::Rejected)
            box(QMessageBox::Warning, errorTitle,
                tr("\"%1\" rejected our request to reset the model information. (%2)")
                    .arg(name, first->deviceErrorCode().toString()));
        else if (reason == Ost::AbstractRequest::TimedOut)
            box(QMessageBox::Warning, timeoutTitle,
                tr("We couldn't get an answer from \"%1\" to our request to reset the model information. "
                   "Device "
                   "type was left unchanged.")
                    .arg(name));
        else
            box(QMessageBox::Critical, errorTitle,
                tr("Something went wrong while trying to reset model information on %1. (technical reason "
                   "#%2). "
                   "Device type was left unchanged.")
                    .arg(name)
                    .arg(int(reason)));
    });
    connect(first, &Ost::AbstractRequest::finished, first, [=] {
        if (!target)
            return;
        // The data are read after the first answer and not before it, so the record carries the
        // flags, serial number and vendor the device object has now. Just the type is replaced.
        const Ost::DeviceData data = target->deviceData();
        Ost::AbstractRequest *second = target->submitDeviceInfoRequest(
            Ost::VendorExtensionRecord::build(data.featureFlags(), GenericDeviceTypeId, data.serialNumber(),
                                              data.vendorId().value()),
            Ost::PresetListSyncer::AllComponents);
        // When this fails the model information has already been reset, so the texts speak of the
        // device type alone. A success shows no message.
        connect(second, &Ost::AbstractRequest::failed, second, [=](Reason reason) {
            if (reason == Ost::AbstractRequest::Rejected)
                box(QMessageBox::Warning, errorTitle,
                    tr("\"%1\" rejected our request to reset the device type. (%2) ")
                        .arg(name, second->deviceErrorCode().toString()));
            else if (reason == Ost::AbstractRequest::TimedOut)
                box(QMessageBox::Warning, timeoutTitle,
                    tr("We couldn't get an answer from \"%1\" to our request to reset the device type. ")
                        .arg(name));
            else
                box(QMessageBox::Critical, errorTitle,
                    tr("Something went wrong while trying to reset the device type on %1. (technical reason "
                       "#%2). ")
                        .arg(name)
                        .arg(int(reason)));
        });
    });
}

// ---- crossover presets of Amp2 devices ----

void ProjectDeviceUploader::uploadProjectAmp2(std::shared_ptr<AbstractPresetDb> database, Ost::Device *device,
                                              QWidget *parent)
{
    // A null row list stands for the whole library. From here on the uploader ends itself, as in
    // uploadProject.
    auto *uploader = new ProjectDeviceUploader(std::move(database), device, parent);
    uploader->uploadXoverRows(std::make_shared<bool>(false), nullptr);
}

void ProjectDeviceUploader::uploadPresets(std::shared_ptr<AbstractPresetDb> database,
                                          const QVector<int> &rows, Ost::Device *device, QWidget *parent)
{
    qDebug() << "Upload presets" << rows << "to" << (device ? device->toString() : QString()) << "...";
    auto *uploader = new ProjectDeviceUploader(std::move(database), device, parent);
    uploader->uploadXoverRows(std::make_shared<bool>(false), &rows);
}

void ProjectDeviceUploader::uploadXoverRows(const FailureFlag &flag, const QVector<int> *selectedRows)
{
    if (!m_presets || !m_device) {
        deleteLater();
        return;
    }
    const bool selection = selectedRows != nullptr;
    // The list may arrive after the caller's vector has gone, so the rows are copied for the
    // callback. The separate bool keeps a null list, which means all rows, apart from an empty
    // one, which selects none.
    const QVector<int> given = selection ? *selectedRows : QVector<int>();
    withXoverList(
        [this, flag, selection, given] {
            Ost::XoverPresetInfoList databaseList;
            try {
                // A library that contains the same preset twice cannot be turned into a list, and
                // the upload ends before anything is sent.
                databaseList = xoverPresetInfoListFromDb(*m_presets);
            } catch (const Ost::DuplicateInfoException &) {
                OstGui::userDialogs().messageBox(
                    QMessageBox::Critical, m_parent, tr("Invalid %1").arg(dddWord()),
                    tr("The preset library \"%1\" is invalid, as it contains duplicate presets.")
                        .arg(projectModelName()),
                    QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
                deleteLater();
                return;
            }
            QSet<int> listRows;
            QVector<int> allRows;
            for (const Ost::XoverPresetPosition &p : xoverPresetPositions(databaseList)) {
                // In the database list a location holds a row number, while resolveDuplicates
                // expects an index in the device list. std::get throws if the location is of
                // another kind, so the two lists must not be mixed up.
                const int row = std::get<qint32>(databaseList.info(p).location);
                listRows.insert(row);
                allRows << row;
            }
            const auto *amp2 = qobject_cast<Ost::PresetListSyncerAmp2 *>(m_syncer.data());
            DuplicateResolution resolution;
            try {
                resolution = resolveDuplicates(databaseList, amp2->xoverList(), selection ? given : allRows);
            } catch (const ConflictsPreinstalledException &e) {
                qWarning().noquote() << (selection ? "No upload selction to" : "No upload to")
                                     << m_device->toString() << ":" << e.what();
                if (selection)
                    OstGui::userDialogs().messageBox(
                        QMessageBox::Critical, m_parent, tr("Preset Upload Forbidden"),
                        tr("The selected presets conflicts with pre-installed presets on \"%1\".")
                            .arg(deviceName()),
                        QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
                else
                    OstGui::userDialogs().messageBox(
                        QMessageBox::Critical, m_parent, tr("Preset Library Upload Forbidden"),
                        tr("The preset library \"%1\" conflicts with pre-installed presets on \"%2\".")
                            .arg(projectModelName(), deviceName()),
                        QMessageBox::Close, QMessageBox::NoButton, Qt::PlainText);
                deleteLater();
                return;
            }
            // Either the user cancelled the dialog, or the device went away while it was open.
            if (!resolution.accepted || !m_syncer) {
                deleteLater();
                return;
            }
            sendXoverPresets(flag, resolution, listRows);
            // The refresh is requested straight after the uploads, without waiting for their
            // answers as uploadProject does, and its answer ends the uploader.
            refreshXoverList(flag, true);
        },
        [this, flag](Reason reason) {
            // Step 0 fits because no preset has been sent at this point. There is no request to
            // pass on, so a rejection is shown without a code.
            reportFailure(flag, 0, QString(), nullptr, reason);
            deleteLater();
        });
}

void ProjectDeviceUploader::withXoverList(std::function<void()> onList,
                                          std::function<void(Ost::AbstractRequest::FailureReason)> onFailure)
{
    if (auto *amp2 = qobject_cast<Ost::PresetListSyncerAmp2 *>(m_syncer.data())) {
        // The callbacks run on the uploader, which may be gone by the time the list arrives.
        const QPointer<ProjectDeviceUploader> self(this);
        amp2->withXoverList(
            [self, onList] {
                if (self)
                    onList();
            },
            [self, onFailure](Reason reason) {
                if (self)
                    onFailure(reason);
            });
        return;
    }
    // A syncer of another kind has no crossover list to offer. The failure callback then runs
    // within this call, so the caller must be ready for it before the call returns.
    qCritical().noquote() << "Can't get Ost::PresetListSyncerAmp2 for"
                          << (m_syncer ? m_syncer->toString() : QStringLiteral("no syncer"));
    onFailure(Ost::AbstractRequest::ProcessingError);
}

// Decides for each database row whether it is skipped, replaces a preset on the device or goes out
// as new. Take crossover rows 0 to 5, a selection of 1 and 4, and row 4 already on the device.
// Rows 0, 2, 3 and 5 are skipped at once. Skip in the dialog adds row 4, so row 1 alone is sent;
// Re-Upload gives row 4 the index it has on the device, and row 1 goes out as new.
ProjectDeviceUploader::DuplicateResolution
ProjectDeviceUploader::resolveDuplicates(const Ost::XoverPresetInfoList &databaseList,
                                         const Ost::XoverPresetInfoList &deviceList, const QVector<int> &rows)
{
    const auto rowOf = [&databaseList](const Ost::XoverPresetPosition &p) {
        return int(std::get<qint32>(databaseList.info(p).location));
    };
    QVector<XoverDuplicate> relevant;
    for (const XoverDuplicate &pair : findXoverDuplicates(databaseList, deviceList)) {
        // Duplicates outside the chosen rows are dropped, since those rows are not sent and must
        // not cause a question or a conflict.
        if (rows.contains(rowOf(pair.first)))
            relevant << pair;
    }
    // One conflict forbids the whole upload. The test runs before the dialog, so the user is not
    // asked about an upload that is refused anyway. Banks from FirstPreinstalledBank upwards count
    // as pre-installed.
    for (const XoverDuplicate &pair : relevant) {
        const auto *index = std::get_if<Ost::PresetInfoList::Index>(&deviceList.info(pair.second).location);
        if (index && index->bank >= FirstPreinstalledBank)
            throw ConflictsPreinstalledException();
    }
    qDebug().noquote() << "on Device:" + deviceList.toString() + ", in DDD:" + databaseList.toString() +
                              ", dups:" + QString::number(relevant.size());

    DuplicateResolution result;
    for (const Ost::XoverPresetPosition &p : xoverPresetPositions(databaseList)) {
        // Unselected rows are entered as skipped, so sendXoverPresets needs to know nothing about
        // the selection.
        if (!rows.contains(rowOf(p)))
            result.skippedRows.insert(rowOf(p));
    }
    if (relevant.isEmpty())
        return result;

    HandleXoverDuplicatesDialog dialog(databaseList, relevant, deviceName(), m_parent);
    result.accepted = OstGui::userDialogs().exec(&dialog) == QDialog::Accepted;
    for (const Ost::XoverPresetPosition &p : dialog.skipList())
        result.skippedRows.insert(rowOf(p));
    for (const Ost::XoverPresetPosition &p : dialog.reuploadList()) {
        for (const XoverDuplicate &pair : relevant) {
            // The dialog returns database positions without their partners, so the pair is found
            // again by its three fields. If a position had several partners, the last one would
            // win. A device location that is not an index yields no target, and the row is then
            // sent as new.
            if (pair.first.productLine == p.productLine &&
                pair.first.speakerComponent == p.speakerComponent && pair.first.preset == p.preset) {
                const auto *index =
                    std::get_if<Ost::PresetInfoList::Index>(&deviceList.info(pair.second).location);
                if (index)
                    result.reuploadTargets.insert(rowOf(p), *index);
            }
        }
    }
    return result;
}

void ProjectDeviceUploader::sendXoverPresets(const FailureFlag &flag, const DuplicateResolution &resolution,
                                             const QSet<int> &listRows)
{
    for (int i = 0; i < presetRowCount(); ++i) {
        // Only crossover presets of the database's list go, and skipped ones are not even parsed.
        if (!listRows.contains(i) || resolution.skippedRows.contains(i))
            continue;
        const std::unique_ptr<Ost::DPreset> preset = m_presets->presetAt(i, true);
        if (!preset) {
            // The report sets the flag, which later holds back the success message; the other rows
            // are still sent.
            reportFailure(flag, 2, m_presets->nameAt(i), nullptr, Ost::AbstractRequest::ProcessingError);
            continue;
        }
        const QString name = Ost::presetDeviceName(*preset);
        Ost::AbstractRequest *r = nullptr;
        const auto target = resolution.reuploadTargets.constFind(i);
        // A row with a target replaces the preset at the index where the device already holds it.
        // For the others no index is given, which leaves the place to the syncer.
        if (target != resolution.reuploadTargets.constEnd()) {
            qDebug() << "Sending" << i << "->" << *target;
            r = m_syncer->uploadPresetAt(preset.get(), *target, true);
        } else {
            qDebug() << "Sending" << i << "-> NEW";
            r = m_syncer->uploadPreset(preset.get(), false, true);
        }
        connect(r, &Ost::AbstractRequest::failed, this,
                [this, flag, r, name](Reason reason) { reportFailure(flag, 2, name, r, reason); });
    }
}

void ProjectDeviceUploader::refreshXoverList(const FailureFlag &flag, bool deleteAtEnd)
{
    auto *amp2 = qobject_cast<Ost::PresetListSyncerAmp2 *>(m_syncer.data());
    if (!amp2) {
        qCritical().noquote() << "Can't get Ost::PresetListSyncerAmp2 for"
                              << (m_syncer ? m_syncer->toString() : QStringLiteral("no syncer"));
        if (deleteAtEnd)
            deleteLater();
        return;
    }
    Ost::AbstractRequest *r = amp2->retrieveXoverList();
    // Without a request no answer will arrive, so the uploader has to be ended here or it would go
    // on holding the connection.
    if (!r) {
        if (deleteAtEnd)
            deleteLater();
        return;
    }
    connect(r, &Ost::AbstractRequest::finished, this, [this, flag, deleteAtEnd] {
        // A failed upload that was answered before the refresh has set the flag, and the success
        // message is then left out.
        if (!*flag)
            reportSuccess(tr("The presets were uploaded to \"%1\".").arg(deviceName()));
        if (deleteAtEnd)
            deleteLater();
    });
    connect(r, &Ost::AbstractRequest::failed, this, [this, flag, r, deleteAtEnd](Reason reason) {
        // An aborted refresh ends the upload without a message. Other reasons are reported, unless
        // an earlier failure has already been shown.
        if (reason != Ost::AbstractRequest::Aborted)
            reportFailure(flag, 4, QString(), r, reason);
        if (deleteAtEnd)
            deleteLater();
    });
}

} // namespace Tav
