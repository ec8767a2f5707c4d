#include "logic/persistence/databaseguard.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

namespace Tav {

namespace {

// Every table a project file or a device-definition database is read from.
const QStringList &tablesRead()
{
    static const QStringList names{QStringLiteral("presets"),
                                   QStringLiteral("measurements"),
                                   QStringLiteral("extra_measurements"),
                                   QStringLiteral("project_settings"),
                                   QStringLiteral("demo_devices"),
                                   QStringLiteral("binary_presets")};
    return names;
}

// The handle of an open connection of Qt's SQLite driver, which links the same SQLite library as this file.
sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

QString quotedIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

} // namespace

int setCellBound(const QSqlDatabase &database, int maxCellBytes)
{
    sqlite3 *handle = sqliteHandle(database);
    return handle ? sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, maxCellBytes) : -1;
}

int guardConnection(const QSqlDatabase &database, int maxCellBytes)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA trusted_schema = OFF;")))
        return -1;
    return setCellBound(database, maxCellBytes);
}

QString unsafeLayout(const QSqlDatabase &database, const QString &schema)
{
    const QString prefix = quotedIdentifier(schema) + QLatin1Char('.');
    QStringList present;
    {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("SELECT name, type, sql FROM %1sqlite_master;").arg(prefix)))
            return QStringLiteral("its schema cannot be read: %1").arg(query.lastError().text());
        while (query.next()) {
            const QString name = query.value(0).toString();
            if (!tablesRead().contains(name, Qt::CaseInsensitive))
                continue;
            const QString type = query.value(1).toString();
            if (type == QLatin1String("index") || type == QLatin1String("trigger"))
                continue;
            if (type != QLatin1String("table") ||
                !query.value(2).toString().startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive))
                return QStringLiteral("%1 is a %2, not a table")
                    .arg(name, type == QLatin1String("table") ? QStringLiteral("virtual table") : type);
            present.append(name);
        }
    }
    for (const QString &table : qAsConst(present)) {
        // table_xinfo lists what table_info leaves out: the hidden columns and the generated ones (hidden 2,
        // 3).
        QSqlQuery columns(database);
        if (!columns.exec(QStringLiteral("PRAGMA %1table_xinfo(%2);").arg(prefix, quotedIdentifier(table))))
            return QStringLiteral("the columns of %1 cannot be read: %2")
                .arg(table, columns.lastError().text());
        const int nameColumn = columns.record().indexOf(QStringLiteral("name"));
        const int hiddenColumn = columns.record().indexOf(QStringLiteral("hidden"));
        if (nameColumn < 0 || hiddenColumn < 0)
            return QStringLiteral("the columns of %1 cannot be read").arg(table);
        while (columns.next()) {
            if (columns.value(hiddenColumn).toInt() != 0)
                return QStringLiteral("column %1 of %2 is computed or hidden")
                    .arg(columns.value(nameColumn).toString(), table);
        }
    }
    if (present.contains(QStringLiteral("presets"), Qt::CaseInsensitive)) {
        // length() of a blob takes its size from the record header; a larger text is refused unread.
        const int before = setCellBound(database, maxStoredPresetBytes);
        QSqlQuery sizes(database);
        const bool read =
            sizes.exec(QStringLiteral("SELECT max(length(xml)) FROM %1presets;").arg(prefix)) && sizes.next();
        const qint64 largest = read ? sizes.value(0).toLongLong() : 0;
        const QString error = sizes.lastError().text();
        sizes.finish();
        if (before >= 0)
            setCellBound(database, before);
        if (!read)
            return QStringLiteral("the stored presets cannot be read within %1 bytes each: %2")
                .arg(maxStoredPresetBytes)
                .arg(error);
        if (largest > maxStoredPresetBytes)
            return QStringLiteral("a stored preset is larger than %1 bytes").arg(maxStoredPresetBytes);
    }
    return QString();
}

} // namespace Tav
