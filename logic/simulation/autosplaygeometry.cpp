/*
 * Derives splay angles from geometry alone. Each listener area is cut along the system's aim into
 * two points, given as distance and height relative to the system, and audienceLine joins the
 * extreme ones. The aimed rigging, the theta range and the guessed angles all start from that
 * line. The prefilter scores every splay option against the guess and thins the list. Aim angles
 * count positive downwards and are negated for a ground stack, so the sign convention has to
 * change in all these places together.
 */
#include "logic/simulation/autosplayalgorithm.h"

#include "core/preset/exception.h"
#include "core/process/stoprequest.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/riggeometry.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

using Tav::LoudspeakerSystemObject;

namespace {

// Also the reach of the aim: areaSection accepts only crossings within this length, so an outline
// farther ahead gives no hit.
constexpr double splayGeomAimLength = 5000.0;

// QLineF's angles run counter-clockwise with the height axis pointing down; brought into (-180, 180].
double splayGeomSigned(double degrees)
{
    // Expects 0 up to 360: 315 becomes -45, while 180 stays 180. Section heights grow upwards, so
    // a point below the origin comes out positive and one above it negative.
    return degrees > 180.0 ? degrees - 360.0 : degrees;
}

// The angle from the horizontal to the line from a component's offset to a point of the plane.
double splayGeomAimFrom(const QVector3D &offset, const QPointF &target)
{
    const QLineF horizontal(0.0, 0.0, splayGeomAimLength, 0.0);
    // The distance is unsigned, whichever side the offset lies on. With a zero offset, a target at
    // (10, -10) gives 45.
    const double along = std::hypot(double(offset.x()), double(offset.y()));
    return splayGeomSigned(horizontal.angleTo(QLineF(QPointF(along, double(offset.z())), target)));
}

// A null component counts as undescribed, so callers need no check of their own.
bool splayGeomDescribed(LoudspeakerSystemObject *system, int i)
{
    Tav::LoudspeakerComponentObject *component = system->componentAt(i);
    return component && component->hasDescription();
}

// A point of the horizontal plane as (distance from the system, height above it), in single precision.
QPointF splayGeomSectionPoint(Tav::ListenerAreaObject *area, LoudspeakerSystemObject *system,
                              const QPointF &q)
{
    const QVector3D position = system->position();
    const float distance = float(std::hypot(q.x() - double(position.x()), q.y() - double(position.y())));
    const float dz = float(area->heightAt(q)) - position.z();
    return QPointF(double(distance), double(dz));
}

struct SplayGeomCoefficientRow
{
    const char *key;
    bool groundStacked;
    // guessAngles reads these by position: 1 and 2 place the near end, 5 the far end, and 0, 3, 4
    // and 6 form the widening. Reordering them changes the guess without any error.
    std::array<double, 7> c;
};

const SplayGeomCoefficientRow splayGeomCoefficientRows[] = {
    {"zo.tursk.spa_gnd",
     true,
     {4.32315082, 6.95118618, -0.21445653, -4.18358333, 4.43986277, 0.72441445, 0.43919302}},
    {"zo.tursk.ground",
     true,
     {4.11122563, 2.41019836, -0.3124469, -2.57527155, 3.18732985, 0.66676948, 0.84816107}},
    {"zo.tursk.sat",
     false,
     {8.94094724, 0.89902052, -0.09258778, -3.59989648, 16.32728948, -0.15893838, 0.57244556}},
    {"zo.tursk.col",
     false,
     {7.3785533, 0.9798347, -0.13506586, -3.35070203, 12.64203675, -0.26066361, 0.53784365}},
};

} // namespace

// Normally returns the two crossings of the aim with the outline, in outline order and not by
// distance; audienceLine does the sorting.
QPair<QPointF, QPointF> AutoSplayAlgorithm::areaSection(Tav::ListenerAreaObject *area,
                                                        LoudspeakerSystemObject *system)
{
    const QPolygonF outline = area->outline();
    const QLineF aim = system->pointInFront(splayGeomAimLength);
    QVector<QPointF> hits;
    // Edges are pairs of consecutive points, so the closing side is tested only if the outline
    // repeats its first point at the end.
    for (int i = 0; i + 1 < outline.size() && hits.size() < 2; ++i) {
        QPointF q;
        if (aim.intersects(QLineF(outline[i], outline[i + 1]), &q) == QLineF::BoundedIntersection)
            hits.append(splayGeomSectionPoint(area, system, q));
    }
    if (hits.size() == 2)
        return {hits[0], hits[1]};
    // With fewer than two crossings, the section starts right at the system, at the area's height
    // under the start of the aim. It ends at the single crossing, or at the origin if there is
    // none.
    const QPointF start = splayGeomSectionPoint(area, system, aim.p1());
    return {QPointF(0.0, start.y()), hits.isEmpty() ? QPointF(0.0, 0.0) : hits[0]};
}

