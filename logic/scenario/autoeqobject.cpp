/*
 * Reads, writes and deletes the rows of one auto-EQ, using the table name and columns its model
 * provides. The base class decides when to call these methods and handles the errors they throw.
 */
#include "logic/scenario/autoeqobject.h"

#include "logic/scenario/autoeqsmodel.h"
#include "logic/scenario/scenariorecords.h"

#include <QSqlQuery>

namespace Tav {

AutoEqObject::AutoEqObject(AutoEqsModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_id(row.value(0).toInt())
{
}

AutoEqObject::~AutoEqObject() = default;

void AutoEqObject::deleteRows()
{
    QSqlDatabase db = model()->database();
    // The biquad rows refer to the auto-EQ by id, so they go first; a failing statement throws and
    // leaves the rollback to the caller.
    for (const char *statement :
         {"DELETE FROM auto_eq_biquad WHERE auto_eq_id=?;", "DELETE FROM auto_eq WHERE id=?;"}) {
        QSqlQuery query(db);
        query.prepare(QLatin1String(statement));
        query.addBindValue(m_id);
        execOrThrow(query);
    }
}

void AutoEqObject::saveRows()
{
    updateRecord(model()->database(), record(QString()), model()->tableName());
}

QSqlRecord AutoEqObject::loadRecord(const QString &alias)
{
    // There are no joined rows here, so an alias yields an empty record.
    if (!alias.isEmpty())
        return QSqlRecord();
    QStringList columns = model()->selectColumns();
    // Older files have no colour.
    if (model()->fileVersion() >= 3)
        columns << QStringLiteral("colour");
    return selectRecord(model()->database(), model()->tableName(), columns, m_id);
}

QStringList AutoEqObject::dependentKeys(const QString &)
{
    return {};
}

} // namespace Tav
