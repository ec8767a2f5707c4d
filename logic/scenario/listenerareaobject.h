#pragma once

// Stand-in: the base of the listener areas (object types 1 to 5), with its geometry rows deleted alongside
// the main row and its "Export Distribution..." action; samples, geometry, outline and icon come with the
// shapes. Owned by the listener-objects model. GUI thread only.

#include "logic/scenario/listenerobject.h"

namespace Tav {

class ListenerAreaObject : public ListenerObject
{
    Q_OBJECT

public:
    ListenerAreaObject(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaObject() override;

    void deleteRows() override;

    WeightedSamples weightedSamples(double density) override;
    QVector<QSqlRecord> geometryRecords() override;
    QRectF boundingRect() override;
    QIcon icon() override;

Q_SIGNALS:
    void distributionExportRequested();
};

} // namespace Tav
