#include "logic/scenario/listeners/arealinecut.h"

#include <gtest/gtest.h>

using Tav::sortedIntersectionPoints;

TEST(SortedIntersectionPoints, CrossingsAlongTheLine)
{
    const QPolygonF closed(QVector<QPointF>{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}});
    struct Case
    {
        const char *name;
        QLineF line;
        QPolygonF polygon;
        QVector<QPointF> points;
    };
    const Case cases[] = {
        {"through", {-5, 2, 15, 2}, closed, {{0, 2}, {10, 2}}},
        {"reversed", {15, 2, -5, 2}, closed, {{10, 2}, {0, 2}}},
        {"missing", {-5, 7, 15, 7}, closed, {}},
        {"ends inside", {5, 2, 15, 2}, closed, {{10, 2}}},
        // A crossing at a vertex counts once, as the end of the edge before it.
        {"through a vertex", {-1, -1, 11, 11}, closed, {{0, 0}, {5, 5}}},
        {"touching a vertex", {-1, 1, 1, -1}, closed, {{0, 0}}},
        {"open outline", {-5, 2, 15, 2}, QPolygonF(QVector<QPointF>{{0, 0}, {10, 0}, {10, 5}, {0, 5}}), {{10, 2}}},
        // Along an edge: parallel to it, so only the end of the edge before its first vertex counts.
        {"along an edge", {-5, 0, 15, 0}, closed, {{0, 0}}},
        {"one vertex", {-5, 2, 15, 2}, QPolygonF(QVector<QPointF>{{0, 2}}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sortedIntersectionPoints(c.line, c.polygon), c.points) << c.name;
}
