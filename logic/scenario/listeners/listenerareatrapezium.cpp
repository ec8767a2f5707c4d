/*
 * Computes plan corners, slope, sample points and drag results for areas with parallel front and
 * far edges. The base class reads the stored values into one frame and does the common work on it,
 * while the symmetric and the right trapezium supply the corners, the extent of a sample row and
 * the effect of dragging a corner. A drag starts from the current frame, derives a new reference
 * point and sizes that hold the opposite parts in place, then limits them and stores them
 * together.
 */
#include "logic/scenario/listeners/listenerareatrapezium.h"

#include <QPainter>
#include <QVector2D>

#include <cmath>
#include <vector>

namespace Tav {

namespace {

const QString kDepth = QStringLiteral("geom.pos_x");
const QString kFrontWidth = QStringLiteral("geom.pos_y");
const QString kTrapeziumRise = QStringLiteral("geom.pos_z");
const QString kFarWidth = QStringLiteral("geom2.pos_y");
constexpr double kTrapeziumPlanLimit = 10000.0;
constexpr double kMinTrapeziumSize = 0.01;
constexpr double kMaxTrapeziumSize = 5000.0;
constexpr double kMaxTrapeziumRise = 1000.0;

// With a unit vector as v this is the signed length of u along it, which is how the drag code
// measures.
double dot(const QPointF &u, const QPointF &v)
{
    return QPointF::dotProduct(u, v);
}

} // namespace

ListenerAreaTrapeziumBase::ListenerAreaTrapeziumBase(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerAreaObject(model, row)
{
    // The widths are left out because the slant depth doesn't depend on them.
    setDependencies({{kDepth, {"calc.l_total"}}, {kTrapeziumRise, {"calc.l_total"}}});
}

ListenerAreaTrapeziumBase::~ListenerAreaTrapeziumBase() = default;

QString ListenerAreaTrapeziumBase::firstRowAlias() const
{
    return QStringLiteral("geom");
}

// Must name the same column as kFarWidth.
QString ListenerAreaTrapeziumBase::secondRowColumn() const
{
    return QStringLiteral("pos_y");
}

// The normal n is the axis turned by a right angle: a = (1, 0) gives n = (0, -1), and the m side
// is -n. The initialisers follow the member order of Frame.
ListenerAreaTrapeziumBase::Frame ListenerAreaTrapeziumBase::frame()
{
    const QPointF a = unitVector(phi());
    return Frame{referencePoint(),       a,
                 QPointF(a.y(), -a.x()), number(kDepth),
                 number(kFrontWidth),    number(kFarWidth),
                 number(kTrapeziumRise)};
}

// The lower limit of 0.01 on the depth keeps the slope's divisor above zero; the rise may be 0.
void ListenerAreaTrapeziumBase::adjustValue(const QString &key, QVariant &value)
{
    if (key == kDepth || key == kFrontWidth || key == kFarWidth)
        value = limitToRange(value.toDouble(), kMinTrapeziumSize, kMaxTrapeziumSize);
    else if (key == kTrapeziumRise)
        value = limitToRange(value.toDouble(), 0.0, kMaxTrapeziumRise);
    else
        ListenerAreaObject::adjustValue(key, value);
}

QVariant ListenerAreaTrapeziumBase::calcValue(const QString &name)
{
    if (name != QLatin1String("l_total"))
        return QVariant();
    const double length = number(kDepth), rise = number(kTrapeziumRise);
    return std::sqrt(length * length + rise * rise);
}

// Holds the rise and changes the depth. The slant handed back is recomputed from the depth passed
// on for storing, so it can differ from the request.
std::pair<QSet<QString>, QVariant> ListenerAreaTrapeziumBase::writeCalc(const QString &,
                                                                        const QVariant &value)
{
    const double rise = number(kTrapeziumRise);
    const double length = depthForSlant(value.toDouble(), rise);
    return {storeValue(kDepth, length), std::sqrt(length * length + rise * rise)};
}

QPolygonF ListenerAreaTrapeziumBase::outline()
{
    const Corners c = corners(frame());
    // The first corner is repeated to close the polygon.
    return QPolygonF(QVector<QPointF>{c.a, c.b, c.c, c.d, c.a});
}

// Uses the distance from the line through the front edge: with L = 8 and H = 2, a point 4 away
// lies 1 above the base. The distance has no sign, so points before the front edge rise too, and
// it isn't capped at the far edge.
double ListenerAreaTrapeziumBase::heightAt(const QPointF &p)
{
    const Frame f = frame();
    if (!(f.length > 0.0))
        return z0();
    const Corners c = corners(f);
    const QVector2D a(c.a);
    // distanceToLine expects a unit direction, hence the normalising.
    const double d = QVector2D(p).distanceToLine(a, (QVector2D(c.b) - a).normalized());
    return z0() + d * f.rise / f.length;
}

// Halfway along the axis. In both shapes this is the middle of the row at half depth, not the
// centre of gravity.
QPointF ListenerAreaTrapeziumBase::centre()
{
    const Frame f = frame();
    return f.p + (f.length / 2) * f.a;
}

bool ListenerAreaTrapeziumBase::isPlanar()
{
    return true;
}

// Lays rows parallel to the front edge and lets rowAt decide where each starts and ends. Counting
// along the slant gives 10 + 3 = 13 rows for density 1, L = 8 and H = 6. Too large a total yields
// an empty vector.
QVector<QVector3D> ListenerAreaTrapeziumBase::samplePoints(double density)
{
    const Frame f = frame();
    const long rows = std::lround(density * std::sqrt(f.length * f.length + f.rise * f.rise)) + 3;
    struct Row
    {
        QPointF from, step;
        long count;
        float height;
    };
    std::vector<Row> grid;
    double total = 0.0;
    const double base = z0();
    const double rise = f.length > 0.0 ? f.rise : 0.0;
    for (long i = 0; i < rows; ++i) {
        const double u = (i + 0.5) / rows;
        QPointF from, to;
        long count = 0;
        rowAt(f, u, density, from, to, count);
        // A row too narrow for the density may get no points; skipping it also avoids the division
        // by its count.
        if (count <= 0)
            continue;
        // Every point of a row lies at the same distance u * L from the front edge.
        grid.push_back(Row{from, (to - from) / double(count), count, float(base + u * rise)});
        total += double(count);
    }
    QVector<QVector3D> points;
    if (!fitsSampleVector(total))
        return points;
    points.resize(int(total));
    QVector3D *out = points.data();
    for (const Row &row : grid) {
        for (long j = 0; j < row.count; ++j) {
            // Points sit mid-step: four on a row 4 wide lie at 0.5, 1.5, 2.5 and 3.5.
            const QPointF plan = row.from + row.step * (j + 0.5);
            *out++ = QVector3D(float(plan.x()), float(plan.y()), row.height);
        }
    }
    return points;
}

// Mean width times slant depth: widths 4 and 6 with L = 4 and H = 3 give 10 * 5 / 2 = 25.
double ListenerAreaTrapeziumBase::surfaceArea()
{
    return (number(kFrontWidth) + number(kFarWidth)) * calcValue(QStringLiteral("l_total")).toDouble() / 2;
}

QVector<QPointF> ListenerAreaTrapeziumBase::handlePositions()
{
    const Frame f = frame();
    const Corners c = corners(f);
    const QPointF middle = f.p + (f.length / 2) * f.a;
    // Half the width at mid-depth, which reaches the side in both shapes.
    const double side = (f.front + f.far) / 4;
    return {f.axisEnd(), c.a, c.b, c.c, c.d, f.p, middle - side * f.n, f.axisEnd(), middle + side * f.n};
}

QSet<QString> ListenerAreaTrapeziumBase::dragShapeHandle(int index, const QPointF &q)
{
    const Frame f = frame();
    const QPointF m = -f.n;
    QPointF p = f.p;
    double length = f.length, front = f.front, far = f.far;
    switch (index) {
    case 1:
    case 2:
    case 3:
    case 4:
        // The result can be ignored, as these four indices are the ones dragCorner handles.
        dragCorner(f, index, q, p, length, front, far);
        break;
    case 5:
        // The far edge stays, so P slides along the axis.
        length = dot(f.axisEnd() - q, f.a);
        p = f.axisEnd() - length * f.a;
        break;
    case 6: {
        // Outward travel from the handle's current place. Both widths grow by t and P follows by t
        // / 2, which leaves the other side where it was: t = 1 turns widths 4 and 6 into 5 and 7
        // and shifts P by 0.5.
        const double t = dot(q - handlePositions().at(6), m);
        front += t;
        far += t;
        p = f.p + (t / 2) * m;
        break;
    }
    case 7:
        length = dot(q - f.p, f.a);
        break;
    case 8: {
        const double t = dot(q - handlePositions().at(8), f.n);
        front += t;
        far += t;
        p = f.p + (t / 2) * f.n;
        break;
    }
    default:
        return {};
    }
    // Corner drags may produce negative lengths or widths when the pointer crosses the axis or the
    // opposite edge; they are limited here.
    return storeEach(
        {{QStringLiteral("pos_x"), limitToRange(p.x(), -kTrapeziumPlanLimit, kTrapeziumPlanLimit)},
         {QStringLiteral("pos_y"), limitToRange(p.y(), -kTrapeziumPlanLimit, kTrapeziumPlanLimit)},
         {kDepth, limitToRange(length, kMinTrapeziumSize, kMaxTrapeziumSize)},
         {kFrontWidth, limitToRange(front, kMinTrapeziumSize, kMaxTrapeziumSize)},
         {kFarWidth, limitToRange(far, kMinTrapeziumSize, kMaxTrapeziumSize)}});
}

QPixmap ListenerAreaTrapeziumBase::polygonPixmap(const QPolygonF &shape, const QColor &border,
                                                 const QColor &fill) const
{
    QPixmap pixmap(32, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(iconPen(border));
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    painter.drawPolygon(shape);
    return pixmap;
}

ListenerAreaTrapezium::ListenerAreaTrapezium(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerAreaTrapeziumBase(model, row)
{
    // Left to the concrete class, since iconPixmap is not yet this class's version while the base
    // constructor runs.
    rebuildIcon(colour());
}

ListenerAreaTrapezium::~ListenerAreaTrapezium() = default;

ListenerAreaTrapeziumBase::Corners ListenerAreaTrapezium::corners(const Frame &f) const
{
    const QPointF far = f.axisEnd();
    return Corners{f.p + (f.front / 2) * f.n, f.p - (f.front / 2) * f.n, far - (f.far / 2) * f.n,
                   far + (f.far / 2) * f.n};
}

// Width is interpolated between the edges: W1 = 4 and W2 = 8 at u = 0.25 give 5, hence 10 points
// at density 2. Rounding up gives any positive width at least one point.
void ListenerAreaTrapezium::rowAt(const Frame &f, double u, double density, QPointF &from, QPointF &to,
                                  long &count) const
{
    const QPointF axis = f.p + (u * f.length) * f.a;
    const double half = ((1 - u) * f.front + u * f.far) / 2;
    from = axis + half * f.n;
    to = axis - half * f.n;
    count = long(std::ceil(2 * half * density));
}

// Front corners keep the far edge, far corners keep P. The width is twice the distance from the
// axis, so the neighbouring corner mirrors the move: a pointer 3 off the axis gives a width of 6.
bool ListenerAreaTrapezium::dragCorner(const Frame &f, int index, const QPointF &q, QPointF &p,
                                       double &length, double &front, double &far) const
{
    const QPointF m = -f.n;
    const QPointF axisEnd = f.axisEnd();
    switch (index) {
    case 1:
    case 2:
        length = dot(axisEnd - q, f.a);
        p = axisEnd - length * f.a;
        // The old P still serves here because it moves along the axis, which has no part across
        // it.
        front = 2 * dot(q - f.p, index == 1 ? f.n : m);
        return true;
    case 3:
    case 4:
        length = dot(q - f.p, f.a);
        far = 2 * dot(q - f.p, index == 3 ? m : f.n);
        return true;
    default:
        return false;
    }
}

QPixmap ListenerAreaTrapezium::iconPixmap(const QColor &border, const QColor &fill) const
{
    return polygonPixmap(
        QPolygonF(QVector<QPointF>{QPointF(6, 1), QPointF(26, 1), QPointF(31, 18), QPointF(1, 18)}), border,
        fill);
}

ListenerAreaRightTrapezium::ListenerAreaRightTrapezium(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerAreaTrapeziumBase(model, row)
{
    rebuildIcon(colour());
}

ListenerAreaRightTrapezium::~ListenerAreaRightTrapezium() = default;

// Both m-side corners lie at the same offset q, which makes that side parallel to the axis. With
// W1 = 2 and W2 = 6, q is 2: A is at 0, B and C at -2 and D at 4 along n. Since q depends on both
// widths, changing either one shifts the shape about P.
ListenerAreaTrapeziumBase::Corners ListenerAreaRightTrapezium::corners(const Frame &f) const
{
    const double q = (f.front + f.far) / 4;
    const QPointF far = f.axisEnd();
    return Corners{f.p + (f.front - q) * f.n, f.p - q * f.n, far - q * f.n, far + (f.far - q) * f.n};
}

void ListenerAreaRightTrapezium::rowAt(const Frame &f, double u, double density, QPointF &from, QPointF &to,
                                       long &count) const
{
    const double q = (f.front + f.far) / 4;
    const QPointF axis = f.p + (u * f.length) * f.a;
    const double slanted = (1 - u) * (f.front - q) + u * (f.far - q);
    from = axis + slanted * f.n;
    to = axis - q * f.n;
    // Rounded to nearest, unlike the symmetric shape, so a narrow row can come out with 0 points.
    count = std::lround((slanted + q) * density);
}

// Fixes the opposite parts first, then places P so that corners() reproduces them with the new q.
// For corner 4, W1 = 2 and W2 going from 6 to 10 raise q from 2 to 3, so P moves 1 along n while
// the front edge stays.
bool ListenerAreaRightTrapezium::dragCorner(const Frame &f, int index, const QPointF &q, QPointF &p,
                                            double &length, double &front, double &far) const
{
    const Corners c = corners(f);
    const QPointF m = -f.n;
    switch (index) {
    case 1:
        length = dot(c.d - q, f.a);
        front = dot(q - c.c, f.n);
        p = c.c - length * f.a + ((front + far) / 4) * f.n;
        return true;
    case 2:
        length = dot(c.d - q, f.a);
        far = dot(c.d - q, f.n);
        // B moves the whole straight side, so both widths change by the same amount and the
        // slanted side keeps its offset across the axis. Corner 3 does likewise, with A held
        // instead of D.
        front = f.front + (far - f.far);
        p = c.d - length * f.a - (far - (front + far) / 4) * f.n;
        return true;
    case 3:
        length = dot(q - c.a, f.a);
        front = dot(c.a - q, f.n);
        far = f.far + (front - f.front);
        p = c.a - (front - (front + far) / 4) * f.n;
        return true;
    case 4:
        length = dot(q - c.a, f.a);
        far = dot(q - c.b, f.n);
        p = c.b - ((front + far) / 4) * m;
        return true;
    default:
        return false;
    }
}

QPixmap ListenerAreaRightTrapezium::iconPixmap(const QColor &border, const QColor &fill) const
{
    // The two left points share x = 1 to show the straight side.
    return polygonPixmap(
        QPolygonF(QVector<QPointF>{QPointF(1, 1), QPointF(21, 1), QPointF(31, 18), QPointF(1, 18)}), border,
        fill);
}

} // namespace Tav
