#pragma once

#include "core/preset/exception.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace Ost {

// "DB query failed: %1": a statement's text and the driver's error, or why the one-row table gave nothing.
class DbSelectFailed : public Exception
{
public:
    explicit DbSelectFailed(const QString &detail);
};

// Columns of a table that the owning manager keeps at exactly one row. Reads are cached per column (a failed
// read too, as an invalid value, until clearCache); writes drop the column from the cache and are announced
// column by column once they reached the file. Statements splice only the program's own table and column
// names. GUI thread, like the connection.
class SqlSingeltonTable : public QObject
{
    Q_OBJECT

public:
    SqlSingeltonTable(const QSqlDatabase &database, const QString &table, QObject *parent = nullptr);
    ~SqlSingeltonTable() override;

    QVariant value(const QString &column);
    // False when the statement failed or found no row; then nothing is announced and the next read asks the
    // file.
    bool setValue(const QString &column, const QVariant &value);
    // Writes every differing column in one statement, in ascending column order.
    bool setValues(QVariantMap values);
    // One statement for all columns; throws DbSelectFailed and then keeps the cache as it was.
    void loadColumns(const QStringList &columns);
    void clearCache();

    const QString &tableName() const { return m_table; }
    // Why the last refused write was refused.
    QSqlError lastError() const { return m_lastError; }
    QString fileName() const { return m_database.databaseName(); }

Q_SIGNALS:
    void somethingChanged(const QString &column);

protected:
    QSqlDatabase m_database;

private:
    QString m_table;
    QHash<QString, QVariant> m_cache;
    QSqlError m_lastError;
};

} // namespace Ost
