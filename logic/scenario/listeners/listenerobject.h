#pragma once

// listeners/: listener positions, areas and averages, the line cut through areas, their model and look.
// Includes base/.

// The base of every listener object of a scenario: one row of "listener_object" with type, name, position,
// direction, colour and whether the simulation computes its field. Positions are kept within fixed limits.
// Subclasses answer the weighted samples, geometry rows, plan-view rectangle and icon through which the
// simulation, plots and views use every kind alike. Owned by the listener-objects model. GUI thread only.

#include "logic/scenario/base/abstractpersistentobject.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QSqlRecord>
#include <QStringList>
#include <QVector3D>
#include <QVector>

namespace Tav {

class APOActionManager;
class ListenerObjectsModel;

namespace Qem {
enum class ListenerObjectType
{
    Position = 0,
    RectangleArea = 1,
    TrapeziumArea = 2,
    RightTrapeziumArea = 3,
    SectorArea = 4,
    AnnularSectorArea = 5,
    Average = 6
};
} // namespace Qem

// A point (metres) with its weight.
struct WeightedSample
{
    QVector3D point;
    double weight = 0.0;
};
} // namespace Tav
// All zero is the default; copied as bytes.
Q_DECLARE_TYPEINFO(Tav::WeightedSample, Q_PRIMITIVE_TYPE);
namespace Tav {
using WeightedSamples = QVector<WeightedSample>;

// Limited above, then below; a value that is not a number becomes the lower bound.
double limitToRange(double value, double lower, double upper);

class ListenerObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    // id, object_type, name, pos_x, pos_y, pos_z, dir_phi, colour; is_computed above version 7.
    static QStringList columnNames(int fileVersion);
    // The columns of a row of "listener_object_geometry" that hold a vertex.
    static const QStringList &geometryColumns();

    ListenerObject(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void adjustValue(const QString &key, QVariant &value) override;
    void afterRemoved() override;

    // Weights of an object that stands for one listener sum to 1. Density in samples per metre.
    virtual WeightedSamples weightedSamples(double density) = 0;
    virtual QVector<QSqlRecord> geometryRecords() = 0;
    virtual QRectF boundingRect() = 0;
    virtual QIcon icon() = 0;
    virtual bool isEvaluable();

    int objectType();
    QColor colour();
    QVector3D position();
    ListenerObjectsModel *listenerObjectsModel() const;
    APOActionManager *actionManager() const { return m_actions; }

Q_SIGNALS:
    void somethingChangedOnMember(const QString &field);

private:
    APOActionManager *m_actions;
};

} // namespace Tav
