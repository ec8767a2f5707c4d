/*
 * Turns a calculation context into a speaker of placed radiators. partPlacements() picks the way
 * of placing by the kind of system, buildSpeaker() checks every part and starts its radiator
 * build, and once all builds are done assembleSpeaker() joins results, placements and gains.
 * Placements are matched to parts by index, so their order must be kept throughout. buildSpeaker()
 * returns at once, and everything the later assembly needs is held by value in the callbacks.
 */
#include "logic/speakerlib/speakerassembly.h"

#include "logic/speakerlib/speakerlibrary.h"
#include "core/preset/readyfutures.h"

#include <QCoreApplication>
#include <QException>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QSet>
#include <QtMath>

#include <asyncfuture.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace Tav {

namespace {

constexpr double assemblyRadiansPerDegree = 0.017453292519943295;

// Used for log messages only.
QString systemName(const SystemCalcContext &context)
{
    const QString name = context.description().name;
    return name.isEmpty() ? QStringLiteral("-- unknown --") : name;
}

// A single component (category 2): placed by its own mechanics, rolled over when it stands the other way up.
Ost::Placement singleComponentPlacement(const SystemCalcContext &context)
{
    const MechanicsDescription m = context.mechanicsAt(0);
    const double mount = context.partAngle(0) * assemblyRadiansPerDegree;
    const Vec3 &r = m.rotate;
    const Vec3 &g = m.groundPosition;
    double theta = r[1] * assemblyRadiansPerDegree;
    double psi = r[2] * assemblyRadiansPerDegree;
    // The mount angle counts one way when both flags agree and the other way, with a half turn in
    // psi, when they differ. For a mount of 10 degrees and no rotation of its own, theta is -10 in
    // the first case and 10 in the second.
    if (context.isFlipped() == m.isTurnedOnGround) {
        theta -= mount;
    } else {
        theta += mount;
        psi += M_PI;
    }
    return Ost::Placement(theta, r[0] * assemblyRadiansPerDegree, psi, {-g[0], -g[1], -g[2]}, false);
}

} // namespace

// The array test comes first because arrays are placed part by part from their angles. The check
// for no parts must precede the two other ways, as both read the angle of part 0.
QVector<Ost::Placement> partPlacements(const SystemCalcContext &context)
{
    const SpeakerSystemDescription &description = context.description();
    if (description.isComponentArray())
        return rigGeometry(context).placements();
    if (context.partCount() == 0)
        return {};
    if (description.systemCategory == 2)
        return {singleComponentPlacement(context)};
    return clusterSetupPlacements(context);
}

QVector<Ost::Placement> clusterSetupPlacements(const SystemCalcContext &context)
{
    // The setup is looked up through the library. The empty result makes buildSpeaker() give up at
    // the first component it has to place.
    if (!context.library()) {
        qCritical().noquote() << "ClusterSetup for" << systemName(context) << "couldn't be identified";
        return {};
    }
    // One placement per element of the setup, whatever the number of parts; the angle of part 0
    // tilts the whole cluster.
    return setupElementPlacements(context.clusterSetup().elements, context.library(), context, context.partAngle(0));
}

QVector<Ost::Placement> setupElementPlacements(const QVector<SetupDescription::Element> &elements,
                                               const SpeakerLibrary *library, const SystemCalcContext &context,
                                               double tilt)
{
    QVector<Ost::Placement> result;
    result.reserve(elements.size());
    const double mu = tilt * assemblyRadiansPerDegree;
    const double sinMu = std::sin(mu);
    const double cosMu = std::cos(mu);
    for (const SetupDescription::Element &element : elements) {
        // Without a library the element is placed by default mechanics.
        const MechanicsDescription m = library ? library->mechanics(element.componentId) : MechanicsDescription();
        const Vec3 &r = m.rotate;
        const Vec3 &g = m.groundPosition;
        const Vec3 &p = element.position;
        const Vec3 &e = element.direction; // phi, theta, psi
        // The ground position is taken off before the turn, so the tilt acts on the offset as a
        // whole.
        const double dx = p[0] - g[0], dy = p[1] - g[1], dz = p[2] - g[2];
        // Turns the offset about the y axis, which leaves dy alone. At a tilt of 90 degrees an
        // offset of 1 along z ends up as 1 along x.
        const Ost::Point position{cosMu * dx + sinMu * dz, dy, cosMu * dz - sinMu * dx};
        // The element's own direction is added to the rotation of its mechanics, axis by axis.
        double theta = (r[1] + e[1]) * assemblyRadiansPerDegree;
        double psi = (r[2] + e[2]) * assemblyRadiansPerDegree;
        // Same rule as for a single component, with the cluster's tilt in place of the mount
        // angle.
        if (context.isFlipped() == m.isTurnedOnGround) {
            theta -= mu;
        } else {
            theta += mu;
            psi += M_PI;
        }
        result.append(Ost::Placement(theta, (r[0] + e[0]) * assemblyRadiansPerDegree, psi, position, false));
    }
    return result;
}

