/*
 * Gives listener areas their export action and clears their geometry rows on deletion. Triggering
 * the action only emits distributionExportRequested(); the export itself is left to whoever is
 * connected.
 */
#include "logic/scenario/listenerareaobject.h"

#include "logic/scenario/apoactionmanager.h"
#include "logic/scenario/listenerobjectsmodel.h"
#include "logic/scenario/scenariorecords.h"

#include <QAction>
#include <QSqlQuery>

namespace Tav {

ListenerAreaObject::ListenerAreaObject(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerObject(model, row)
{
    // The action manager is the parent and so deletes the action.
    auto *exportAction = new QAction(tr("Export Distribution..."), actionManager());
    actionManager()->addAction(exportAction);
    connect(exportAction, &QAction::triggered, this, &ListenerAreaObject::distributionExportRequested);
}

ListenerAreaObject::~ListenerAreaObject() = default;

void ListenerAreaObject::deleteRows()
{
    QSqlQuery query(model()->database());
    // Geometry rows refer to the listener object by id, so they go before the base class deletes
    // the main row.
    query.prepare(QStringLiteral("DELETE FROM listener_object_geometry WHERE listener_object_id=?;"));
    query.addBindValue(id());
    execOrThrow(query);
    ListenerObject::deleteRows();
}

WeightedSamples ListenerAreaObject::weightedSamples(double)
{
    return {};
}

QVector<QSqlRecord> ListenerAreaObject::geometryRecords()
{
    return {};
}

QRectF ListenerAreaObject::boundingRect()
{
    return QRectF();
}

QIcon ListenerAreaObject::icon()
{
    return QIcon();
}

} // namespace Tav
