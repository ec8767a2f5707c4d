#include "logic/persistence/databaseguard.h"

#include "core/preset/outsidefile.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUrl>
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

// The columns of the tables read which the program fills with short texts.
const QList<QPair<QString, QString>> &shortTextColumns()
{
    static const QList<QPair<QString, QString>> columns{
        {QStringLiteral("presets"), QStringLiteral("name")},
        {QStringLiteral("measurements"), QStringLiteral("name")},
        {QStringLiteral("extra_measurements"), QStringLiteral("name")},
        {QStringLiteral("demo_devices"), QStringLiteral("name")},
        {QStringLiteral("project_settings"), QStringLiteral("model_name")},
        {QStringLiteral("project_settings"), QStringLiteral("device_configuration")}};
    return columns;
}

QString quotedIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The largest length() of the column, read with cells of more than boundBytes refused unread (length() of a
// blob takes its size from the record header); -1, with the error, when it cannot be read so.
qint64 longestValue(const QSqlDatabase &database, const QString &prefix, const QString &table,
                    const QString &column, int boundBytes, QString *error)
{
    const int before = setCellBound(database, boundBytes);
    QSqlQuery query(database);
    const bool read = query.exec(QStringLiteral("SELECT max(length(%1)) FROM %2%3;")
                                     .arg(quotedIdentifier(column), prefix, quotedIdentifier(table))) &&
                      query.next();
    const qint64 longest = read ? query.value(0).toLongLong() : -1;
    *error = query.lastError().text();
    query.finish();
    if (before >= 0)
        setCellBound(database, before);
    return longest;
}

} // namespace

QString outsideDatabaseRefusal(const QString &path)
{
    return Ost::outsideFileRefusal(path, Ost::maxProjectFileBytes);
}

QString readOnlyUri(const QString &path)
{
    // Percent-encoded, so that a '?' or '#' of the name stays part of it.
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
           QStringLiteral("?mode=ro");
}

bool isAttachedReadOnly(const QSqlDatabase &database, const QString &schema)
{
    sqlite3 *handle = sqliteHandle(database);
    return handle && sqlite3_db_readonly(handle, schema.toUtf8().constData()) == 1;
}

bool isBusyError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED);
}

QString inUseReason()
{
    return QStringLiteral("is in use by another program");
}

int setBusyTimeout(const QSqlDatabase &database, int ms)
{
    if (!sqliteHandle(database))
        return -1;
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout;")) || !query.next())
        return -1;
    const int before = query.value(0).toInt();
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(ms)))
        return -1;
    return before;
}

int setCellBound(const QSqlDatabase &database, int maxCellBytes)
{
    sqlite3 *handle = sqliteHandle(database);
    return handle ? sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, maxCellBytes) : -1;
}

int guardConnection(const QSqlDatabase &database, int maxCellBytes)
{
    // The bounds first: the file's schema may be read with the first statement.
    sqlite3 *handle = sqliteHandle(database);
    if (!handle)
        return -1;
    sqlite3_limit(handle, SQLITE_LIMIT_SQL_LENGTH, maxStatementBytes);
    const int before = setCellBound(database, maxCellBytes);
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA trusted_schema = OFF;"))) {
        setCellBound(database, before);
        return -1;
    }
    return before;
}

QString unsafeLayout(const QSqlDatabase &database, const QString &schema)
{
    const QString prefix = quotedIdentifier(schema) + QLatin1Char('.');
    QStringList present;
    {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("SELECT name, type, sql, tbl_name FROM %1sqlite_master;").arg(prefix)))
            return QStringLiteral("its schema cannot be read: %1").arg(query.lastError().text());
        while (query.next()) {
            const QString name = query.value(0).toString();
            const QString type = query.value(1).toString();
            // This program's files carry no index. One the file brings could answer a read with keys of
            // its own, which need not be the table's values: a length, a name, a whole row.
            if (type == QLatin1String("index") &&
                tablesRead().contains(query.value(3).toString(), Qt::CaseInsensitive))
                return QStringLiteral("table %1 carries an index (%2), which files of this program never do")
                    .arg(query.value(3).toString(), name);
            if (!tablesRead().contains(name, Qt::CaseInsensitive))
                continue;
            // Triggers run only on writes, and the file is never written.
            if (type == QLatin1String("index") || type == QLatin1String("trigger"))
                continue;
            if (type != QLatin1String("table") ||
                !query.value(2).toString().startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive))
                return QStringLiteral("%1 is a %2, not a table")
                    .arg(name, type == QLatin1String("table") ? QStringLiteral("virtual table") : type);
            present.append(name);
        }
    }
    // The columns of each table, in lower case (SQLite compares names so).
    QHash<QString, QSet<QString>> columnsOf;
    for (const QString &table : qAsConst(present)) {
        // table_xinfo lists what table_info leaves out: the hidden columns and the generated ones (hidden 2,
        // 3).
        QSqlQuery columns(database);
        if (!columns.exec(QStringLiteral("PRAGMA %1table_xinfo(%2);").arg(prefix, quotedIdentifier(table))))
            return QStringLiteral("the columns of %1 cannot be read: %2")
                .arg(table, columns.lastError().text());
        const int nameColumn = columns.record().indexOf(QStringLiteral("name"));
        const int hiddenColumn = columns.record().indexOf(QStringLiteral("hidden"));
        const int defaultColumn = columns.record().indexOf(QStringLiteral("dflt_value"));
        if (nameColumn < 0 || hiddenColumn < 0 || defaultColumn < 0)
            return QStringLiteral("the columns of %1 cannot be read").arg(table);
        QSet<QString> &names = columnsOf[table.toLower()];
        while (columns.next()) {
            const QString name = columns.value(nameColumn).toString();
            if (columns.value(hiddenColumn).toInt() != 0)
                return QStringLiteral("column %1 of %2 is computed or hidden").arg(name, table);
            if (columns.value(defaultColumn).toString().size() > maxColumnDefaultChars)
                return QStringLiteral("column %1 of %2 has a default longer than %3 characters")
                    .arg(name, table)
                    .arg(maxColumnDefaultChars);
            names.insert(name.toLower());
        }
    }
    QString error;
    if (columnsOf.value(QStringLiteral("presets")).contains(QStringLiteral("xml"))) {
        const qint64 largest =
            longestValue(database, prefix, QStringLiteral("presets"), QStringLiteral("xml"),
                         maxStoredPresetBytes, &error);
        if (largest < 0)
            return QStringLiteral("the stored presets cannot be read within %1 bytes each: %2")
                .arg(maxStoredPresetBytes)
                .arg(error);
        if (largest > maxStoredPresetBytes)
            return QStringLiteral("a stored preset is larger than %1 bytes").arg(maxStoredPresetBytes);
    }
    for (const auto &column : shortTextColumns()) {
        if (!columnsOf.value(column.first).contains(column.second))
            continue;
        // No character of a text takes more than four bytes.
        const qint64 longest =
            longestValue(database, prefix, column.first, column.second, 4 * maxStoredTextChars, &error);
        if (longest < 0)
            return QStringLiteral("column %1 of %2 cannot be read within %3 characters: %4")
                .arg(column.second, column.first)
                .arg(maxStoredTextChars)
                .arg(error);
        if (longest > maxStoredTextChars)
            return QStringLiteral("column %1 of %2 holds a text longer than %3 characters")
                .arg(column.second, column.first)
                .arg(maxStoredTextChars);
    }
    return QString();
}

} // namespace Tav
