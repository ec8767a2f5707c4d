/*
 * Computes where the parts of an array hang and which angles a splay option stands for.
 * rigGeometry() copies what is needed out of the context, placements() walks the parts from the
 * top with a running angle and pivot, and centreOfGravity() averages over those placements.
 * anglesForOption() first decodes the joints, then writes them into its own rig and uses both
 * methods to find the tilt of a frame hung from a pin point.
 */
#include "logic/speakerlib/riggeometry.h"

#include <QLoggingCategory>
#include <QtMath>

#include <cmath>
#include <stdexcept>

namespace Tav {

namespace {

constexpr double rigRadiansPerDegree = 0.017453292519943295;

QVector3D singlePoint(const Ost::Point &p)
{
    return QVector3D(float(p.x), float(p.y), float(p.z));
}

// The point is taken by value because toGlobal() changes it in place.
Ost::Point placedPoint(const Ost::Placement &placement, Ost::Point point)
{
    placement.toGlobal(point);
    return point;
}

} // namespace

RigGeometry rigGeometry(const SystemCalcContext &context)
{
    RigGeometry rig;
    rig.topFrame = context.frameAt(0);
    rig.isStacked = context.isStackedOrFixed();
    rig.parts.reserve(context.partCount());
    for (int i = 0; i < context.partCount(); ++i)
        rig.parts.append({context.mechanicsAt(i), context.partAngle(i)});
    return rig;
}

QVector<Ost::Placement> RigGeometry::placements() const
{
    QVector<Ost::Placement> result;
    result.reserve(parts.size());
    double a = 0.0;
    double x = 0.0, y = 0.0, z = 0.0;
    for (int i = 0; i < parts.size(); ++i) {
        const MechanicsDescription &m = parts[i].mechanics;
        // The angle runs on from part to part with reversed sign: part angles of 2 and 3 degrees
        // give -2 and then -5, held in radians.
        a -= parts[i].angle * rigRadiansPerDegree;
        const double sinA = std::sin(a);
        const double cosA = std::cos(a);
        const Vec3 &g = m.groundPosition;
        Ost::Point offset;
        double psi = m.rotate[2] * rigRadiansPerDegree;
        double theta = m.rotate[1] * rigRadiansPerDegree;
        if (isStacked) {
            // A standing rig grows the other way along z, and each part's ground position, turned
            // by the running angle, is taken off. At angle 0 with z = 0.5 and a ground position of
            // 0.2 in z, the offset is -0.7.
            offset = {x - (g[2] * sinA + g[0] * cosA), y - g[1], -z - (g[2] * cosA - g[0] * sinA)};
            if (m.isTurnedOnGround)
                psi += M_PI;
            // Opposite to the hanging case below, to match the reversed z direction.
            theta -= a;
        } else {
            offset = {x, y, z};
            theta += a;
        }
        const Ost::Point position{m.move[0] + offset.x, m.move[1] + offset.y, m.move[2] + offset.z};
        result.append(Ost::Placement(theta, m.rotate[0] * rigRadiansPerDegree, psi, position, false));
        if (i + 1 < parts.size()) {
            // The step uses this part's angle, before the next part adds its own. At angle 0 a
            // pivot of (0, 0, 0.3) moves z by 0.3. The last part has no neighbour and so no step.
            const Vec3 p = m.connectionPivot(parts[i + 1].mechanics.partId, topFrame);
            x += p[2] * sinA + p[0] * cosA;
            y += p[1];
            z += p[2] * cosA - p[0] * sinA;
        }
    }
    return result;
}

QVector3D RigGeometry::centreOfGravity(const QVector<Ost::Placement> &placements, int first) const
{
    // The lists may differ in length; only parts that have a placement count.
    const int end = std::min(parts.size(), placements.size());
    if (first < 0 || end < first + 1)
        return QVector3D(0.0f, 0.0f, 0.0f);
    QVector3D sum(0.0f, 0.0f, 0.0f);
    double weight = 0.0;
    for (int i = first; i < end; ++i) {
        const MechanicsDescription &m = parts[i].mechanics;
        const Vec3 &g = m.gravityCentre;
        const QVector3D p = singlePoint(placedPoint(placements[i], {g[0], g[1], g[2]}));
        // Weights of 10 at z = 0 and 30 at z = 0.4 give 12 / 40 = 0.3.
        sum += float(m.weight) * p;
        weight += m.weight;
    }
    const float w = float(weight);
    // Tested after narrowing, since a tiny double can become 0 as a float; the negated form also
    // catches NaN.
    if (!(w > 0.0f))
        return QVector3D(0.0f, 0.0f, 0.0f);
    return sum / w;
}

std::vector<double> SplayAngleTable::anglesForOption(const SplayingOption &option)
{
    const int joints = choices.size();
    // With pin points, slot 0 of the result is the tilt of the top frame and the joints start at
    // slot 1; the option's first byte is then the pin index.
    const int offset = usePinPoints ? 1 : 0;
    std::vector<double> result(std::size_t(joints + offset), 0.0);
    std::size_t cursor = 0;
    int pin = 0;
    if (usePinPoints) {
        pin = option[0];
        if (pin >= geometry.topFrame.pinPoints.size())
            throw std::out_of_range("pin point index beyond the top frame's pin points");
        cursor = 1;
    }
    for (int j = 0; j < joints; ++j) {
        const QVector<double> &candidates = choices[j];
        double value = 0.0;
        // A fixed joint uses up no byte. Without pin points, choices {1}, {0, 2, 4}, {0, 5} and
        // option bytes 2, 1 give angles 1, 4, 5.
        if (candidates.size() == 1) {
            value = candidates[0];
        } else {
            if (cursor >= option.size())
                throw std::out_of_range("splay option needs more than 8 choices");
            const int choice = option[cursor++];
            if (choice >= candidates.size())
                throw std::out_of_range("splay choice beyond its joint's candidates");
            value = candidates[choice];
        }
        result[std::size_t(j + offset)] = value;
    }
    if (!usePinPoints)
        return result;

    // The tilt slot is still 0 here, so the rig is placed as if its frame hung level; the tilt is
    // measured from that pose.
    const int n = std::min(int(result.size()), geometry.parts.size());
    for (int k = 0; k < n; ++k)
        geometry.parts[k].angle = result[std::size_t(k)];
    const QVector<Ost::Placement> placements = geometry.placements();
    double totalWeight = 0.0;
    for (const RigGeometry::Part &part : qAsConst(geometry.parts))
        totalWeight += part.mechanics.weight;
    const double top = geometry.parts.isEmpty() ? 0.0 : geometry.parts[0].angle;
    if (!(float(totalWeight) > 0.0f) || placements.isEmpty()) {
        qWarning("Rig without weight: no hanging tilt");
        // Without weight there is no centre to hang below the pin, so the joint angles are
        // returned with no tilt added.
        result[0] = top;
        return result;
    }
    // A hanging rig turns until its centre of gravity is in line with the pin, so both points are
    // needed in the same global frame.
    const QVector3D c = geometry.centreOfGravity(placements, 0);
    const Vec3 &pinPoint = geometry.topFrame.pinPoints[pin];
    const QVector3D q = singlePoint(placedPoint(placements[0], {pinPoint[0], pinPoint[1], pinPoint[2]}));
    // The angle of the line from (c.z, c.x) to (q.z, q.x), as a line angle in [0, 360), then into (-180, 180].
    double a = std::atan2(-(double(q.x()) - double(c.x())), double(q.z()) - double(c.z())) * 360.0 / (2 * M_PI);
    if (a < 0.0)
        a += 360.0;
    // A tiny negative angle plus 360 can round to 360 itself, which is the same direction as 0.
    if (qFuzzyCompare(a, 360.0))
        a = 0.0;
    if (a > 180.0)
        a -= 360.0;
    result[0] = top + a;
    return result;
}

} // namespace Tav
