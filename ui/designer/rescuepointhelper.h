#pragma once

// The Designer's rescue points: project files named "sd-<time>", described by their project identity and
// restored as unnamed projects.

#include "logic/persistence/dbmanager.h"
#include "ui/designer/rescuepointsmodel.h"

class ProjectManagementUI;
namespace Ost {
class DeviceConfigRepo;
}

class RescuePointHelper : public RescuePointsModel::Helper
{
public:
    // Neither is owned; both must outlive the helper.
    RescuePointHelper(const Ost::DeviceConfigRepo *repository, ProjectManagementUI *projectManagement);

    static QString prefix() { return QStringLiteral("sd"); }

    RescuePointsModel::Description describe(const QString &path) override;
    // Opened as an internal file: unnamed, not among the recent projects.
    void restore(const QString &path) override;

private:
    const Ost::DeviceConfigRepo *m_repository;
    ProjectManagementUI *m_projectManagement;
};

// Name, model key, file version, file state and preset count as HTML lines.
QString projectIdentityHtml(const Tav::DbManager::ProjectIdentity &identity);
