/*
 * Binds the auto_eq table to the generic table model: it supplies the table name, the columns to
 * read and the AutoEqObject built from a record. Loading, comparing with the rows already held and
 * change signals are inherited, and the base class calls these overrides while it reads. Sibling
 * models are looked up through the scenario database on each call, not cached. insertAutoEq is
 * static and works on the caller's query alone, so a model shows the new row after its next
 * reload.
 */
#include "logic/scenario/autoeq/autoeqsmodel.h"

#include "logic/scenario/autoeq/autoeqobject.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/systems/devicesmodel.h"

#include <QSqlQuery>

namespace Tav {

AutoEqsModel::AutoEqsModel(AbstractScenarioDb *db) : AbstractPersistentObjectsModel(db) {}

AutoEqsModel::~AutoEqsModel() = default;

int AutoEqsModel::columnCount(const QModelIndex &parent) const
{
    // Has to equal the number of entries in selectColumns, since views address the selected
    // columns by index.
    return parent.isValid() ? 0 : 12;
}

AbstractPersistentObjectsModel::ObjectPtr AutoEqsModel::createObject(const QSqlRecord &record)
{
    return ObjectPtr(new AutoEqObject(this, record));
}

QString AutoEqsModel::tableName() const
{
    return QStringLiteral("auto_eq");
}

QStringList AutoEqsModel::selectColumns() const
{
    // The id must stay first: the base class sorts by the first column and takes it as the
    // object's id.
    return {"id",
            "name",
            "listener_object_id",
            "low_cut_off_filter_char",
            "low_cut_off_freq",
            "low_cut_off_order",
            "high_cut_off_filter_char",
            "high_cut_off_freq",
            "high_cut_off_order",
            "slope_db_octave",
            "log_smooth_bw_oct_fraction",
            "max_boost_db"};
}

AutoEqObject *AutoEqsModel::autoEqAt(int row) const
{
    return qobject_cast<AutoEqObject *>(objectAt(row));
}

DevicesModel *AutoEqsModel::devicesModel() const
{
    return qobject_cast<DevicesModel *>(scenarioDb()->table(QStringLiteral("device")));
}

ListenerObjectsModel *AutoEqsModel::listenerObjectsModel() const
{
    return qobject_cast<ListenerObjectsModel *>(scenarioDb()->table(QStringLiteral("listener_object")));
}

SpeakerLibraryModel *AutoEqsModel::speakerLibraryModel() const
{
    return scenarioDb()->speakerLibraryModel();
}

void AutoEqsModel::forgetListener(QObject *listenerObject)
{
    auto *listener = qobject_cast<AbstractPersistentObject *>(listenerObject);
    if (!listener)
        return;
    const int listenerId = listener->id();
    for (int row = 0; row < rowCount(); ++row) {
        // A NULL reference converts to 0 with toInt, so it is ruled out before the ids are
        // compared.
        const QVariant named = objectAt(row)->value(QStringLiteral("listener_object_id"));
        if (!named.isNull() && named.toInt() == listenerId) {
            // One reload rereads the whole table, so the first match is enough; the loop must not
            // go on over a list that has just changed.
            reload();
            return;
        }
    }
}

int AutoEqsModel::insertAutoEq(QSqlQuery &query, const QString &name, const QVariant &listener,
                               const QColor &colour)
{
    // The twelve placeholders are bound by position: name, listener, nine settings, colour.
    // Reordering the columns means reordering the binds.
    query.prepare(QStringLiteral("INSERT INTO auto_eq(\n"
                                 "name,\n"
                                 "listener_object_id,\n"
                                 "low_cut_off_filter_char, low_cut_off_freq, low_cut_off_order,\n"
                                 "high_cut_off_filter_char, high_cut_off_freq, high_cut_off_order,\n"
                                 "slope_db_octave, log_smooth_bw_oct_fraction, max_boost_db,\n"
                                 "colour\n"
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    query.addBindValue(name);
    query.addBindValue(listener.isValid() ? listener : QVariant(QVariant::Int));
    // In column order: low cut-off 2, 100.0, 4; high cut-off 2, 20000.0, 4; then slope 0.0,
    // smoothing 10.0 and boost 20.0.
    for (const QVariant &setting : {QVariant(2), QVariant(100.0), QVariant(4), QVariant(2), QVariant(20000.0),
                                    QVariant(4), QVariant(0.0), QVariant(10.0), QVariant(20.0)})
        query.addBindValue(setting);
    query.addBindValue(colour.name());
    execOrThrow(query);
    return query.lastInsertId().toInt();
}

} // namespace Tav
