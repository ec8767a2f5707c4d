/*
 * Gives typed access to the single settings row of a project on top of the cached column reads of
 * its base class. Construction looks up which optional columns the table has, and most getters for
 * such columns test that flag before reading. This keeps older tables from running a SELECT on a
 * column they lack. After a schema change detectColumns must run again, or the getters go on
 * returning their defaults.
 */
#include "logic/persistence/projectsettings.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Tav {

ProjectSettings::ProjectSettings(const QSqlDatabase &database, QObject *parent)
    : Ost::SqlSingeltonTable(database, QStringLiteral("project_settings"), parent)
{
    detectColumns();
}

void ProjectSettings::detectColumns()
{
    // Cleared first so that a repeated lookup starts afresh; when the table is missing, all four
    // stay false.
    m_hasDeviceConfiguration = m_hasVendorId = m_hasRevision = m_hasRequiredHwFeatures = false;
    QSqlQuery query(m_database);
    query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(tableName()));
    const int nameColumn = query.record().indexOf(QStringLiteral("name"));
    while (query.next()) {
        const QString name = query.value(nameColumn).toString();
        // The loop sees one column at a time, so the flags are accumulated; plain assignment would
        // keep only the answer for the last column.
        m_hasDeviceConfiguration |= name == QLatin1String("device_configuration");
        m_hasVendorId |= name == QLatin1String("vendor_id");
        m_hasRevision |= name == QLatin1String("revision");
        m_hasRequiredHwFeatures |= name == QLatin1String("required_hw_features");
    }
}

QJsonObject ProjectSettings::deviceConfiguration()
{
    if (!m_hasDeviceConfiguration)
        return {};
    // Text that does not parse gives a null document, whose object() is empty, so no error reaches
    // the caller.
    return QJsonDocument::fromJson(value(QStringLiteral("device_configuration")).toByteArray()).object();
}

bool ProjectSettings::setDeviceConfiguration(const QJsonObject &configuration)
{
    return setValue(QStringLiteral("device_configuration"), encodedDeviceConfiguration(configuration));
}

QByteArray ProjectSettings::encodedDeviceConfiguration(const QJsonObject &configuration)
{
    return QJsonDocument(configuration).toJson(QJsonDocument::Indented);
}

bool ProjectSettings::isStandalone()
{
    // The test comes first, so is_standalone is not queried when there is no revision column.
    return !m_hasRevision || value(QStringLiteral("is_standalone")).toBool();
}

int ProjectSettings::modelId()
{
    // The vendor_id flag also stands for model_id and model_name, which have no flags of their
    // own.
    return m_hasVendorId ? value(QStringLiteral("model_id")).toInt() : 0xffff;
}

QString ProjectSettings::modelName()
{
    return m_hasVendorId ? value(QStringLiteral("model_name")).toString() : QString();
}

int ProjectSettings::requiredHwFeatures()
{
    return m_hasRequiredHwFeatures ? value(QStringLiteral("required_hw_features")).toInt() : 0;
}

int ProjectSettings::revision()
{
    return m_hasRevision ? value(QStringLiteral("revision")).toInt() : 0;
}

int ProjectSettings::deviceTypeId()
{
    return value(QStringLiteral("device_type_id")).toInt();
}

int ProjectSettings::vendorId()
{
    // Read without a test of the flag; callers ask hasVendorId() first, as projectVendorId does.
    return value(QStringLiteral("vendor_id")).toInt();
}

int projectDeviceTypeId(ProjectSettings *settings)
{
    return settings ? settings->deviceTypeId() : 0;
}

} // namespace Tav