// Sorts by the signed angle seen from the system, so p1 is the point seen highest and p2 the one
// seen lowest: (30, -5) at about 9.5 degrees comes before (3, -5) at about 59.
QLineF AutoSplayAlgorithm::audienceLine(LoudspeakerSystemObject *system, const Areas &areas)
{
    QVector<QPair<double, QPointF>> points;
    for (Tav::ListenerObject *listener : areas) {
        auto *area = qobject_cast<Tav::ListenerAreaObject *>(listener);
        if (!area)
            continue;
        const QPair<QPointF, QPointF> section = areaSection(area, system);
        for (const QPointF &p : {section.first, section.second})
            points.append({splayGeomSigned(QLineF(QPointF(0.0, 0.0), p).angle()), p});
    }
    // Without any area, both ends of the null line are (0, 0), and callers then aim at the
    // system's own position.
    if (points.isEmpty())
        return QLineF();
    // Points seen under the same angle keep their order, so that a search does not depend on the sort.
    std::stable_sort(
        points.begin(), points.end(),
        [](const QPair<double, QPointF> &a, const QPair<double, QPointF> &b) { return a.first < b.first; });
    return QLineF(points.first().second, points.last().second);
}

int AutoSplayAlgorithm::describedComponentCount(LoudspeakerSystemObject *system)
{
    int n = 0;
    for (int i = 0; i < system->componentCount(); ++i)
        n += splayGeomDescribed(system, i) ? 1 : 0;
    return n;
}

// Splits the audience line into one equal piece per described component and turns each component
// towards the middle of its piece. Angles are relative to the component before, so sum holds the
// direction reached so far. The result goes into a copy of the rigging summary.
Tav::RiggingSummary AutoSplayAlgorithm::aimedRigging(LoudspeakerSystemObject *system, const Areas &areas,
                                                     bool fixLeading)
{
    const QLineF line = audienceLine(system, areas);
    const int n = describedComponentCount(system);
    QVector<QLineF> segments;
    for (int k = 0; k < n; ++k)
        segments.append(QLineF(line.pointAt(double(k) / n), line.pointAt(double(k + 1) / n)));
    const bool ground = system->isGroundStacked();
    // The pieces run from the highest seen to the lowest; a ground stack hands them out from the
    // other end, so its first described component gets the lowest.
    if (ground)
        std::reverse(segments.begin(), segments.end());
    const bool mountFirst = ground && !fixLeading;

    Tav::RiggingSummary summary = system->riggingSummary();
    summary.isManualPinpoint = false;
    // The summary may hold fewer parts than the system has components; a missing part is skipped,
    // though its angle still counts in sum.
    const auto setAngle = [&summary](int i, double a) {
        if (i >= 0 && i < summary.parts.size())
            summary.parts[i].mount_angle = a;
    };
    double sum = 0.0;
    int j = 0;
    const int count = system->componentCount();
    for (int i = 0; i < count && j < segments.size(); ++i) {
        const QPointF m = segments[j].center();
        double u = splayGeomAimFrom(system->componentOffset(i), m);
        if (ground)
            u = -u;
        const bool described = splayGeomDescribed(system, i);
        if (j > 0) {
            // The snapped angle is what enters sum, so rounding does not pile up: wanting 3.4 at
            // sum 2 and getting 1 leaves sum at 3, and the next component corrects from there.
            const double a = system->nearestAllowedAngle(u - sum, i);
            setAngle(i, a);
            sum += a;
            // An undescribed component in between takes an angle too, but leaves the piece to the
            // next described one.
            j += described ? 1 : 0;
        } else if (!described) {
            // This mount angle is kept as it is, so it must count in the direction the later
            // components start from.
            if (mountFirst && i == 0)
                sum += system->componentAt(0)->mountAngle();
        } else {
            // Walks back from the first described component, each joint taking what it allows of
            // the remaining angle. For 7 degrees, a joint that allows at most 5 takes 5 and leaves
            // 2 for the one before it.
            for (int idx = i; idx >= (mountFirst ? 1 : 0); --idx) {
                const double a = system->nearestAllowedAngle(u - sum, idx);
                setAngle(idx, a);
                sum += a;
            }
            j += 1;
        }
    }
    return summary;
}

