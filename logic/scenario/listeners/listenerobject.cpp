/*
 * Handles what all kinds of listener object share: deleting, saving and loading their row,
 * limiting positions and reading typed values. The accessors read columns by number, so they
 * depend on the order given by columnNames(). Removal is handed on to the model, which tells the
 * averaging groups and the rest of the scenario.
 */
#include "logic/scenario/listeners/listenerobject.h"

#include "logic/scenario/base/apoactionmanager.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/base/scenariorecords.h"

#include <QSqlQuery>

#include <cmath>

namespace Tav {

namespace {

constexpr double kPlanLimit = 10000.0;
constexpr double kHeightLimit = 1000.0;

} // namespace

double limitToRange(double value, double lower, double upper)
{
    if (value > upper)
        value = upper;
    // A value that is not a number fails both comparisons; the negated form catches it where
    // "value < lower" would let it through.
    if (!(value >= lower))
        value = lower;
    return value;
}

// Accessors and createObject() use these positions, such as 1 for the type and 7 for the colour,
// so a new column belongs at the end. Version 7 gives eight columns, version 8 nine.
QStringList ListenerObject::columnNames(int fileVersion)
{
    QStringList columns{"id", "object_type", "name", "pos_x", "pos_y", "pos_z", "dir_phi", "colour"};
    if (fileVersion > 7)
        columns << QStringLiteral("is_computed");
    return columns;
}

const QStringList &ListenerObject::geometryColumns()
{
    static const QStringList columns{"pos_x", "pos_y", "pos_z"};
    return columns;
}

ListenerObject::ListenerObject(ListenerObjectsModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_actions(new APOActionManager(this))
{
    m_actions->addBoolAction(QStringLiteral("is_computed"), tr("Compute Field in Simulation"));
}

ListenerObject::~ListenerObject() = default;

void ListenerObject::deleteRows()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE id=?;").arg(model()->tableName()));
    query.addBindValue(id());
    execOrThrow(query);
}

void ListenerObject::saveRows()
{
    updateRecord(model()->database(), record(QString()), model()->tableName());
}

QSqlRecord ListenerObject::loadRecord(const QString &alias)
{
    // Only the main record, with the empty alias, can be loaded here.
    if (!alias.isEmpty())
        return QSqlRecord();
    return selectRecord(model()->database(), model()->tableName(), columnNames(model()->fileVersion()),
                        record(QString()).value(0).toInt());
}

QStringList ListenerObject::dependentKeys(const QString &)
{
    return {};
}

// Changes the value in place: a pos_x of 12000 becomes 10000, a pos_z of -1500 becomes -1000.
// Other keys pass unchanged.
void ListenerObject::adjustValue(const QString &key, QVariant &value)
{
    if (key == QLatin1String("pos_x") || key == QLatin1String("pos_y"))
        value = limitToRange(value.toDouble(), -kPlanLimit, kPlanLimit);
    else if (key == QLatin1String("pos_z"))
        value = limitToRange(value.toDouble(), -kHeightLimit, kHeightLimit);
}

void ListenerObject::afterRemoved()
{
    // The cast gives null when the model is of another kind; then nobody is told.
    if (ListenerObjectsModel *listeners = listenerObjectsModel())
        listeners->forgetListener(this);
}

bool ListenerObject::isEvaluable()
{
    return true;
}

int ListenerObject::objectType()
{
    return valueAt(1).toInt();
}

QColor ListenerObject::colour()
{
    return QColor(valueAt(7).toString());
}

QVector3D ListenerObject::position()
{
    return QVector3D(valueAt(3).toFloat(), valueAt(4).toFloat(), valueAt(5).toFloat());
}

ListenerObjectsModel *ListenerObject::listenerObjectsModel() const
{
    return qobject_cast<ListenerObjectsModel *>(model());
}

} // namespace Tav
