#pragma once

// Listener areas bounded by arcs about P, opening by α symmetrically about the direction φ and rising with
// the distance from P: the circular sector of radius R (object type 4) and the annular sector between r1 and
// r2 (object type 5). Geometry row 0 ("geom") holds R or r1, α and H; row 1 ("geom2") the annular sector's
// r2. Their outline is the flattened painter path, kept while the geometry stays. GUI thread only.

#include "logic/scenario/listeners/listenerareaobject.h"

namespace Tav {

// A drag's edge rules: one wrap into range, and a full reduction into [0, 360) when that is not enough.
double wrapDegrees(double degrees);

class ListenerAreaSectorBase : public ListenerAreaObject
{
    Q_OBJECT

public:
    using ListenerAreaObject::ListenerAreaObject;
    ~ListenerAreaSectorBase() override;

    QPolygonF outline() override;
    double heightAt(const QPointF &p) override;
    QPointF centre() override;
    bool isPlanar() override;
    QVector<QVector3D> samplePoints(double density) override;

protected:
    QString firstRowAlias() const override;
    // Inner and outer radius: 0 and R for the circular sector.
    virtual double innerRadius() = 0;
    virtual double outerRadius() = 0;
    double opening() { return number(QStringLiteral("geom.pos_y")); }
    double rise() { return number(QStringLiteral("geom.pos_z")); }
    // The edge at φ + α/2 (upper) or at φ − α/2 follows the point, the other stays.
    QSet<QString> moveEdge(bool upper, const QPointF &q);
    double distanceTo(const QPointF &q) { return QLineF(referencePoint(), q).length(); }

private:
    // The flattened outline and the parameters it was made from.
    QPolygonF m_outline;
    QVector<double> m_outlineKey;
};

class ListenerAreaSector : public ListenerAreaSectorBase
{
    Q_OBJECT

public:
    ListenerAreaSector(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaSector() override;

    void adjustValue(const QString &key, QVariant &value) override;
    QVariant calcValue(const QString &name) override;
    std::pair<QSet<QString>, QVariant> writeCalc(const QString &name, const QVariant &value) override;
    double surfaceArea() override;
    QVector<QPointF> handlePositions() override;
    QPainterPath painterPath() override;

protected:
    double innerRadius() override { return 0.0; }
    double outerRadius() override;
    QPixmap iconPixmap(const QColor &border, const QColor &fill) const override;
    // Any index but 1 to 4 is the last handle.
    QSet<QString> dragShapeHandle(int index, const QPointF &to) override;
};

class ListenerAreaAnnularSector : public ListenerAreaSectorBase
{
    Q_OBJECT

public:
    ListenerAreaAnnularSector(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaAnnularSector() override;

    void adjustValue(const QString &key, QVariant &value) override;
    QVariant calcValue(const QString &name) override;
    std::pair<QSet<QString>, QVariant> writeCalc(const QString &name, const QVariant &value) override;
    double surfaceArea() override;
    QVector<QPointF> handlePositions() override;
    QPainterPath painterPath() override;

protected:
    QString secondRowColumn() const override;
    double innerRadius() override;
    double outerRadius() override;
    QPixmap iconPixmap(const QColor &border, const QColor &fill) const override;
    QSet<QString> dragShapeHandle(int index, const QPointF &to) override;

private:
    QSet<QString> storeRadii(double inner, double outer, bool storeInner, bool storeOuter);
};

} // namespace Tav
