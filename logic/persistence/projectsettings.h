#pragma once

#include "logic/persistence/sqlsingeltontable.h"

#include <QByteArray>
#include <QJsonObject>

namespace Tav {

// The one-row table "project_settings". Which optional columns the file has is looked up at construction and
// again by detectColumns, which the manager runs after a schema upgrade.
class ProjectSettings : public Ost::SqlSingeltonTable
{
    Q_OBJECT

public:
    explicit ProjectSettings(const QSqlDatabase &database, QObject *parent = nullptr);

    void detectColumns();

    bool hasDeviceConfiguration() const { return m_hasDeviceConfiguration; }
    bool hasVendorId() const { return m_hasVendorId; }
    bool hasRevision() const { return m_hasRevision; }
    bool hasRequiredHwFeatures() const { return m_hasRequiredHwFeatures; }

    // Empty without the column or when the text is no JSON object.
    QJsonObject deviceConfiguration();
    bool setDeviceConfiguration(const QJsonObject &configuration);
    // The stored text of a device configuration, for writes that go in with others.
    static QByteArray encodedDeviceConfiguration(const QJsonObject &configuration);
    bool isStandalone();      // true without "revision"
    int modelId();            // 0xffff without "vendor_id"
    QString modelName();      // empty without "vendor_id"
    int requiredHwFeatures(); // 0 without the column
    int revision();           // 0 without the column
    int deviceTypeId();
    // As stored; callers wanting one byte clamp it (above 255 is 255).
    int vendorId();

private:
    bool m_hasDeviceConfiguration = false;
    bool m_hasVendorId = false;
    bool m_hasRevision = false;
    bool m_hasRequiredHwFeatures = false;
};

// The project's device type id; 0 without settings.
int projectDeviceTypeId(ProjectSettings *settings);

} // namespace Tav
