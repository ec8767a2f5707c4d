/*
 * Turns a straight line across a listener area into sample points with a target level for each.
 * The crossings with the outline are sorted along the line and paired into pieces, the pieces get
 * surface heights and then levels from their distance to the source, and each piece is finally
 * given a point count and interpolated. Each step takes the previous step's result by value and
 * keeps the order along the line; no state is shared.
 */
#include "logic/scenario/listeners/arealinecut.h"

#include "logic/scenario/listeners/listenerareaobject.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace Tav {

QVector<QPointF> sortedIntersectionPoints(const QLineF &line, const QPolygonF &polygon)
{
    QVector<QPointF> points;
    for (int i = 0; i + 1 < polygon.size(); ++i) {
        const QLineF edge(polygon[i], polygon[i + 1]);
        QPointF p;
        if (line.intersects(edge, &p) != QLineF::BoundedIntersection)
            continue;
        // Example: the diagonal (0, 0) to (30, 30) through the square with corners at 10 and 20
        // meets four edge ends. The two that are an edge's first vertex are dropped, which leaves
        // (10, 10) and (20, 20).
        if (qFuzzyCompare(float(p.x()), float(edge.x1())) && qFuzzyCompare(float(p.y()), float(edge.y1())))
            continue;
        points.append(p);
    }
    const QPointF d = line.p2() - line.p1();
    // The projection onto the line's direction is not normalised; the common factor does not
    // change the order.
    const auto key = [&](const QPointF &p) { return QPointF::dotProduct(p - line.p1(), d); };
    std::sort(points.begin(), points.end(),
              [&](const QPointF &a, const QPointF &b) { return key(a) < key(b); });
    return points;
}

QVector<AreaLineSegment> areaLineSegments(ListenerAreaObject *area, const QLineF &line)
{
    QVector<AreaLineSegment> segments;
    if (!area)
        return segments;
    // From 2·p1 − p2: crossings behind the line's start count too.
    const QLineF cut(line.pointAt(-1.0), line.pointAt(1.0));
    QVector<QPointF> points = sortedIntersectionPoints(cut, area->outline());
    if (points.size() < 2)
        return segments;
    // Must come before the parity test, which would otherwise reject three crossings; the outer
    // two then form one piece.
    if (points.size() == 3)
        points.remove(1);
    if (points.size() % 2 != 0) {
        qWarning() << "listener area with odd number" << points.size()
                   << "of intersections unsupported -> IGNORED";
        return segments;
    }
    // Crossings alternate between entering and leaving, so 0-1 and 2-3 are pieces and the stretch
    // from 1 to 2 lies outside the area.
    for (int i = 0; i + 1 < points.size(); i += 2) {
        const QPointF a = points[i], b = points[i + 1];
        segments.append(AreaLineSegment{a, area->heightAt(a), b, area->heightAt(b)});
    }
    return segments;
}

double lineTypeDecay(int lineType)
{
    switch (lineType) {
    case 1:
        return 0.0;
    case 2:
        return 1.0;
    case 3:
        return 2.0;
    case 4:
        return 4.0;
    case 5:
        return 5.0;
    case 6:
        return 6.0;
    default:
        return 3.0;
    }
}

QVector<AreaLineCutSegment> levelsAlongSegments(const QVector<AreaLineSegment> &segments,
                                                const QVector3D &source, double decay, double nearLimit,
                                                double referenceDistance)
{
    QVector<AreaLineCutSegment> cut;
    cut.reserve(segments.size());
    for (const AreaLineSegment &s : segments) {
        const QVector3D a(float(s.a.x()), float(s.a.y()), float(s.heightA));
        const QVector3D b(float(s.b.x()), float(s.b.y()), float(s.heightB));
        // The limit keeps the divisor and the logarithms finite near the source. With decay 3,
        // reference 5, da 10 and db 20, the level at a is -3 and the drop 3, so b lies at -6; a
        // positive drop means that b is quieter.
        const double da = std::max(nearLimit, double(source.distanceToPoint(a)));
        const double db = std::max(nearLimit, double(source.distanceToPoint(b)));
        cut.append(AreaLineCutSegment{s.a, s.heightA, s.b, s.heightB,
                                      decay * std::log2(referenceDistance / da), decay * std::log2(db / da)});
    }
    return cut;
}

