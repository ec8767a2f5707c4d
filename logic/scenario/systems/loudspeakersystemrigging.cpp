// The rigging geometry of a loudspeaker system: centre of gravity, pin point and hanging angle.

#include "logic/scenario/systems/componentplacements.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Tav {

namespace {

// Works out where a loudspeaker array balances and which pin of its base frame it hangs from.
// Component placements and part data give a weighted centre in room coordinates, and the frame's
// pins are mapped into the same room and compared with the vertical through that centre. The
// result then goes one of two ways: with a manual pin the frame is tilted, otherwise the nearest
// pin is stored. Nothing is cached except the distance of the last stored pin, so geometry is
// computed again on each call.
constexpr double kRiggingRadiansPerDegree = 0.017453292519943295;

// toGlobal converts the point in place, so the part's local vector is copied into p first and
// stays unchanged.
QVector3D mapped(const Ost::Placement &placement, const Vec3 &v)
{
    Ost::Point p{v[0], v[1], v[2]};
    placement.toGlobal(p);
    return QVector3D(float(p.x), float(p.y), float(p.z));
}

} // namespace

QMatrix4x4 LoudspeakerSystemObject::transform()
{
    QMatrix4x4 m;
    // Translate before rotate means a point is turned about the system's own origin and then
    // moved. Swapped, the position itself would swing round the room origin.
    m.translate(position());
    m.rotate(dirPhi(), 0.0f, 0.0f, 1.0f);
    return m;
}

QLineF LoudspeakerSystemObject::pointInFront(double d)
{
    const QVector3D p = position();
    const double phi = dirPhi() * kRiggingRadiansPerDegree;
    return QLineF(p.x(), p.y(), p.x() + std::cos(phi) * d, p.y() - std::sin(phi) * d);
}

Ost::Placement LoudspeakerSystemObject::placementAt(const QVector<Ost::Placement> &placements, int i)
{
    if (i >= 0 && i < placements.size())
        return placements.at(i);
    const QVector3D p = position();
    return Ost::Placement(0.0, 0.0, 0.0, {p.x(), p.y(), p.z()}, false);
}

double LoudspeakerSystemObject::totalWeight(int from)
{
    double weight = 0.0;
    const QVector<LoudspeakerComponentObject *> components = componentObjects();
    // A negative start counts from component 0; a start past the end leaves the sum at 0.
    for (int i = std::max(from, 0); i < components.size(); ++i)
        weight += components.at(i)->weight();
    return weight;
}

bool LoudspeakerSystemObject::hasWeight()
{
    return totalWeight(0) > 0.0;
}

QVector3D LoudspeakerSystemObject::centreOfGravity(int from)
{
    from = std::max(from, 0);
    if (componentCount() < from + 1)
        return QVector3D();
    const float weight = float(totalWeight(from));
    // 0/0 would be no point at all.
    if (!(weight > 0.0f))
        return QVector3D();
    const QVector<Ost::Placement> placements = systemComponentPlacements(this);
    const QVector<LoudspeakerComponentObject *> components = componentObjects();
    // Each centre is weighted in room coordinates: weights 20 at z = 1 and 60 at z = 5 give (20 +
    // 300) / 80 = 4. The divisor comes from weight() and the factors from geometry(), so the two
    // must agree.
    QVector3D sum;
    for (int i = from; i < components.size(); ++i) {
        const MechanicsDescription mechanics = components.at(i)->geometry();
        sum += mapped(placementAt(placements, i), mechanics.gravityCentre) * float(mechanics.weight);
    }
    return sum / weight;
}

QVector3D LoudspeakerSystemObject::meanReferencePoint()
{
    const QVector<Ost::Placement> placements = systemComponentPlacements(this);
    const QVector<LoudspeakerComponentObject *> components = componentObjects();
    QVector3D sum;
    int found = 0;
    for (int i = 0; i < components.size(); ++i) {
        const SpeakerComponentDescription description = components.at(i)->componentDescription();
        // Components without a description are left out of the divisor too: with one of three
        // missing, the sum is divided by 2.
        if (description.mechanics.partId.isEmpty())
            continue;
        sum += mapped(placementAt(placements, i), description.referencePoint);
        ++found;
    }
    return found ? sum / float(found) : QVector3D();
}

