#pragma once

// Cutting a straight line through the outlines of listener areas: the crossings with a polygon, the pieces of
// the line inside an area with the surface height at their ends, and their levels against a source. Plain
// functions; the crossings run on any thread, what reads an area in the GUI thread.

#include "core/dsp/placement.h"

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QVector3D>
#include <QVector>

namespace Tav {

class ListenerAreaObject;

// One piece of a line inside an area: from a to b, with the surface heights there (metres).
struct AreaLineSegment
{
    QPointF a;
    double heightA = 0.0;
    QPointF b;
    double heightB = 0.0;
};

// A piece with the level at a against the reference distance, and the drop from a to b (dB).
struct AreaLineCutSegment
{
    QPointF a;
    double heightA = 0.0;
    QPointF b;
    double heightB = 0.0;
    double levelA = 0.0;
    double drop = 0.0;
};

// Distances below this count as this (metres); levels are given against the reference distance.
constexpr double lineCutNearLimit = 3.0;
constexpr double lineCutReferenceDistance = 5.0;

// Where the segment crosses the polygon's edges (vertex i to i + 1, so a closed outline is walked once),
// sorted along the segment from p1 to p2. A crossing at a vertex counts once, as the end of the edge before
// it: a point equal to an edge's first vertex (single precision, relative 1e-5) is dropped. Equal positions
// keep no order.
QVector<QPointF> sortedIntersectionPoints(const QLineF &line, const QPolygonF &polygon);

// The pieces of the line, extended backwards by its own length, inside the area's outline, in order along the
// line. None without area or with fewer than two crossings; of three crossings the middle one is dropped; any
// other odd count is logged and gives none.
QVector<AreaLineSegment> areaLineSegments(ListenerAreaObject *area, const QLineF &line);
// The level change per doubling of distance for a line type: 1 → 0, 2 → 1, 3 → 2, 4 → 4, 5 → 5, 6 → 6,
// else 3.
double lineTypeDecay(int lineType);
// Level at a: decay · log2(reference / da); drop: decay · log2(db / da); da and db at least the near limit.
QVector<AreaLineCutSegment> levelsAlongSegments(const QVector<AreaLineSegment> &segments,
                                                const QVector3D &source, double decay, double nearLimit,
                                                double referenceDistance);
QVector<AreaLineCutSegment> lineCutThroughListenerAreas(ListenerAreaObject *area, const QVector3D &source,
                                                        const QLineF &line, int lineType);

// How densely a piece is sampled: at most this distance (metres) and this angle seen from the apex
// (milliradians) between neighbouring points, whichever asks for more points.
struct SampleSpacing
{
    double distance = 0.15;
    double angle = 15.0;
};

struct CountedLineCutSegment
{
    AreaLineCutSegment segment;
    int count = 3;
};

constexpr int sampleCountLimit = 500;

// The number of sample points of each piece: the larger of its angle seen from the apex and its length over
// the spacing, rounded, then at most sampleCountLimit and at least 3. A piece whose angle cannot be formed
// (an end at the apex) counts by its length alone.
QVector<CountedLineCutSegment> countSamplePoints(const QVector<AreaLineCutSegment> &pieces, const Ost::Point &apex,
                                                 const SampleSpacing &spacing);

struct SamplePointsAndTarget
{
    QVector<Ost::Point> points;
    QVector<double> target; // dB, its mean removed; one per point
};

// Evenly spaced points from each piece's start to its end, both included, with the level the piece's target
// falls to there.
SamplePointsAndTarget samplePointsAndTarget(const QVector<CountedLineCutSegment> &pieces);

} // namespace Tav
