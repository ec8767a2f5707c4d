/*
 * Tests a segment against each polygon edge and orders the crossings by their projection onto the
 * segment's direction.
 */
#include "logic/scenario/arealinecut.h"

#include <algorithm>

namespace Tav {

QVector<QPointF> sortedIntersectionPoints(const QLineF &line, const QPolygonF &polygon)
{
    QVector<QPointF> points;
    // Only an outline that repeats its first vertex at the end has its closing edge tested.
    for (int i = 0; i + 1 < polygon.size(); ++i) {
        const QLineF edge(polygon[i], polygon[i + 1]);
        QPointF p;
        if (line.intersects(edge, &p) != QLineF::BoundedIntersection)
            continue;
        if (qFuzzyCompare(float(p.x()), float(edge.x1())) && qFuzzyCompare(float(p.y()), float(edge.y1())))
            continue;
        points.append(p);
    }
    const QPointF d = line.p2() - line.p1();
    // Grows with the distance from p1: for a line from (0, 0) to (10, 0) the point (3, 0) gets 30.
    const auto key = [&](const QPointF &p) { return QPointF::dotProduct(p - line.p1(), d); };
    std::sort(points.begin(), points.end(), [&](const QPointF &a, const QPointF &b) { return key(a) < key(b); });
    return points;
}

} // namespace Tav
