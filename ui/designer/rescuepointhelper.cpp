/*
 * Turns a rescue point's path into what RescuePointsModel shows, and hands a restore on to
 * ProjectManagementUI. The time comes from the file name and the rest from the identity that
 * DbManager reads out of the file. projectIdentityHtml formats that identity and needs no helper
 * object.
 */
#include "ui/designer/rescuepointhelper.h"

#include "core/preset/devicemodelkey.h"
#include "ui/designer/projectmanagementui.h"

#include <QCoreApplication>
#include <QFileInfo>

RescuePointHelper::RescuePointHelper(const Ost::DeviceConfigRepo *repository,
                                     ProjectManagementUI *projectManagement)
    : m_repository(repository), m_projectManagement(projectManagement)
{
}

RescuePointsModel::Description RescuePointHelper::describe(const QString &path)
{
    RescuePointsModel::Description d;
    const QString name = QFileInfo(path).fileName();
    // Skips three characters, "sd" and the dash, and parses the rest. A name that does not match
    // the format to its end gives an invalid date.
    d.date = QDateTime::fromString(name.mid(prefix().size() + 1), QStringLiteral("yyyy-MM-ddTHH_mm_ss"));
    const Tav::DbManager::ProjectIdentity identity = Tav::DbManager::readProjectIdentity(m_repository, path);
    d.name = identity.displayName;
    d.details = projectIdentityHtml(identity);
    // Only Okay makes a row selectable in the model. OldVersion falls to Unreadable here, although
    // tryOpenProject would let the user confirm such a file.
    if (identity.fileState == Tav::DbManager::Okay)
        d.state = RescuePointsModel::Understood;
    else if (identity.fileState == Tav::DbManager::NewerVersion)
        d.state = RescuePointsModel::FromNewerVersion;
    else
        d.state = RescuePointsModel::Unreadable;
    return d;
}

// Asks about unsaved changes first, so the user can still cancel. The outcome is not passed back.
void RescuePointHelper::restore(const QString &path)
{
    m_projectManagement->openProjectFile(path, true);
}

QString projectIdentityHtml(const Tav::DbManager::ProjectIdentity &identity)
{
    // A free function has no tr, so the translation context is given by hand.
    const char *context = "RescuePointHelper";
    return QCoreApplication::translate(context, "<strong>DDD or Model Name</strong>: %1<br/>")
               .arg(identity.displayName) +
           QCoreApplication::translate(context, "<strong>Full Model Id</strong>: %1<br/>")
               .arg(Ost::formatModelKey(Ost::VendorId(identity.vendorId), identity.deviceTypeId,
                                        identity.modelId)) +
           QCoreApplication::translate(context, "<strong>File Version</strong>: %1<br/>")
               .arg(identity.fileVersion) +
           QCoreApplication::translate(context, "<strong>Status</strong>: %1<br/>")
               .arg(Tav::DbManager::fileStateText(identity.fileState)) +
           QCoreApplication::translate(context, "<strong>Content</strong>: %n preset(s)<br/>", nullptr,
                                       identity.presetCount);
}
