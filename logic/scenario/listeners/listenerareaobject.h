#pragma once

// The base of the listener areas (object types 1 to 5): a region of the floor plan on a sloped surface,
// stored as the listener object's row and one or two rows of "listener_object_geometry" that hold its shape
// parameters under their aliases. It keeps the computed keys that depend on each stored key, the icon in the
// area's colour and the "Export Distribution..." action, and derives the weighted samples, the bounding
// rectangle and the rotation handle from each shape's outline and sample grid. A missing geometry row reads
// as 0 and is logged once. Owned by the listener-objects model. GUI thread only; the values it hands out are
// plain.

#include "logic/scenario/listeners/listenerobject.h"

#include <QMap>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QSet>

#include <initializer_list>
#include <utility>

namespace Tav {

class ListenerAreaObject : public ListenerObject
{
    Q_OBJECT

public:
    ListenerAreaObject(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void aboutToSetValue(const QString &key, const QVariant &value) override;

    // The sample points at the density, each weighing 1/n.
    WeightedSamples weightedSamples(double density) override;
    QVector<QSqlRecord> geometryRecords() override;
    QRectF boundingRect() override;
    QIcon icon() override;

    // Closed: the first point repeated at the end.
    virtual QPolygonF outline() = 0;
    // The surface height above the plan point; z0 while the depth is 0 or less.
    virtual double heightAt(const QPointF &p) = 0;
    virtual QPointF centre() = 0;
    // The height varies linearly along every straight line.
    virtual bool isPlanar() = 0;
    // Density in samples per metre; no upper limit on the count.
    virtual QVector<QVector3D> samplePoints(double density) = 0;
    virtual double surfaceArea() = 0;
    // Index 0 is the rotation handle.
    virtual QVector<QPointF> handlePositions() = 0;
    virtual QPainterPath painterPath();
    // Index 0 turns dir_phi towards the point; the others follow the shape. The stored keys with their
    // dependants, for the caller to announce; none for an index outside the handles.
    virtual QSet<QString> dragHandle(int index, const QPointF &to);

    // The geometry rows as (pos_x, pos_y, pos_z), in vertex order.
    QVector<QVector3D> vertexPositions();

Q_SIGNALS:
    void distributionExportRequested();

protected:
    // The alias of geometry row 0; the one column of row 1 (answered under any other alias beginning with
    // "geom"), empty for a shape without it.
    virtual QString firstRowAlias() const = 0;
    virtual QString secondRowColumn() const;
    virtual QPixmap iconPixmap(const QColor &border, const QColor &fill) const = 0;
    virtual QSet<QString> dragShapeHandle(int index, const QPointF &to) = 0;

    void setDependencies(const QMap<QString, QStringList> &dependencies) { m_dependencies = dependencies; }
    void rebuildIcon(const QColor &colour);
    // Every (key, value) through storeValue; the union of the reported keys.
    QSet<QString> storeEach(std::initializer_list<std::pair<QString, QVariant>> values);
    double number(const QString &key) { return value(key).toDouble(); }
    QPointF referencePoint() { return QPointF(valueAt(3).toDouble(), valueAt(4).toDouble()); }
    double z0() { return valueAt(5).toDouble(); }
    double phi() { return valueAt(6).toDouble(); }
    // The painter path flattened at a hundred times the plan resolution.
    QPolygonF flattenedOutline();

    static QPen iconPen(const QColor &border);

private:
    QSqlRecord loadGeometryRow(int vertex, const QStringList &columns);

    QMap<QString, QStringList> m_dependencies;
    QIcon m_icon;
};

// (cos φ, sin φ) of an angle in degrees.
QPointF unitVector(double degrees);
// The horizontal depth sqrt(v² − H²) that gives the slant depth v over the rise H, within 0.01 and 5000.
double depthForSlant(double slant, double rise);
// Whether a grid of that many samples fits one vector; a larger one is logged.
bool fitsSampleVector(double count);

} // namespace Tav
