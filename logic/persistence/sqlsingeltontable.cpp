/*
 * Reads and writes the columns of a one-row table through a cache keyed by column name. A first
 * read fills an entry, and a write drops it, so the next read fetches what the database holds.
 * Successful writes are then announced column by column. Table and column names become part of the
 * SQL text, since placeholders can stand only for values, so callers must pass plain identifiers.
 * A change made to the table by other means shows only after clearCache or loadColumns.
 */
#include "logic/persistence/sqlsingeltontable.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Ost {

DbSelectFailed::DbSelectFailed(const QString &detail)
    : Exception(QStringLiteral("DB query failed: %1").arg(detail))
{
}

SqlSingeltonTable::SqlSingeltonTable(const QSqlDatabase &database, const QString &table, QObject *parent)
    : QObject(parent), m_database(database), m_table(table)
{
}

SqlSingeltonTable::~SqlSingeltonTable() = default;

QVariant SqlSingeltonTable::value(const QString &column)
{
    const auto cached = m_cache.constFind(column);
    if (cached != m_cache.constEnd())
        return cached.value();
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT %1 FROM %2;").arg(column, m_table));
    query.exec();
    QVariant result;
    if (query.next())
        result = query.value(0);
    else
        qCritical() << "Failed to execute query:" << query.executedQuery();
    // A failed read is cached too, as an invalid value; later reads return it without a query
    // until the column is written or loaded or the cache is cleared.
    m_cache.insert(column, result);
    return result;
}

bool SqlSingeltonTable::setValue(const QString &column, const QVariant &value)
{
    // An equal value counts as written but sends no signal, so a listener that writes the same
    // value back causes no loop.
    if (this->value(column) == value)
        return true;
    // Dropped before the write, so that a listener reading the column gets the new value, and
    // after a failure the stored one is read again.
    m_cache.remove(column);
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE %1 SET %2 = ?").arg(m_table, column));
    query.addBindValue(value);
    // SQLite counts matched rows, so 0 means the one row is missing.
    if (!query.exec() || query.numRowsAffected() == 0) {
        m_lastError = query.lastError();
        qCritical() << "Failed writing" << column << "of" << m_table << ":" << m_lastError.text();
        return false;
    }
    Q_EMIT somethingChanged(column);
    return true;
}

bool SqlSingeltonTable::setValues(QVariantMap values)
{
    QStringList assignments;
    for (auto it = values.begin(); it != values.end();) {
        // Unchanged columns leave the map. It is walked in key order here and when binding, so
        // marks and values line up: with a unchanged, b = 2 and c = 3, the text is "b = ?, c = ?"
        // and 2 and 3 are bound.
        if (value(it.key()) == it.value()) {
            it = values.erase(it);
        } else {
            assignments << QStringLiteral("%1 = ?").arg(it.key());
            ++it;
        }
    }
    if (assignments.isEmpty())
        return true;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE %1 SET %2;").arg(m_table, assignments.join(QStringLiteral(", "))));
    for (const QVariant &v : qAsConst(values))
        query.addBindValue(v);
    const bool written = query.exec() && query.numRowsAffected() > 0;
    // All entries go before the first signal, so a listener to one column does not read an old
    // value of another.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_cache.remove(it.key());
    if (!written) {
        m_lastError = query.lastError();
        qCritical() << "Failed writing" << values.keys() << "of" << m_table << ":" << m_lastError.text();
        return false;
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        Q_EMIT somethingChanged(it.key());
    return true;
}

void SqlSingeltonTable::loadColumns(const QStringList &columns)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT %1 FROM %2;").arg(columns.join(QStringLiteral(", ")), m_table));
    // Unlike value(), this throws on failure, and the cache is touched only once the row has been
    // read.
    if (!query.exec())
        throw DbSelectFailed(query.lastQuery() + QStringLiteral(" -> ") + query.lastError().text());
    if (!query.next())
        throw DbSelectFailed(QStringLiteral("Singleton %1 contains no entry").arg(m_table));
    for (int i = 0; i < columns.size(); ++i)
        m_cache.insert(columns.at(i), query.value(i));
}

void SqlSingeltonTable::clearCache()
{
    m_cache.clear();
}

} // namespace Ost
