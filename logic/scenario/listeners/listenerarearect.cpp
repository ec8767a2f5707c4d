/*
 * Implements the rectangular listener area, which rises evenly from its front edge. What is stored
 * is a reference point on that edge, a direction, and the length, width and rise; corners, slant
 * length, heights and samples are computed from a frame() read afresh on each call. Edits of a
 * computed corner and drags of a handle both go through dragShapeHandle(), which solves for a new
 * reference point and size and hands them to storeFrame() to be limited and stored. The rise is
 * left alone by dragging.
 */
#include "logic/scenario/listeners/listenerarearect.h"

#include <QPainter>
#include <QVector2D>

#include <cmath>

namespace Tav {

namespace {

// The geometry row's position columns hold sizes here, not coordinates. The prefix has to match
// firstRowAlias().
const QString kLength = QStringLiteral("rect.pos_x");
const QString kWidth = QStringLiteral("rect.pos_y");
const QString kRise = QStringLiteral("rect.pos_z");
constexpr double kRectPlanLimit = 10000.0;
constexpr double kMinRectSize = 0.01;
constexpr double kMaxRectSize = 5000.0;
constexpr double kMaxRectRise = 1000.0;

} // namespace

ListenerAreaRect::ListenerAreaRect(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerAreaObject(model, row)
{
    const QStringList corners{"calc.fl_x", "calc.br_x", "calc.fl_y", "calc.br_y"};
    // Moving along one axis changes only that coordinate of the corners, while turning or resizing
    // changes all four. The rise affects the slant length alone, since corners are plan
    // coordinates. A new name in calcValue() needs its entries here.
    setDependencies({{"pos_x", {"calc.fl_x", "calc.br_x"}},
                     {"pos_y", {"calc.fl_y", "calc.br_y"}},
                     {"dir_phi", corners},
                     {kLength, corners + QStringList{"calc.l_total"}},
                     {kWidth, corners},
                     {kRise, {"calc.l_total"}}});
    // Not possible in the base constructor, where iconPixmap() is still pure virtual.
    rebuildIcon(colour());
}

ListenerAreaRect::~ListenerAreaRect() = default;

QString ListenerAreaRect::firstRowAlias() const
{
    return QStringLiteral("rect");
}

ListenerAreaRect::Frame ListenerAreaRect::frame()
{
    const QPointF a = unitVector(phi());
    // The third member is the direction turned by -90 degrees: phi 0 gives (1, 0) and (0, -1), phi
    // 90 gives (0, 1) and (1, 0).
    return Frame{referencePoint(), a, QPointF(a.y(), -a.x()), number(kLength), number(kWidth), number(kRise)};
}

void ListenerAreaRect::adjustValue(const QString &key, QVariant &value)
{
    if (key == kLength || key == kWidth)
        value = limitToRange(value.toDouble(), kMinRectSize, kMaxRectSize);
    else if (key == kRise)
        value = limitToRange(value.toDouble(), 0.0, kMaxRectRise);
    else
        ListenerAreaObject::adjustValue(key, value);
}

QVariant ListenerAreaRect::calcValue(const QString &name)
{
    const Frame f = frame();
    if (name == QLatin1String("l_total"))
        return std::sqrt(f.length * f.length + f.rise * f.rise);
    if (name == QLatin1String("fl_x"))
        return f.p1().x();
    if (name == QLatin1String("fl_y"))
        return f.p1().y();
    if (name == QLatin1String("br_x"))
        return f.p3().x();
    if (name == QLatin1String("br_y"))
        return f.p3().y();
    return QVariant();
}

std::pair<QSet<QString>, QVariant> ListenerAreaRect::writeCalc(const QString &name, const QVariant &value)
{
    const double v = value.toDouble();
    if (name == QLatin1String("l_total")) {
        const double rise = number(kRise);
        // Keeps the rise and solves for the plan length: slant 5 over rise 3 stores 4. The
        // returned slant is computed again from the limited length, so it can differ from the
        // value asked for.
        const double length = depthForSlant(v, rise);
        return {storeValue(kLength, length), std::sqrt(length * length + rise * rise)};
    }
    const Frame f = frame();
    if (name == QLatin1String("fl_x") || name == QLatin1String("fl_y")) {
        // The corner's other coordinate stays as it is, which turns the edit into a drag of handle
        // 1.
        const QPointF q = name == QLatin1String("fl_x") ? QPointF(v, f.p1().y()) : QPointF(f.p1().x(), v);
        const QSet<QString> changed = dragShapeHandle(1, q);
        // Read again after storing, so that the caller gets the coordinate actually reached,
        // limits included.
        const Frame moved = frame();
        return {changed, name == QLatin1String("fl_x") ? moved.p1().x() : moved.p1().y()};
    }
    // Whatever is not br_x is taken as br_y from here on, so a new writable name needs its branch
    // above.
    const QPointF q = name == QLatin1String("br_x") ? QPointF(v, f.p3().y()) : QPointF(f.p3().x(), v);
    const QSet<QString> changed = dragShapeHandle(3, q);
    const Frame moved = frame();
    return {changed, name == QLatin1String("br_x") ? moved.p3().x() : moved.p3().y()};
}

QPolygonF ListenerAreaRect::outline()
{
    const Frame f = frame();
    return QPolygonF(QVector<QPointF>{f.p1(), f.p2(), f.p3(), f.p4(), f.p1()});
}

double ListenerAreaRect::heightAt(const QPointF &p)
{
    const Frame f = frame();
    // Written as a negation so that NaN also takes this way out, before the division by the
    // length.
    if (!(f.length > 0.0))
        return z0();
    const QVector2D p1(f.p1());
    // distanceToLine() expects a unit direction. With length 10 and rise 2, a point 5 from the
    // front edge lies 1 above z0.
    const double d = QVector2D(p).distanceToLine(p1, (QVector2D(f.p2()) - p1).normalized());
    return z0() + d * f.rise / f.length;
}

QPointF ListenerAreaRect::centre()
{
    const Frame f = frame();
    return f.p + (f.length / 2) * f.a;
}

bool ListenerAreaRect::isPlanar()
{
    return true;
}

QVector<QVector3D> ListenerAreaRect::samplePoints(double density)
{
    const Frame f = frame();
    // The added 3 keeps a grid of at least 3 by 3 for a tiny area or density. Rows follow the
    // slant length, so the density holds on the surface: length 4, rise 3 and density 2 give 13
    // rows.
    const long columns = std::lround(f.width * density) + 3;
    const long rows = std::lround(density * std::sqrt(f.length * f.length + f.rise * f.rise)) + 3;
    QVector<QVector3D> points;
    // The product is formed in double and tested before the cast to int below.
    if (columns <= 0 || rows <= 0 || !fitsSampleVector(double(columns) * double(rows)))
        return points;
    points.resize(int(columns * rows));
    QVector3D *out = points.data();
    const QPointF p1 = f.p1(), p2 = f.p2(), p3 = f.p3();
    const QPointF across = p1 - p2, along = p3 - p2;
    // The height grows linearly with the distance from the front edge, which is the row's fraction of L.
    const double base = z0();
    const double rise = f.length > 0.0 ? f.rise : 0.0;
    for (long i = 0; i < columns; ++i) {
        // The half step puts each point in the middle of its cell, off the border: five columns
        // lie at 0.1, 0.3, 0.5, 0.7 and 0.9 of the width.
        const QPointF column = p2 + across * ((i + 0.5) / columns);
        for (long j = 0; j < rows; ++j) {
            const double u = (j + 0.5) / rows;
            const QPointF plan = column + along * u;
            *out++ = QVector3D(float(plan.x()), float(plan.y()), float(base + u * rise));
        }
    }
    return points;
}

double ListenerAreaRect::surfaceArea()
{
    // Uses the slant length, not the plan length: length 4, rise 3 and width 2 give 10.
    return calcValue(QStringLiteral("l_total")).toDouble() * number(kWidth);
}

QVector<QPointF> ListenerAreaRect::handlePositions()
{
    const Frame f = frame();
    // The order is the index that dragShapeHandle() switches on. Handles 0 and 7 share a position:
    // 0 turns the area, 7 changes its length.
    return {
        f.far(), f.p1(), f.p2(), f.p3(), f.p4(), f.p, (f.p2() + f.p3()) / 2, f.far(), (f.p1() + f.p4()) / 2};
}

QSet<QString> ListenerAreaRect::dragShapeHandle(int index, const QPointF &q)
{
    const Frame f = frame();
    const QPointF m = -f.n;
    const auto dot = [](const QPointF &u, const QPointF &v) { return QPointF::dotProduct(u, v); };
    QPointF p = f.p;
    double length = f.length, width = f.width;
    // Corner handles measure from the opposite corner and edge handles from a point on the
    // opposite edge, projecting onto the frame's axes. The reference point then follows as the
    // middle of the front edge. Handle 3 with phi 0, f.p1() at (0, 0) and q at (10, 4) gives
    // length 10, width 4 and p at (0, 2).
    switch (index) {
    case 1:
        length = dot(f.p3() - q, f.a);
        width = dot(f.p3() - q, m);
        p = f.p3() - length * f.a + (width / 2) * f.n;
        break;
    case 2:
        length = dot(f.p4() - q, f.a);
        width = dot(f.p4() - q, f.n);
        p = f.p4() - length * f.a - (width / 2) * f.n;
        break;
    case 3:
        length = dot(q - f.p1(), f.a);
        width = dot(q - f.p1(), m);
        p = f.p1() + (width / 2) * m;
        break;
    case 4:
        length = dot(q - f.p2(), f.a);
        width = dot(q - f.p2(), f.n);
        p = f.p2() + (width / 2) * f.n;
        break;
    case 5:
        // Only the part of the drag along the direction counts; sideways movement is ignored.
        length = dot(f.far() - q, f.a);
        p = f.far() - length * f.a;
        break;
    case 6:
        width = dot(q - f.p1(), m);
        p = f.p1() + (width / 2) * m;
        break;
    case 7:
        length = dot(q - f.p, f.a);
        break;
    case 8:
        width = dot(q - f.p2(), f.n);
        p = f.p2() + (width / 2) * f.n;
        break;
    default:
        return {};
    }
    return storeFrame(p, length, width);
}

QSet<QString> ListenerAreaRect::storeFrame(QPointF p, double length, double width)
{
    // A handle dragged past its fixed side gives a negative size, which is stored as 0.01.
    return storeEach({{QStringLiteral("pos_x"), limitToRange(p.x(), -kRectPlanLimit, kRectPlanLimit)},
                      {QStringLiteral("pos_y"), limitToRange(p.y(), -kRectPlanLimit, kRectPlanLimit)},
                      {kLength, limitToRange(length, kMinRectSize, kMaxRectSize)},
                      {kWidth, limitToRange(width, kMinRectSize, kMaxRectSize)}});
}

QPixmap ListenerAreaRect::iconPixmap(const QColor &border, const QColor &fill) const
{
    QPixmap pixmap(32, 15);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(iconPen(border));
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    // The pen is 2 wide and centred on the rectangle's edge, so the border reaches from 0 to 32
    // and 0 to 15 and just fills the pixmap.
    painter.drawRect(1, 1, 30, 13);
    return pixmap;
}

} // namespace Tav