// The first value is always included, even when last lies below it: -1 to 1 by 0.5 gives five
// values, 1 to 0 gives one.
QVector<double> AutoSplayAlgorithm::thetaList(double first, double last, double step)
{
    if (!(std::isfinite(step) && step > 0.0))
        throw Ost::Exception(QStringLiteral("thetaStep %1 must be above 0").arg(step));
    // Counted before anything is kept: a huge range or a step lost in the sum would never end.
    int count = 0;
    for (double g = first; count <= thetaListLimit; g += step) {
        ++count;
        // Written as a negation so that a NaN bound ends the loop as well.
        if (!(g + step <= last))
            break;
    }
    if (count > thetaListLimit)
        throw Ost::Exception(QStringLiteral("Theta list of %1 values refused (at most %2)")
                                 .arg(std::isfinite((last - first) / step)
                                          ? qint64(std::floor((last - first) / step)) + 1
                                          : qint64(count))
                                 .arg(thetaListLimit));
    QVector<double> thetas;
    thetas.reserve(count);
    // Repeats the additions of the counting loop, so the values are exactly those that were
    // counted.
    double g = first;
    for (int k = 0; k < count; ++k, g += step)
        thetas.append(g);
    return thetas;
}

QVector<double> AutoSplayAlgorithm::thetasAroundAim(LoudspeakerSystemObject *system, const Areas &areas,
                                                    const Parameters &parameters)
{
    if (!(std::isfinite(parameters.thetaStep) && parameters.thetaStep > 0.0))
        throw Ost::Exception(QStringLiteral("thetaStep %1 must be above 0").arg(parameters.thetaStep));
    if (system->isGroundStacked())
        return {0.0};
    // Adds up the direction the first described component has when each joint up to it is as near
    // to straight as it allows.
    double sum = 0.0;
    int first = -1;
    // Up to the first described component; the angle snap answers for any index, so the components bound it.
    for (int i = 0; i < system->componentCount(); ++i) {
        sum += system->nearestAllowedAngle(0.0, i);
        if (splayGeomDescribed(system, i)) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return {0.0};
    const double a = splayGeomAimFrom(system->componentOffset(first), audienceLine(system, areas).p1());
    // Rounding to whole steps keeps the centre on a fixed grid: an aim of 3.2 with sum 0.5 and
    // step 1 gives 3, and limits of -2 and 2 then give 1 to 5.
    const double c = std::round((a - sum) / parameters.thetaStep);
    return thetaList(c * parameters.thetaStep + parameters.thetaMin,
                     c * parameters.thetaStep + parameters.thetaMax, parameters.thetaStep);
}

// An unknown part or a missing component yields the coefficients as default constructed, and the
// guess is still computed with them.
AutoSplayAlgorithm::AngleGuessCoefficients
AutoSplayAlgorithm::angleGuessCoefficients(LoudspeakerSystemObject *system)
{
    AngleGuessCoefficients coefficients;
    const bool ground = system->isGroundStacked();
    Tav::LoudspeakerComponentObject *component = system->componentAt(ground ? 0 : 1);
    if (!component)
        return coefficients;
    const QString key = component->geometry().partId;
    for (const SplayGeomCoefficientRow &row : splayGeomCoefficientRows) {
        if (row.groundStacked == ground && key == QLatin1String(row.key)) {
            coefficients.c = row.c;
            break;
        }
    }
    return coefficients;
}

// Returns one absolute direction in degrees per described component, not joint angles;
// geometricScore compares them with running sums.
QVector<double> AutoSplayAlgorithm::guessAngles(LoudspeakerSystemObject *system, const Areas &areas)
{
    const bool g = system->isGroundStacked();
    const std::array<double, 7> c = angleGuessCoefficients(system).c;
    const QLineF line = audienceLine(system, areas);
    const double nearest = std::min(line.p1().x(), line.p2().x());
    const double farthest = std::max(line.p1().x(), line.p2().x());
    const double y1 = line.p1().y();
    const int n = describedComponentCount(system);
    if (n == 0)
        return {};
    // Takes the undescribed components to come first, so that f is the first described one. The
    // early return above keeps f within the system.
    const int f = system->componentCount() - n;
    const double h = double(system->componentOffset(f).z());
    const Tav::MechanicsDescription mechanics = system->componentAt(f)->componentDescription().mechanics;
    double pitch = mechanics.connectionPivot(mechanics.partId, system->baseFrameDescription())[2];
    if (g)
        pitch = -pitch;
    const double start = (farthest - nearest) * c[2] + (c[1] + nearest);
    const double end = (farthest - nearest) * c[5] + farthest;
    const double step = (end - start) / n;
    qDebug() << "Guessing angles: start=" << start << ", end=" << end << ", a=" << c[0]
             << ", aud0 =" << nearest;
    // Shrinks as n grows for the positive rates in the table, so short arrays are widened more.
    const double decay = std::exp(-c[6] * n) * c[4];
    QVector<double> guess;
    guess.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double dz = i * pitch + (h - y1);
        const double widening = i * c[0] / n + c[3] + decay;
        double dx = 0.0;
        double angle = 0.0;
        // Both cases divide the same span but from opposite ends. With start 6, end 30 and n 4,
        // the distances are 30, 24, 18, 12 here and 12, 18, 24, 30 for a ground stack.
        if (!g) {
            dx = end - i * step;
            angle = std::atan2(dz, dx);
        } else {
            dx = (i + 1) * step + start;
            angle = -std::atan2(dz, dx);
        }
        angle /= 0.017453292519943295;
        qDebug() << "dz=" << dz << ", dx_eff=" << dx << ", angle=" << angle << ", widening=" << widening;
        guess.append(angle + widening);
    }
    return guess;
}

