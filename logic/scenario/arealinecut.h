#pragma once

// Cutting a straight line through the outlines of listener areas. Plain functions, any thread.

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QVector>

namespace Tav {

// Where the segment crosses the polygon's edges (vertex i to i + 1, so a closed outline is walked once), sorted
// along the segment from p1 to p2. A crossing at a vertex counts once, as the end of the edge before it: a point
// equal to an edge's first vertex (single precision, relative 1e-5) is dropped. Equal positions keep no order.
QVector<QPointF> sortedIntersectionPoints(const QLineF &line, const QPolygonF &polygon);

} // namespace Tav