// There are two ways to fail early: an empty future when the system's data does not fit together,
// and a canceled one when a radiator cannot be built. Later failures arrive through the returned
// future.
QFuture<Ost::AudioSystem::Speaker> buildSpeaker(const SystemCalcContext &context)
{
    const SpeakerSystemDescription &description = context.description();
    // An array without parts passes this test and ends at the check for empty builds below.
    if (!description.isComponentArray() && context.partCount() == 0) {
        qWarning().noquote() << QStringLiteral("No placement for part %1 of").arg(0) << systemName(context);
        return Ost::emptyFuture<Ost::AudioSystem::Speaker>();
    }
    const QVector<Ost::Placement> placements = partPlacements(context);
    QVector<SpeakerComponentBuild> builds;
    for (int i = 0; i < context.partCount(); ++i) {
        SpeakerComponentDescription component = context.componentAt(i);
        // A part without a component adds no radiator but still counts in the index, which keeps
        // placements[i] right for the parts after it.
        if (component.mechanics.partId.isEmpty())
            continue;
        const int k = context.componentFilterSetting(i);
        // Checked here because k picks the filter setting in buildRadiator().
        if (k < 0 || k >= component.filterSettings.size()) {
            qWarning() << "Reference to non-existant filterSetting" << k << "encountered";
            return Ost::emptyFuture<Ost::AudioSystem::Speaker>();
        }
        // A cluster setup may hold fewer elements than the context has parts, or none when it was
        // not found.
        if (i >= placements.size()) {
            qWarning().noquote() << QStringLiteral("No placement for part %1 of").arg(i) << systemName(context);
            return Ost::emptyFuture<Ost::AudioSystem::Speaker>();
        }
        QFuture<Ost::CompositeRadiator> radiator;
        try {
            radiator = component.buildRadiator(k);
        } catch (const std::exception &e) {
            // A radiator that cannot be built would leave the system out as if the prediction were right.
            qWarning().noquote() << "Radiator of" << component.mechanics.partId << "not built:" << e.what();
            return Ost::cancelledFuture<Ost::AudioSystem::Speaker>();
        }
        builds.append({component.inputs, context.componentGain(i), placements[i], radiator});
    }
    if (builds.isEmpty()) {
        qWarning().noquote() << "No speaker component in system" << systemName(context);
        return Ost::emptyFuture<Ost::AudioSystem::Speaker>();
    }

    const bool ownDsp = description.hasOwnDsp();
    // Shared, because the callbacks use it long after this function has returned.
    auto result = std::make_shared<QFutureInterface<Ost::AudioSystem::Speaker>>();
    result->reportStarted();
    AsyncFuture::Combinator all = AsyncFuture::combine();
    for (const SpeakerComponentBuild &build : qAsConst(builds))
        all << build.radiatorFuture;
    // The caller's context may be gone when the builds finish, so the assembly works on a copy.
    const SystemCalcContext copy = context;
    QObject *guiContext = QCoreApplication::instance();
    // The speaker reports the progress of the radiator builds it waits for.
    const QFuture<void> combined = all.future();
    // The range known so far is set by hand; the watcher then passes on later changes.
    result->setProgressRange(combined.progressMinimum(), combined.progressMaximum());
    auto *progress = new QFutureWatcher<void>(guiContext);
    QObject::connect(progress, &QFutureWatcherBase::progressRangeChanged,
                     [result](int minimum, int maximum) { result->setProgressRange(minimum, maximum); });
    QObject::connect(progress, &QFutureWatcherBase::progressValueChanged,
                     [result](int value) { result->setProgressValue(value); });
    QObject::connect(progress, &QFutureWatcherBase::finished, progress, &QObject::deleteLater);
    // Set after the connections, so that no event is lost between the two.
    progress->setFuture(combined);
    const auto assemble = [result, builds, ownDsp, copy]() {
        try {
            const Ost::AudioSystem::Speaker speaker = assembleSpeaker(builds, ownDsp, copy);
            result->reportResult(speaker);
        } catch (const QException &e) {
            // A QException keeps its type for whoever waits on the future; anything else arrives
            // as QUnhandledException. Either way the code goes on to report the end, without which
            // waiters would hang.
            result->reportException(e);
        } catch (...) {
            result->reportException(QUnhandledException());
        }
        // The last progress event of the builds may come after the assembly.
        result->setProgressValue(result->progressMaximum());
        result->reportFinished();
    };
    // Runs when the combined builds end canceled. Finishing is reported too, since a canceled
    // future alone does not release its waiters.
    const auto cancel = [result]() {
        result->reportCanceled();
        result->reportFinished();
    };
    all.context(guiContext, assemble, cancel);
    return result->future();
}

