#pragma once

// Listener areas with a front edge of width W1 at P and a parallel far edge of width W2 at the depth L in the
// direction φ, rising by H: the symmetric trapezium (object type 2) and the right trapezium (object type 3),
// whose straight side runs parallel to the axis on its m side. Geometry row 0 ("geom") holds L, W1 and H, row
// 1
// ("geom2") W2. GUI thread only.

#include "logic/scenario/listeners/listenerareaobject.h"

namespace Tav {

class ListenerAreaTrapeziumBase : public ListenerAreaObject
{
    Q_OBJECT

public:
    ListenerAreaTrapeziumBase(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaTrapeziumBase() override;

    void adjustValue(const QString &key, QVariant &value) override;
    QVariant calcValue(const QString &name) override;
    // Any computed key sets the slant depth.
    std::pair<QSet<QString>, QVariant> writeCalc(const QString &name, const QVariant &value) override;

    QPolygonF outline() override;
    double heightAt(const QPointF &p) override;
    QPointF centre() override;
    bool isPlanar() override;
    QVector<QVector3D> samplePoints(double density) override;
    double surfaceArea() override;
    QVector<QPointF> handlePositions() override;

protected:
    struct Frame
    {
        QPointF p, a, n;
        double length, front, far, rise;
        QPointF axisEnd() const { return p + length * a; }
    };
    // Corners A (front, n side), B (front, m side), C (far, m side), D (far, n side).
    struct Corners
    {
        QPointF a, b, c, d;
    };

    QString firstRowAlias() const override;
    QString secondRowColumn() const override;
    QSet<QString> dragShapeHandle(int index, const QPointF &to) override;

    Frame frame();
    virtual Corners corners(const Frame &f) const = 0;
    // The row at the fraction u of the depth: its ends and its number of points at the density.
    virtual void rowAt(const Frame &f, double u, double density, QPointF &from, QPointF &to,
                       long &count) const = 0;
    // Handles 1 to 4; false for another index.
    virtual bool dragCorner(const Frame &f, int index, const QPointF &q, QPointF &p, double &length,
                            double &front, double &far) const = 0;
    QPixmap polygonPixmap(const QPolygonF &shape, const QColor &border, const QColor &fill) const;
};

class ListenerAreaTrapezium : public ListenerAreaTrapeziumBase
{
    Q_OBJECT

public:
    ListenerAreaTrapezium(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaTrapezium() override;

protected:
    Corners corners(const Frame &f) const override;
    void rowAt(const Frame &f, double u, double density, QPointF &from, QPointF &to,
               long &count) const override;
    bool dragCorner(const Frame &f, int index, const QPointF &q, QPointF &p, double &length, double &front,
                    double &far) const override;
    QPixmap iconPixmap(const QColor &border, const QColor &fill) const override;
};

class ListenerAreaRightTrapezium : public ListenerAreaTrapeziumBase
{
    Q_OBJECT

public:
    ListenerAreaRightTrapezium(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaRightTrapezium() override;

protected:
    Corners corners(const Frame &f) const override;
    void rowAt(const Frame &f, double u, double density, QPointF &from, QPointF &to,
               long &count) const override;
    bool dragCorner(const Frame &f, int index, const QPointF &q, QPointF &p, double &length, double &front,
                    double &far) const override;
    QPixmap iconPixmap(const QColor &border, const QColor &fill) const override;
};

} // namespace Tav