// Sums squared differences between accumulated joint angles and the guess. Leading angles count in
// the run but are not scored: angles 1, 2, 3 with lead 1 and guess 2, 7 give runs 3 and 6, so 1 +
// 1 = 2.
double AutoSplayAlgorithm::geometricScore(const std::vector<double> &angles, const QVector<double> &guess,
                                          int lead)
{
    double run = 0.0;
    double score = 0.0;
    for (int k = 0; k < int(angles.size()); ++k) {
        run += angles[std::size_t(k)];
        if (k >= lead && k - lead < guess.size()) {
            const double d = run - guess[k - lead];
            score += d * d;
        }
    }
    return score;
}

// Decides in one pass, holding the kept scores in order with their option index, which also
// separates equal scores. With minimum 2, maximum 3 and threshold 10, the scores 12, 20, 4, 3, 2
// first keep 12 and 20; 4 pushes out 20, 3 pushes out 12, and 2 joins 3 and 4.
QVector<bool> AutoSplayAlgorithm::geometricSelection(const QVector<double> &scores,
                                                     const Parameters &parameters, GeometricScores *kept)
{
    GeometricScores set;
    QVector<bool> pass(scores.size(), true);
    // Clamped before the conversion, since a negative setting would become a huge unsigned count.
    const std::size_t least = std::size_t(std::max(parameters.geomScoresMin, 0));
    const std::size_t most = std::size_t(std::max(parameters.geomScoresMax, 0));
    for (int i = 0; i < scores.size(); ++i) {
        const double score = scores[i];
        if (set.size() < least) {
            set.insert({score, i});
        } else if (set.size() == least) {
            if (!set.empty() && score >= std::prev(set.end())->first) {
                pass[i] = false;
            } else {
                set.insert({score, i});
                const auto max = std::prev(set.end());
                if (max->first > parameters.geomThreshold) {
                    // An option accepted earlier can still be dropped, so pass is final only after
                    // the last score.
                    pass[max->second] = false;
                    set.erase(max);
                }
            }
        } else if (set.size() < most) {
            if (score < parameters.geomThreshold)
                set.insert({score, i});
            else
                pass[i] = false;
        } else {
            const auto max = std::prev(set.end());
            if (max->first > score) {
                pass[max->second] = false;
                set.erase(max);
                set.insert({score, i});
            } else {
                pass[i] = false;
            }
        }
    }
    if (kept)
        *kept = std::move(set);
    return pass;
}

// Replaces options by those that pass, in their original order, and returns the best and worst
// score kept. With nothing kept, the range stays as default constructed.
AutoSplayAlgorithm::GeometricRange
AutoSplayAlgorithm::geometricPrefilter(QVector<SplayingOption> &options, Tav::SplayAngleTable &table,
                                       LoudspeakerSystemObject *system, const Areas &areas,
                                       const Parameters &parameters, const QElapsedTimer *timer)
{
    const QVector<double> guess = guessAngles(system, areas);
    qDebug() << "Angle guess =" << std::vector<double>(guess.cbegin(), guess.cend());
    const int lead = system->componentCount() - describedComponentCount(system);
    QVector<double> scores;
    scores.reserve(options.size());
    for (int i = 0; i < options.size(); ++i) {
        // Millions of options take seconds.
        if (i % 4096 == 0)
            Ost::stopIfRequested(QStringLiteral("Stopped during the splay search"));
        scores.append(geometricScore(table.anglesForOption(options[i]), guess, lead));
    }
    GeometricScores kept;
    const QVector<bool> pass = geometricSelection(scores, parameters, &kept);
    QVector<SplayingOption> rest;
    rest.reserve(int(kept.size()));
    for (int i = 0; i < options.size(); ++i) {
        // The indices in pass refer to the list as it was scored, so options must stay unchanged
        // until this loop is done.
        if (pass[i])
            rest.append(options[i]);
    }
    options = std::move(rest);
    GeometricRange range;
    if (!kept.empty()) {
        range.best = kept.begin()->first;
        range.worst = std::prev(kept.end())->first;
    }
    qDebug() << "After geom filtering:" << options.size() << "options left, took"
             << (timer ? double(timer->nsecsElapsed()) / 1e6 : 0.0)
             << "ms. Geom scores range in:" << range.best << ".." << range.worst;
    return range;
}