// Expects finished builds; result() would otherwise block. Each component takes one of three
// forms: a radiator per member when the system has its own DSP, one per input when inputs are
// named, or a single one for the whole component.
Ost::AudioSystem::Speaker assembleSpeaker(const QVector<SpeakerComponentBuild> &builds, bool ownDsp,
                                          const SystemCalcContext &context)
{
    std::vector<std::shared_ptr<Ost::Radiator>> radiators;
    for (const SpeakerComponentBuild &build : builds) {
        // The result is copied because the members are moved out below, and the future's own
        // result is const.
        Ost::CompositeRadiator composite(build.radiatorFuture.result());
        if (ownDsp) {
            // Every member becomes a radiator of its own with the component's placement; the
            // component gain is not set in this case.
            for (std::unique_ptr<Ost::Radiator> &member : composite.takeRadiators()) {
                auto single = std::make_shared<Ost::CompositeRadiator>();
                single->addRadiator(std::move(member));
                single->placement = build.placement;
                radiators.push_back(std::move(single));
            }
        } else if (!build.inputs.isEmpty()) {
            std::vector<std::unique_ptr<Ost::Radiator>> members = composite.takeRadiators();
            // Inputs {0, 1} and {2} give two radiators, the first with two members. Members that
            // no input names are left out.
            for (const QVector<int> &input : build.inputs) {
                auto group = std::make_shared<Ost::CompositeRadiator>();
                for (int index : input) {
                    if (index < 0 || std::size_t(index) >= members.size())
                        throw std::out_of_range("input names a member the component does not have");
                    // A member moved into an earlier group leaves a null pointer behind, which
                    // marks it as taken. A group may end up empty but is still added, so the
                    // number of radiators matches the number of inputs.
                    if (!members[std::size_t(index)]) {
                        qWarning() << "Member" << index << "is driven by an earlier input; skipped";
                        continue;
                    }
                    group->addRadiator(std::move(members[std::size_t(index)]));
                }
                group->placement = build.placement;
                group->setGainDb(build.gain);
                radiators.push_back(std::move(group));
            }
        } else {
            auto whole = std::make_shared<Ost::CompositeRadiator>(std::move(composite));
            whole->placement = build.placement;
            whole->setGainDb(build.gain);
            radiators.push_back(std::move(whole));
        }
    }
    Ost::AudioSystem::Speaker speaker(std::move(radiators));
    // Position, rotation and gain of the system apply to the speaker as a whole, on top of the
    // placements and gains of its radiators.
    const QVector3D position = context.position();
    speaker.setPosition(double(position.x()), double(position.y()), double(position.z()));
    speaker.setRotation(context.dirPhi() * assemblyRadiansPerDegree);
    speaker.setGainDb(context.gain());
    return speaker;
}

} // namespace Tav
