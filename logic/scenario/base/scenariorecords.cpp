/*
 * Builds and runs the short SQL statements with which scenario rows are read, updated, inserted
 * and counted. Names are spliced into the text, while values are bound in the order of their
 * question marks. Reading and updating take the first column as the key. Failing writes and counts
 * throw with the statement and the driver's message, whereas a failing read is logged and answered
 * with null values.
 */
#include "logic/scenario/base/scenariorecords.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace Ost {

DbTransactionFailed::DbTransactionFailed(const QString &detail)
    : Exception(QStringLiteral("DB transaction failed: %1").arg(detail))
{
}

} // namespace Ost

namespace Tav {

namespace {

QString failureOf(const QSqlQuery &query)
{
    return query.lastQuery() + QStringLiteral(" -> ") + query.lastError().text();
}

} // namespace

ScenarioDataInconsistency::ScenarioDataInconsistency(const QString &detail)
    : Ost::Exception(QStringLiteral("Found inconsistent project data: %1").arg(detail))
{
}

void execOrThrow(QSqlQuery &query)
{
    if (!query.exec())
        throw Ost::DbTransactionFailed(failureOf(query));
}

QSqlRecord selectRecord(const QSqlDatabase &database, const QString &table, const QStringList &columns,
                        int id)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?;")
                      .arg(columns.join(QStringLiteral(", ")), table, columns.value(0)));
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning() << query.lastQuery() << "failed:" << query.lastError().text();
    } else if (!query.next()) {
        qDebug() << "id" << id << "not found in" << table;
    }
    // A select that ran but found no row still describes its columns here, with null values, so
    // only a failed statement needs the fallback below.
    QSqlRecord record = query.record();
    // A failed statement knows no columns; the caller still gets the ones it asked for.
    if (record.isEmpty()) {
        for (const QString &column : columns)
            record.append(QSqlField(column));
    }
    return record;
}

// A record (id, name, gain) gives "UPDATE t SET name = ?, gain = ? WHERE id=?;". The key's mark
// comes last, so field 0 is bound after the others. An id that matches no row changes nothing and
// does not throw.
void updateRecord(const QSqlDatabase &database, const QSqlRecord &record, const QString &table)
{
    QStringList assignments;
    for (int i = 1; i < record.count(); ++i)
        assignments << record.fieldName(i) + QStringLiteral(" = ?");
    QSqlQuery query(database);
    query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3=?;")
                      .arg(table, assignments.join(QStringLiteral(", ")), record.fieldName(0)));
    for (int i = 1; i < record.count(); ++i)
        query.addBindValue(record.value(i));
    query.addBindValue(record.value(0));
    execOrThrow(query);
}

int insertRecord(QSqlDatabase db, const QSqlRecord &record, const QString &table)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < record.count(); ++i) {
        // A field marked as not generated stays out of the statement, so its column takes the
        // table's default; an id left out this way is assigned by SQLite.
        if (!record.isGenerated(i))
            continue;
        names << record.fieldName(i);
        marks << QStringLiteral("?");
        values << record.value(i);
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3);").arg(table, names.join(", "), marks.join(", ")));
    for (const QVariant &value : values)
        query.addBindValue(value);
    qDebug() << query.lastQuery();
    execOrThrow(query);
    return query.lastInsertId().toInt();
}

int countRows(QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1;").arg(table)))
        throw Ost::DbTransactionFailed(failureOf(query));
    // count(*) yields one row even for an empty table, so an empty table is reported as 0 through
    // the first branch.
    return query.next() ? query.value(0).toInt() : 0;
}

} // namespace Tav
