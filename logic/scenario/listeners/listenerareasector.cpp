/*
 * Works out plan shape, height, sample points and drag behaviour for areas bounded by arcs about
 * the reference point. The shared base class does this from an inner and an outer radius, which
 * the two concrete classes supply along with their painter path, handles and value limits.
 * Geometry is read from the stored row whenever it is needed; the flattened outline is the one
 * result kept between calls. A handle drag turns into a new direction and opening, new radii, or
 * both, and returns the set of changed keys.
 */
#include "logic/scenario/listeners/listenerareasector.h"

#include <QPainter>
#include <QVector2D>

#include <cmath>
#include <vector>

namespace Tav {

namespace {

const QString kRadius = QStringLiteral("geom.pos_x");
const QString kOpening = QStringLiteral("geom.pos_y");
const QString kSectorRise = QStringLiteral("geom.pos_z");
const QString kOuterRadius = QStringLiteral("geom2.pos_x");
const QString kDirection = QStringLiteral("dir_phi");
constexpr double kMinRadius = 0.01;
constexpr double kMaxRadius = 5000.0;
constexpr double kMaxSectorRise = 1000.0;
// Smallest distance kept between the two radii, so that the ring depth used as a divisor stays
// above zero.
constexpr double kRadiusGap = 0.01;

double degreesToRadians(double degrees)
{
    return degrees * M_PI / 180.0;
}

QRectF squareAbout(const QPointF &centre, double radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

} // namespace

// Exactly 360 is left as it is, so a full-circle opening does not collapse to 0. Examples: -10
// gives 350, 370 gives 10, and 800 first becomes 440, then 80.
double wrapDegrees(double degrees)
{
    if (degrees < 0.0)
        degrees += 360.0;
    else if (degrees > 360.0)
        degrees -= 360.0;
    if (degrees < 0.0 || degrees > 360.0) {
        degrees = std::fmod(degrees, 360.0);
        // fmod keeps the sign of its argument: -400 arrives here as -40 and needs one more turn to
        // become 320.
        if (degrees < 0.0)
            degrees += 360.0;
    }
    return degrees;
}

ListenerAreaSectorBase::~ListenerAreaSectorBase() = default;

QString ListenerAreaSectorBase::firstRowAlias() const
{
    return QStringLiteral("geom");
}

QPolygonF ListenerAreaSectorBase::outline()
{
    const QPointF p = referencePoint();
    // Holds the plan values the path is built from; rise and base height are absent because they
    // don't alter the plan. The stored key starts empty, so the first call builds the outline. A
    // path that comes to depend on another value needs it in this list.
    const QVector<double> key{p.x(), p.y(), phi(), innerRadius(), outerRadius(), opening()};
    if (key != m_outlineKey) {
        m_outline = flattenedOutline();
        m_outlineKey = key;
    }
    return m_outline;
}

// Interpolates linearly between the arcs without limiting the distance. With radii 2 and 6 and a
// rise of 1, a point 5 from P lies 0.75 above the base, and one 1 from P lies 0.25 below it. A
// depth that isn't positive gives the base height.
double ListenerAreaSectorBase::heightAt(const QPointF &p)
{
    const double inner = innerRadius();
    const double depth = outerRadius() - inner;
    if (!(depth > 0.0))
        return z0();
    const double d = QVector2D(p).distanceToPoint(QVector2D(referencePoint()));
    return z0() + rise() * (d - inner) / depth;
}

// Middle of the radial depth on the axis, not the centre of gravity.
QPointF ListenerAreaSectorBase::centre()
{
    return referencePoint() + ((innerRadius() + outerRadius()) / 2) * unitVector(phi());
}

// Height follows the distance from P, which makes a rising surface part of a cone.
bool ListenerAreaSectorBase::isPlanar()
{
    return false;
}

QVector<QVector3D> ListenerAreaSectorBase::samplePoints(double density)
{
    const double inner = innerRadius(), outer = outerRadius(), h = rise(), alpha = opening();
    const double depth = outer - inner;
    // Rings are counted along the slant: density 2, depth 4 and rise 3 give 10 + 3 = 13. The added
    // 3 keeps small areas covered.
    const long rings = std::lround(density * std::sqrt(depth * depth + h * h)) + 3;
    const QPointF p = referencePoint();
    const double base = z0();
    const double slope = depth > 0.0 ? h / depth : 0.0;
    const double first = phi() - alpha / 2;
    const double alphaRadians = degreesToRadians(alpha);
    struct Ring
    {
        double radius;
        long count;
    };
    std::vector<Ring> grid;
    double total = 0.0;
    for (long i = 0; i < rings; ++i) {
        const double t = inner + (i + 0.5) * depth / rings;
        // Arc length times density, rounded up: radius 2 over 90 degrees is 3.14 long and gets 7
        // points at density 2. A zero opening gives no points, and the ring is dropped.
        const long count = long(std::ceil(t * alphaRadians * density));
        if (count <= 0)
            continue;
        grid.push_back(Ring{t, count});
        total += double(count);
    }
    QVector<QVector3D> points;
    // The total is summed as a double so that it can be checked before the conversion to int
    // below; a refused total returns an empty vector.
    if (!fitsSampleVector(total))
        return points;
    points.resize(int(total));
    QVector3D *out = points.data();
    for (const Ring &ring : grid) {
        // Every point of a ring lies at the distance t from P.
        const float height = float(base + slope * (ring.radius - inner));
        const double step = alphaRadians / ring.count;
        // Half a step in from the edge: three points over 90 degrees sit at 15, 45 and 75 degrees
        // from it.
        const double start = degreesToRadians(first) + step / 2;
        // Turning by the step as a rotation: one cosine and sine per ring instead of per point.
        const double turnCos = std::cos(step), turnSin = std::sin(step);
        double c = std::cos(start), s = std::sin(start);
        for (long j = 0; j < ring.count; ++j) {
            *out++ = QVector3D(float(p.x() + ring.radius * c), float(p.y() + ring.radius * s), height);
            // The sine update still needs the old cosine, hence the temporary.
            const double next = c * turnCos - s * turnSin;
            s = s * turnCos + c * turnSin;
            c = next;
        }
    }
    return points;
}

// Measures the new opening from the edge that stays and puts the direction halfway. With φ = 30
// and α = 40 the edges are at 10 and 50; moving the upper one to 90 gives α = 80 and φ = 50. The
// opening must be wrapped before it is halved, or the direction could point away from the area.
QSet<QString> ListenerAreaSectorBase::moveEdge(bool upper, const QPointF &q)
{
    const QPointF p = referencePoint();
    const double theta = std::atan2(q.y() - p.y(), q.x() - p.x()) * 180.0 / M_PI;
    const double phi0 = phi(), alpha = opening();
    double newAlpha, newPhi;
    if (upper) {
        newAlpha = wrapDegrees(theta - (phi0 - alpha / 2));
        newPhi = wrapDegrees(newAlpha / 2 + (phi0 - alpha / 2));
    } else {
        newAlpha = wrapDegrees((phi0 + alpha / 2) - theta);
        newPhi = wrapDegrees((phi0 + alpha / 2) - newAlpha / 2);
    }
    return storeEach({{kDirection, newPhi}, {kOpening, newAlpha}});
}

ListenerAreaSector::ListenerAreaSector(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerAreaSectorBase(model, row)
{
    setDependencies({{kRadius, {"calc.l_total"}}, {kSectorRise, {"calc.l_total"}}});
    // Done here rather than in the base constructor, where a virtual iconPixmap call would not
    // reach this class.
    rebuildIcon(colour());
}

ListenerAreaSector::~ListenerAreaSector() = default;

double ListenerAreaSector::outerRadius()
{
    return number(kRadius);
}

void ListenerAreaSector::adjustValue(const QString &key, QVariant &value)
{
    if (key == kRadius)
        value = limitToRange(value.toDouble(), kMinRadius, kMaxRadius);
    else if (key == kSectorRise)
        value = limitToRange(value.toDouble(), 0.0, kMaxSectorRise);
    else
        ListenerAreaSectorBase::adjustValue(key, value);
}

QVariant ListenerAreaSector::calcValue(const QString &name)
{
    if (name != QLatin1String("l_total"))
        return QVariant();
    const double r = outerRadius(), h = rise();
    return std::sqrt(r * r + h * h);
}

// The name is ignored. The rise stays and the radius gives way; the slant returned is recomputed
// from that radius instead of echoing the request.
std::pair<QSet<QString>, QVariant> ListenerAreaSector::writeCalc(const QString &, const QVariant &value)
{
    const double h = rise();
    const double r = depthForSlant(value.toDouble(), h);
    return {storeValue(kRadius, r), std::sqrt(r * r + h * h)};
}

double ListenerAreaSector::surfaceArea()
{
    const double r = outerRadius(), h = rise();
    return M_PI * (opening() / 360.0) * (r * r + h * h);
}

// The order is a contract with dragShapeHandle: 1 and 2 are the arc's corners, 3 its middle, 4 and
// 5 the middles of the upper and lower straight edges.
QVector<QPointF> ListenerAreaSector::handlePositions()
{
    const QPointF p = referencePoint();
    const double r = outerRadius(), alpha = opening(), phi0 = phi();
    const QPointF a = unitVector(phi0), up = unitVector(phi0 + alpha / 2),
                  down = unitVector(phi0 - alpha / 2);
    return {p + r * a, p + r * up, p + r * down, p + r * a, p + (r / 2) * up, p + (r / 2) * down};
}

// Qt counts arc angles the opposite way to φ, hence the negated start. The arc runs from the upper
// edge to the lower; arcTo adds the first straight edge and closeSubpath the second.
QPainterPath ListenerAreaSector::painterPath()
{
    const QPointF p = referencePoint();
    const double alpha = opening();
    QPainterPath path;
    path.moveTo(p);
    path.arcTo(squareAbout(p, outerRadius()), -(phi() + alpha / 2), alpha);
    path.closeSubpath();
    return path;
}

// Corners 1 and 2 change both opening and radius, 3 the radius alone, 4 and 5 the opening alone.
QSet<QString> ListenerAreaSector::dragShapeHandle(int index, const QPointF &q)
{
    if (index < 1 || index > 4)
        index = 5;
    QSet<QString> changed;
    if (index != 3)
        changed = moveEdge(index == 1 || index == 4, q);
    if (index <= 3)
        changed.unite(storeValue(kRadius, limitToRange(distanceTo(q), kMinRadius, kMaxRadius)));
    return changed;
}

QPixmap ListenerAreaSector::iconPixmap(const QColor &border, const QColor &fill) const
{
    QPixmap pixmap(32, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(iconPen(border));
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    // Qt takes pie angles in sixteenths of a degree: from -20, spanning 40.
    painter.drawPie(squareAbout(QPointF(1, 11), 29), -320, 640);
    return pixmap;
}

ListenerAreaAnnularSector::ListenerAreaAnnularSector(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerAreaSectorBase(model, row)
{
    setDependencies(
        {{kRadius, {"calc.l_total"}}, {kOuterRadius, {"calc.l_total"}}, {kSectorRise, {"calc.l_total"}}});
    rebuildIcon(colour());
}

ListenerAreaAnnularSector::~ListenerAreaAnnularSector() = default;

// Must name the same column as kOuterRadius.
QString ListenerAreaAnnularSector::secondRowColumn() const
{
    return QStringLiteral("pos_x");
}

double ListenerAreaAnnularSector::innerRadius()
{
    return number(kRadius);
}

double ListenerAreaAnnularSector::outerRadius()
{
    return number(kOuterRadius);
}

// Each radius is limited by the other's current value. Going from 2 and 5 to 6 and 8 therefore
// needs the outer one set first; otherwise the inner one stops at 4.99.
void ListenerAreaAnnularSector::adjustValue(const QString &key, QVariant &value)
{
    if (key == kRadius)
        value = limitToRange(value.toDouble(), 0.0, std::max(outerRadius() - kRadiusGap, 0.0));
    else if (key == kOuterRadius)
        value = limitToRange(value.toDouble(), innerRadius() + kRadiusGap, kMaxRadius);
    else if (key == kSectorRise)
        value = limitToRange(value.toDouble(), 0.0, kMaxSectorRise);
    else
        ListenerAreaSectorBase::adjustValue(key, value);
}

QVariant ListenerAreaAnnularSector::calcValue(const QString &name)
{
    if (name != QLatin1String("l_total"))
        return QVariant();
    const double depth = outerRadius() - innerRadius(), h = rise();
    return std::sqrt(h * h + depth * depth);
}

std::pair<QSet<QString>, QVariant> ListenerAreaAnnularSector::writeCalc(const QString &,
                                                                        const QVariant &value)
{
    const double v = value.toDouble(), h = rise(), inner = innerRadius();
    const double room = kMaxRadius - inner;
    // Squared ring depth, at least 0.01 squared. With r1 = 2 and H = 3, a slant of 5 gives 16 and
    // r2 = 6; a slant of 2 would be negative and ends at r2 = 2.01.
    const double f = limitToRange(v * v - h * h, 0.0001, room * room);
    return {storeValue(kOuterRadius, inner + std::sqrt(f)), std::sqrt(f + h * h)};
}

double ListenerAreaAnnularSector::surfaceArea()
{
    const double inner = innerRadius(), outer = outerRadius();
    const double depth = outer - inner;
    const double k = depth > 0.0 ? rise() / depth : 0.0;
    return M_PI * (opening() / 360.0) * (1 + k * k) * (outer * outer - inner * inner);
}

// Indices as dragShapeHandle expects them: 1 and 2 outer corners, 3 and 4 inner corners, 5 and 6
// the arc middles, 7 and 8 the edge middles.
QVector<QPointF> ListenerAreaAnnularSector::handlePositions()
{
    const QPointF p = referencePoint();
    const double r1 = innerRadius(), r2 = outerRadius(), alpha = opening(), phi0 = phi();
    const QPointF a = unitVector(phi0), up = unitVector(phi0 + alpha / 2),
                  down = unitVector(phi0 - alpha / 2);
    const double mid = (r1 + r2) / 2;
    return {p + r2 * a, p + r2 * up, p + r2 * down, p + r1 * up,   p + r1 * down,
            p + r1 * a, p + r2 * a,  p + mid * up,  p + mid * down};
}

QPainterPath ListenerAreaAnnularSector::painterPath()
{
    const QPointF p = referencePoint();
    const double alpha = opening(), phi0 = phi();
    const QRectF inner = squareAbout(p, innerRadius());
    QPainterPath path;
    // With r1 = 0 the inner square is null and arcMoveTo does nothing, so the path then starts at
    // P.
    path.moveTo(p);
    path.arcMoveTo(inner, -(phi0 + alpha / 2));
    path.arcTo(squareAbout(p, outerRadius()), -(phi0 + alpha / 2), alpha);
    path.arcTo(inner, alpha / 2 - phi0, -alpha);
    return path;
}

// The flags choose what is written; the other radius serves as a bound. An inner radius of 7
// against an outer one of 5 becomes 4.99.
QSet<QString> ListenerAreaAnnularSector::storeRadii(double inner, double outer, bool storeInner,
                                                    bool storeOuter)
{
    inner = std::max(std::min(inner, outer - kRadiusGap), 0.0);
    outer = limitToRange(outer, inner + kRadiusGap, kMaxRadius);
    QSet<QString> changed;
    if (storeInner)
        changed.unite(storeValue(kRadius, inner));
    if (storeOuter)
        changed.unite(storeValue(kOuterRadius, outer));
    return changed;
}

QSet<QString> ListenerAreaAnnularSector::dragShapeHandle(int index, const QPointF &q)
{
    if (index < 1 || index > 8)
        return {};
    QSet<QString> changed;
    if (index == 1 || index == 3 || index == 7)
        changed = moveEdge(true, q);
    else if (index == 2 || index == 4 || index == 8)
        changed = moveEdge(false, q);
    const double inner = innerRadius(), outer = outerRadius();
    if (index == 1 || index == 2 || index == 6) {
        // Limited against the stored inner radius first, because storeRadii would otherwise lower
        // its own copy of the inner one: with r1 = 3, a drag to 1 would store r2 = 1.
        const double r2 = limitToRange(distanceTo(q), inner + kRadiusGap, kMaxRadius);
        changed.unite(storeRadii(inner, r2, false, true));
    } else if (index >= 3 && index <= 5) {
        changed.unite(storeRadii(distanceTo(q), outer, true, false));
    }
    return changed;
}

QPixmap ListenerAreaAnnularSector::iconPixmap(const QColor &border, const QColor &fill) const
{
    QPixmap pixmap(32, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(iconPen(border));
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    // Shares its centre (16, 32) with the inner square below; the radii are 31 and 16.
    const QRectF outerSquare(-15, 1, 62, 62);
    QPainterPath path;
    path.arcMoveTo(outerSquare, 120);
    path.arcTo(QRectF(0, 16, 32, 32), 120, -60);
    path.arcTo(outerSquare, 60, 60);
    painter.drawPath(path);
    return pixmap;
}

} // namespace Tav
