#pragma once

// A rectangular listener area (object type 1): from a front edge centred on P, a depth L in the direction φ
// and a width W across it, rising by H to the far edge. Geometry row 0 ("rect") holds L, W and H. Besides the
// slant depth "calc.l_total" it publishes two opposite corners ("calc.fl_x", "calc.fl_y", "calc.br_x",
// "calc.br_y"); setting one moves that corner while the opposite one stays. GUI thread only.

#include "logic/scenario/listeners/listenerareaobject.h"

namespace Tav {

class ListenerAreaRect : public ListenerAreaObject
{
    Q_OBJECT

public:
    ListenerAreaRect(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAreaRect() override;

    void adjustValue(const QString &key, QVariant &value) override;
    QVariant calcValue(const QString &name) override;
    std::pair<QSet<QString>, QVariant> writeCalc(const QString &name, const QVariant &value) override;

    QPolygonF outline() override;
    double heightAt(const QPointF &p) override;
    QPointF centre() override;
    bool isPlanar() override;
    QVector<QVector3D> samplePoints(double density) override;
    double surfaceArea() override;
    QVector<QPointF> handlePositions() override;

protected:
    QString firstRowAlias() const override;
    QPixmap iconPixmap(const QColor &border, const QColor &fill) const override;
    QSet<QString> dragShapeHandle(int index, const QPointF &to) override;

private:
    struct Frame
    {
        QPointF p, a, n;
        double length, width, rise;
        QPointF p1() const { return p + (width / 2) * n; }
        QPointF p2() const { return p - (width / 2) * n; }
        QPointF p3() const { return p + length * a - (width / 2) * n; }
        QPointF p4() const { return p + length * a + (width / 2) * n; }
        QPointF far() const { return p + length * a; }
    };
    Frame frame();
    // Clamps the new reference point and sizes and stores them.
    QSet<QString> storeFrame(QPointF p, double length, double width);
};

} // namespace Tav
