/*
 * Maps rows of "listener_object" to objects and back. createObject() checks a row's type and wraps
 * the row; the object then reads its fields by position and reaches the database, table name and
 * column list through its model. The object's main row goes by the empty alias, which saveRows()
 * and loadRecord() both use.
 */
#include "logic/scenario/listenerobjectsmodel.h"

#include "logic/scenario/scenariodbmanager.h"
#include "logic/scenario/scenariorecords.h"

#include <QSqlQuery>

namespace Tav {

ListenerObject::ListenerObject(ListenerObjectsModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row)
{
}

ListenerObject::~ListenerObject() = default;

void ListenerObject::deleteRows()
{
    // Rows that refer to the object go before its own row, so a failure part-way leaves no
    // geometry or average row naming a deleted id.
    for (const char *statement : {"DELETE FROM listener_object_geometry WHERE listener_object_id=?;",
                                  "DELETE FROM listener_object_average WHERE average_id=?;",
                                  "DELETE FROM listener_object WHERE id=?;"}) {
        QSqlQuery query(model()->database());
        query.prepare(QLatin1String(statement));
        query.addBindValue(id());
        execOrThrow(query);
    }
}

void ListenerObject::saveRows()
{
    updateRecord(model()->database(), record(QString()), model()->tableName());
}

QSqlRecord ListenerObject::loadRecord(const QString &alias)
{
    // Only the main row is known here; a named alias yields an empty record.
    if (!alias.isEmpty())
        return QSqlRecord();
    return selectRecord(model()->database(), model()->tableName(), model()->selectColumns(),
                        record(QString()).value(0).toInt());
}

QStringList ListenerObject::dependentKeys(const QString &)
{
    return {};
}

void ListenerObject::afterRemoved()
{
    if (ScenarioDbManager *manager = scenarioDb())
        manager->onListenerRemoved(this);
}

int ListenerObject::objectType()
{
    return valueAt(1).toInt();
}

bool ListenerObject::isListenerArea()
{
    const int type = objectType();
    return type >= 1 && type <= 5;
}

ListenerObjectsModel::ListenerObjectsModel(Scenario *scenario, ScenarioDbManager *manager)
    : AbstractPersistentObjectsModel(manager), m_scenario(scenario)
{
}

ListenerObjectsModel::~ListenerObjectsModel() = default;

int ListenerObjectsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 8;
}

AbstractPersistentObjectsModel::ObjectPtr ListenerObjectsModel::createObject(const QSqlRecord &record)
{
    // A null type converts to 0 and is accepted; 7 throws before an object is allocated.
    const int type = record.value(1).toInt();
    if (type < 0 || type > 6)
        throw ScenarioDataInconsistency(QStringLiteral("Unknown ListenerObject type %1").arg(type));
    return ObjectPtr(new ListenerObject(this, record));
}

QString ListenerObjectsModel::tableName() const
{
    return QStringLiteral("listener_object");
}

QStringList ListenerObjectsModel::selectColumns() const
{
    // The order matters: loadRecord() takes the id from index 0 and objectType() reads index 1.
    // columnCount() repeats the length of this list as 8.
    return {"id", "object_type", "name", "pos_x", "pos_y", "pos_z", "dir_phi", "colour"};
}

ListenerObject *ListenerObjectsModel::listenerAt(int row) const
{
    return qobject_cast<ListenerObject *>(objectAt(row));
}

} // namespace Tav
