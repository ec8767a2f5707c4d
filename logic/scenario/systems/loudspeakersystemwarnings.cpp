// The rigging checks of a loudspeaker system.

#include "logic/scenario/systems/componentplacements.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QDebug>
#include <QLocale>

#include <cmath>

namespace Tav {

namespace {

// Stands in for the quotient in angleFromCentre() when a point is level with the centre and the
// division has no finite result.
constexpr float kHalfPi = 1.5707963267948966f;

// toGlobal() changes the point it is given, so the mapped coordinates are read back from the local
// copy and v stays as it was.
QVector3D mappedPoint(const Ost::Placement &placement, const Vec3 &v)
{
    Ost::Point p{v[0], v[1], v[2]};
    placement.toGlobal(p);
    return QVector3D(float(p.x), float(p.y), float(p.z));
}

// The angle from the centre of gravity to a point, measured from the vertical in the x-z plane.
float angleFromCentre(const QVector3D &point, const QVector3D &centre)
{
    if (point.z() == centre.z())
        return kHalfPi;
    // atan folds opposite directions onto one angle: offsets (1, 1) and (-1, -1) both give 45
    // degrees. Half a turn only flips signs in the load formula, and warnings() takes absolute
    // values.
    return std::atan((point.x() - centre.x()) / (point.z() - centre.z()));
}

QString componentNumbers(const QList<int> &numbers)
{
    QStringList texts;
    for (int n : numbers)
        texts << QLocale().toString(n);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// The signal conflict is reported for any system, the rigging checks for arrays only. Counts are
// checked first, then the load at each joint, then the pin point. Several warnings can come back
// together.
DeviceWarnings LoudspeakerSystemObject::warnings()
{
    DeviceWarnings result;
    if (m_conflicting)
        result.append({2, tr("Speaker System gets signal from source<br/>readily associated with another "
                             "Subsystem.<br/>Simulation will fail.")});
    if (!isComponentArray())
        return result;

    const FrameDescription frame = baseFrameDescription();
    const QVector<LoudspeakerComponentObject *> components = componentObjects();
    const std::optional<int> total = frame.limit(QStringLiteral("total"));
    // Component 0 is the frame and does not count: a total of 12 accepts 13 components and warns
    // at 14.
    if (total && *total < componentCount() - 1)
        result.append({2, tr("Total number of components allowed for <b>%1</b> exceeded").arg(frame.mechanics.name)});

    const QMap<QString, int> counts = componentTypeCounts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const std::optional<int> limit = frame.limit(it.key());
        // A type for which the frame states no limit is not checked, and reaching the limit
        // exactly is allowed.
        if (!limit || *limit >= it.value())
            continue;
        const SpeakerLibrary *library = speakerLibrary();
        const QString partName = library ? library->mechanics(it.key()).name : QString();
        result.append(
            {2, tr("Number of <b>%1</b>s allowed for <b>%2</b> exceeded").arg(partName, frame.mechanics.name)});
    }

    QList<int> overloaded;
    QList<int> unverified;
    const QVector<Ost::Placement> placements = systemComponentPlacements(this);
    // Each pass checks the joint between component i and the one below it, so n components give n
    // - 1 joints. The lower one's index, i + 1, is the number shown to the user.
    for (int i = 0; i + 1 < components.size(); ++i) {
        const MechanicsDescription upper = components.at(i)->geometry();
        const MechanicsDescription lower = components.at(i + 1)->geometry();
        const MechanicsDescription::Connection connection =
            upper.connection(components.at(i + 1)->componentType(), frame);
        if (!connection.loadLimit)
            continue;
        // The pivot is the component's origin, so an anchor at x = z = 0 would coincide with it:
        // alpha would equal beta and the formula below would divide by zero.
        if (connection.rearAnchor[0] == 0.0 && connection.rearAnchor[2] == 0.0) {
            qWarning().noquote() << "WLL calculation fail: rear_anchor undefined (or 0) for" << upper.name << "->"
                                 << lower.name;
            unverified.append(i + 1);
            continue;
        }
        const Ost::Placement placement = placementAt(placements, i + 1);
        const double weight = totalWeight(i + 1);
        const QVector3D centre = centreOfGravity(i + 1);
        const QVector3D pivot = mappedPoint(placement, {0.0, 0.0, 0.0});
        const QVector3D anchor = mappedPoint(placement, connection.rearAnchor);
        const double beta = angleFromCentre(pivot, centre);
        const double alpha = angleFromCentre(anchor, centre);
        // Two forces along the lines from the centre to pivot and anchor must carry the weight
        // with no sideways remainder. The bracket is sin(alpha - beta). With beta = -30 and alpha
        // = 30 degrees, front and rear each come to 0.5 / 0.866 = 0.577 of the weight.
        const double s = 1.0 / (std::cos(beta) * std::sin(alpha) - std::cos(alpha) * std::sin(beta));
        const double front = std::abs(s * std::sin(alpha) * weight);
        const double rear = std::abs(s * std::sin(beta) * weight);
        // A weightless hang or a centre on the line of pivot and anchor gives no verdict at all.
        if (!(weight > 0.0) || !std::isfinite(front) || !std::isfinite(rear)) {
            unverified.append(i + 1);
            continue;
        }
        // Each pin is held against the limit on its own, and a load equal to the limit still
        // passes.
        if (front > *connection.loadLimit || rear > *connection.loadLimit)
            overloaded.append(i + 1);
    }
    if (!overloaded.isEmpty())
        result.append({1, tr("Working load per pin exceeded at component %1.<br/>Additional rigging hardware "
                             "required")
                              .arg(componentNumbers(overloaded))});
    if (!unverified.isEmpty())
        result.append(
            {1, tr("Working load per pin could not be verified at component %1.").arg(componentNumbers(unverified))});

    // Distance matters only when the frame has pin points and the choice among them is not manual.
    if (!frame.pinPoints.isEmpty() && !isManualPinpoint() && m_pinpointDistance > 0.1f)
        result.append({1, tr("Gravity centre out of pinpoint range<br/>Additional flying hardware required")});
    return result;
}

} // namespace Tav