QVector3D LoudspeakerSystemObject::componentOffset(int n)
{
    const QVector<LoudspeakerComponentObject *> components = componentObjects();
    if (n < 0 || n >= components.size())
        return QVector3D();
    const bool ground = isGroundStacked();
    const FrameDescription frame = baseFrameDescription();
    QVector3D sum;
    for (int i = 0; i <= n; ++i) {
        const MechanicsDescription mechanics = components.at(i)->geometry();
        // Pivots lead from each component to the next and only the last adds its reference point:
        // n = 2 sums pivot 0 to 1, pivot 1 to 2, then the reference point of 2. Mount angles are
        // not applied here.
        const Vec3 v = i < n ? mechanics.connectionPivot(components.at(i + 1)->componentType(), frame)
                             : components.at(i)->componentDescription().referencePoint;
        QVector3D step{float(v[0]), float(v[1]), float(v[2])};
        if (ground && mechanics.isTurnedOnGround)
            step.setZ(-step.z());
        sum += step;
    }
    return sum;
}

QVector<float> LoudspeakerSystemObject::pinPointDistances(const QVector3D &centre, const Ost::Placement &placement)
{
    QVector<float> distances;
    // The line is vertical, so height drops out: a pin 0.3 off in x and 0.4 in y is 0.5 away.
    // Entry i belongs to pin i, which nearestPinpoint relies on for its index.
    for (const Vec3 &pin : baseFrameDescription().pinPoints)
        distances.append(mapped(placement, pin).distanceToLine(centre, QVector3D(0.0f, 0.0f, 1.0f)));
    return distances;
}

std::pair<int, float> LoudspeakerSystemObject::nearestPinpoint()
{
    if (baseFrameDescription().mechanics.partId.isEmpty())
        return {-1, 0.0f};
    // Without weight the centre would be the room origin and the choice meaningless, so
    // storeNearestPinpoint checks hasWeight first.
    const QVector<float> distances =
        pinPointDistances(centreOfGravity(0), placementAt(systemComponentPlacements(this), 0));
    if (distances.isEmpty())
        return {-1, 0.0f};
    // min_element keeps the first of equal distances.
    const auto nearest = std::min_element(distances.cbegin(), distances.cend());
    return {int(nearest - distances.cbegin()), *nearest};
}

double LoudspeakerSystemObject::hangingAngle()
{
    const QVector<Vec3> pins = baseFrameDescription().pinPoints;
    const int index = pinpoint();
    if (index < 0 || index >= pins.size() || !hasWeight())
        return 0.0;
    const QVector3D centre = centreOfGravity(0);
    const QVector3D pin = mapped(placementAt(systemComponentPlacements(this), 0), pins.at(index));
    // With z as the first axis, a pin straight above the centre gives 0; y is ignored. A pin 1
    // higher and 1 further in x gives 315, returned as -45.
    const double angle = QLineF(centre.z(), centre.x(), pin.z(), pin.x()).angle();
    return angle > 180.0 ? angle - 360.0 : angle;
}

void LoudspeakerSystemObject::hangFromPinpoint()
{
    LoudspeakerComponentObject *frame = componentAt(0);
    const int index = pinpoint();
    if (!frame || !hasWeight() || index < 0 || index >= baseFrameDescription().pinPoints.size())
        return;
    // The hanging angle is a correction on top of the present mount angle, not an absolute one: 3
    // with a hanging angle of -2 becomes 1.
    frame->setMountAngle(frame->mountAngle() + hangingAngle());
}

void LoudspeakerSystemObject::storeNearestPinpoint()
{
    if (!hasWeight())
        return;
    const std::pair<int, float> nearest = nearestPinpoint();
    if (nearest.first < 0)
        return;
    // Set before the signals, so a directly connected receiver already reads the new distance. The
    // early returns above keep the previous distance and pin.
    m_pinpointDistance = nearest.second;
    for (const QString &key : storeValue(QStringLiteral("ls.pinpoint"), nearest.first))
        Q_EMIT somethingChanged(key);
}

void LoudspeakerSystemObject::updatePinpoint()
{
    if (baseFrameDescription().pinPoints.isEmpty())
        return;
    // A manual pin stays fixed and the frame's angle follows it; otherwise the angle stays and the
    // pin follows the centre of gravity.
    if (isManualPinpoint())
        hangFromPinpoint();
    else
        storeNearestPinpoint();
}

// Unlike updatePinpoint, this never tilts the frame: with a manual pin it does nothing.
void LoudspeakerSystemObject::choosePinpoint()
{
    if (!isManualPinpoint())
        storeNearestPinpoint();
}

} // namespace Tav
