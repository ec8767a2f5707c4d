#pragma once

// Row access of the scenario objects: a statement that must succeed, one row read by key, one row written
// back by key, one row inserted from a record, the rows of a table counted. Statements splice only the
// program's own table and column names; values are bound.

#include "core/preset/exception.h"

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

class QSqlQuery;

namespace Ost {

// "DB transaction failed: %1"; thrown inside a transaction, which its catcher rolls back.
class DbTransactionFailed : public Exception
{
public:
    explicit DbTransactionFailed(const QString &detail);
};

} // namespace Ost

namespace Tav {

// "Found inconsistent project data: %1": stored scenario data that cannot be interpreted.
class ScenarioDataInconsistency : public Ost::Exception
{
public:
    explicit ScenarioDataInconsistency(const QString &detail);
};

// Executes the prepared, bound query; Ost::DbTransactionFailed with the statement, " -> " and the error.
void execOrThrow(QSqlQuery &query);
// The row whose first column equals id; a record of the columns with null values when there is none (logged).
QSqlRecord selectRecord(const QSqlDatabase &database, const QString &table, const QStringList &columns,
                        int id);
// Writes the record's fields after the first into the row keyed by the first; throws
// Ost::DbTransactionFailed.
void updateRecord(const QSqlDatabase &database, const QSqlRecord &record, const QString &table);
// "INSERT INTO <table>(<generated fields>) VALUES(?, ...);" with the generated fields' values; the new row's id.
// Throws Ost::DbTransactionFailed.
int insertRecord(QSqlDatabase db, const QSqlRecord &record, const QString &table);
// The number of rows of the table; throws Ost::DbTransactionFailed.
int countRows(QSqlDatabase &db, const QString &table);

} // namespace Tav