QVector<AreaLineCutSegment> lineCutThroughListenerAreas(ListenerAreaObject *area, const QVector3D &source,
                                                        const QLineF &line, int lineType)
{
    return levelsAlongSegments(areaLineSegments(area, line), source, lineTypeDecay(lineType),
                               lineCutNearLimit, lineCutReferenceDistance);
}

QVector<CountedLineCutSegment> countSamplePoints(const QVector<AreaLineCutSegment> &pieces, const Ost::Point &apex,
                                                 const SampleSpacing &spacing)
{
    QVector<CountedLineCutSegment> counted;
    counted.reserve(pieces.size());
    for (const AreaLineCutSegment &s : pieces) {
        const QVector3D a(float(s.a.x() - apex.x), float(s.a.y() - apex.y), float(s.heightA - apex.z));
        const QVector3D b(float(s.b.x() - apex.x), float(s.b.y() - apex.y), float(s.heightB - apex.z));
        float cosine = QVector3D::dotProduct(a, b) / std::sqrt(a.lengthSquared() * b.lengthSquared());
        // Rounding can carry a straight piece past 1; an end at the apex gives no angle at all.
        if (!std::isfinite(cosine))
            cosine = 1.0f;
        const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
        const double dx = s.b.x() - s.a.x(), dy = s.b.y() - s.a.y(), dz = s.heightB - s.heightA;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Limited before rounding, so that a vanishing spacing cannot overflow the count.
        const double byAngle = double(angle) * 1000.0 / spacing.angle;
        const double byLength = length / spacing.distance;
        // A zero length over a zero spacing is NaN and counts as 0, while an infinite quotient is
        // cut to the limit below. With the default spacing, a 6 m piece seen under 0.3 rad asks
        // for 40 points by length and 20 by angle, so it gets 40.
        double n = std::max(std::isnan(byAngle) ? 0.0 : std::round(byAngle),
                            std::isnan(byLength) ? 0.0 : std::round(byLength));
        n = std::min(n, double(sampleCountLimit));
        int count = int(n);
        // The minimum of 3 also keeps the divisor n - 1 in samplePointsAndTarget() above zero.
        if (count < 4)
            count = 3;
        counted.append(CountedLineCutSegment{s, count});
    }
    return counted;
}

SamplePointsAndTarget samplePointsAndTarget(const QVector<CountedLineCutSegment> &pieces)
{
    SamplePointsAndTarget result;
    for (const CountedLineCutSegment &piece : pieces) {
        const AreaLineCutSegment &s = piece.segment;
        const int n = piece.count;
        for (int i = 0; i < n; ++i) {
            // Runs from 0 to 1 inclusive, so both ends are sampled; a count of 1 would divide by
            // zero.
            const double f = double(i) / double(n - 1);
            result.points.append(Ost::Point{s.a.x() + f * (s.b.x() - s.a.x()), s.a.y() + f * (s.b.y() - s.a.y()),
                                            s.heightA + f * (s.heightB - s.heightA)});
            // Linear in dB between the ends: level -3, drop 3 and three points give -3, -4.5 and
            // -6, which become 1.5, 0 and -1.5 once the mean is removed.
            result.target.append(s.levelA - f * s.drop);
        }
    }
    if (result.target.isEmpty())
        return result;
    double sum = 0.0;
    for (double t : qAsConst(result.target))
        sum += t;
    // One mean over the points of all pieces keeps the level differences between pieces; a piece
    // with more points weighs more in it.
    const double mean = sum / result.target.size();
    for (double &t : result.target)
        t -= mean;
    return result;
}

} // namespace Tav
