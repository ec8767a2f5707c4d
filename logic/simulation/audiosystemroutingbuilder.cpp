/*
 * Builds the audio system for a simulation from speakers, DSP models and routing rows, and sets
 * input levels when an excitation spectrum is given. Assembly is synchronous: environment,
 * speakers and DSPs go in first, then the wiring of systems with their own DSP, then the routing
 * rows, once each DSP input has been assigned to a subsystem. If two subsystems claim one input,
 * the result holds only the conflicting systems. Otherwise headrooms are searched in the thread
 * pool, and the follow-up steps return to the application's thread to set the matrix gains. These
 * steps share one builder and check that the scenario objects still exist.
 */
#include "logic/simulation/audiosystemroutingbuilder.h"

#include "core/preset/dpreset.h"
#include "core/preset/readyfutures.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/sqlsingeltontable.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/inputchoices.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/devices/routingobject.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/simulation/beamloudspeakersystemobject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QException>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tav {

namespace {

// Scales the scenario's coherent_threshold for the system's coherenceLimit: 0.25 becomes about
// 1.571.
constexpr double kRoutingTwoPi = 6.283185307179586;
// This is ln(10) / 20, so exp(dB * kRoutingLn10Over20) equals 10^(dB / 20): 0 dB gives a gain of 1
// and 20 dB a gain of 10.
constexpr double kRoutingLn10Over20 = 0.1151292546497023;
// Device id of the virtual matrix. For rows that start there, routeConnections picks the output by
// subsystem and not by the row's port.
constexpr int kRoutingMatrixId = 1;

// Runs step on the result of upstream in the context's thread once upstream has finished. A cancelled
// upstream cancels the result and passes its exception on; an exception of step ends the result cancelled
// with it. The step, and what it holds, lives until then.
template<typename Out, typename In, typename Step>
QFuture<Out> routingChain(const QFuture<In> &upstream, QObject *context, Step step)
{
    // Held by the handlers below, so the result can still be reported after this function has
    // returned.
    auto result = std::make_shared<QFutureInterface<Out>>();
    result->reportStarted();
    result->setProgressRange(upstream.progressMinimum(), upstream.progressMaximum());
    // It has no parent, because moveToThread refuses an object that has one. The handlers name the
    // watcher as receiver and so run in its thread, which needs a running event loop. The context
    // only lends its thread: deleting it does not cancel the step.
    auto *watcher = new QFutureWatcher<In>();
    if (context)
        watcher->moveToThread(context->thread());
    QObject::connect(watcher, &QFutureWatcherBase::progressRangeChanged, watcher,
                     [result](int minimum, int maximum) { result->setProgressRange(minimum, maximum); });
    QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, watcher,
                     [result](int value) { result->setProgressValue(value); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [result, watcher, step]() {
        QFuture<In> done = watcher->future();
        try {
            if (done.isCanceled()) {
                done.waitForFinished(); // rethrows what the upstream reported
                // Reached when the upstream was cancelled without an exception. There is no value
                // to give to step in that case.
                result->reportCanceled();
            } else {
                result->reportResult(step(done));
            }
        } catch (const QException &e) {
            result->reportException(e);
        } catch (...) {
            // An exception that is not a QException cannot be stored in the future as it is, so
            // whoever reads the result sees QUnhandledException instead.
            result->reportException(QUnhandledException());
        }
        // Needed after success, cancellation and failure alike, since anyone waiting on the result
        // would otherwise block for good.
        result->reportFinished();
        // Deletion is deferred because this handler runs inside a signal of the watcher itself. It
        // also releases the handlers, and with them step and what it captured.
        watcher->deleteLater();
    });
    // Comes after the connections, so that the signals of an upstream that has already finished
    // are not missed.
    watcher->setFuture(upstream);
    return result->future();
}

LoudspeakerSystemObject *routingMutable(const LoudspeakerSystemObject *system)
{
    return const_cast<LoudspeakerSystemObject *>(system);
}

// Null both for a device without an entry and for an entry without a model, so callers need a
// single check.
const DspModel *routingModelOf(const AudioSystemRoutingBuilder::DspHash &dsps, const DeviceObject *device)
{
    const auto it = dsps.constFind(device);
    return it == dsps.cend() ? nullptr : it->dsp.get();
}

// Takes a signed index so that a negative port or subsystem is refused before the conversion to
// unsigned. With a count of 4, the indices 0 to 3 pass.
bool routingIndexBelow(qint64 index, std::size_t count)
{
    return index >= 0 && quint64(index) < count;
}

} // namespace

// The audio system is copied through sharedCopy, the other members one by one. A member added to
// ExtendedSystem must be added here and in the assignment operator too, or copies will silently
// lack it.
AudioSystemRoutingBuilder::ExtendedSystem::ExtendedSystem(const ExtendedSystem &other)
    : system(other.system.sharedCopy()), headroom(other.headroom), speakers(other.speakers),
      analogInputLevels(other.analogInputLevels), digitalInputLevels(other.digitalInputLevels),
      conflictingSpeakers(other.conflictingSpeakers)
{
}

AudioSystemRoutingBuilder::ExtendedSystem &
AudioSystemRoutingBuilder::ExtendedSystem::operator=(const ExtendedSystem &other)
{
    if (this != &other) {
        system = other.system.sharedCopy();
        headroom = other.headroom;
        speakers = other.speakers;
        analogInputLevels = other.analogInputLevels;
        digitalInputLevels = other.digitalInputLevels;
        conflictingSpeakers = other.conflictingSpeakers;
    }
    return *this;
}

// --- building and routing ---

QFuture<AudioSystemRoutingBuilder::ExtendedSystem> AudioSystemRoutingBuilder::build(
    ScenarioDbManager *db, SpeakerHash speakers, DspHash dsps, VirtualMatrixDsp matrix,
    std::shared_ptr<const Ost::ExcitationSpectrum> excitation, FixedLevels fixedLevels)
{
    // Shared ownership keeps the builder alive through the asynchronous steps, whose closures hold
    // it after this function has returned.
    auto builder = std::make_shared<AudioSystemRoutingBuilder>(db, std::move(speakers), std::move(dsps),
                                                               std::move(matrix));
    builder->assemble(std::move(excitation));
    if (!builder->extended.conflictingSpeakers.empty())
        return Ost::finishedFuture(builder->extended);
    // Levels need both an excitation and at least one speaker. Without either, the wired system is
    // returned at once and its headroom and input levels are not filled in.
    if (builder->hasExcitation && !builder->extended.speakers.isEmpty()) {
        return routingChain<ExtendedSystem>(startNormalization(builder, fixedLevels),
                                            QCoreApplication::instance(),
                                            [builder](const QFuture<NormalizationInfo> &future) {
                                                return finishExtendedSystem(builder, future);
                                            });
    }
    return Ost::finishedFuture(builder->extended);
}

AudioSystemRoutingBuilder::AudioSystemRoutingBuilder(ScenarioDbManager *db_, SpeakerHash speakers,
                                                     DspHash dsps_, VirtualMatrixDsp matrix_)
    : db(db_), dsps(std::move(dsps_)), matrix(std::move(matrix_))
{
    extended.speakers = std::move(speakers);
    Ost::AudioSystem &system = extended.system;
    // Without a scenario the coherence limit and the environment keep their defaults.
    if (Scenario *row = db ? db->scenario() : nullptr) {
        system.coherenceLimit = row->value(QStringLiteral("coherent_threshold")).toDouble() * kRoutingTwoPi;
        system.environment->setTemperature(row->value(QStringLiteral("temperature")).toDouble());
        system.environment->setHumidity(row->value(QStringLiteral("humidity")).toDouble());
        system.environment->airAbsorption = row->value(QStringLiteral("air_absorption")).toBool();
    }
    // Guards for the raw pointers that serve as keys in both hashes. The objects can be deleted
    // while the headroom task runs, and anyWatchedGone tells the later steps whether the keys may
    // still be dereferenced.
    for (auto it = dsps.cbegin(); it != dsps.cend(); ++it)
        watched.append(QPointer<QObject>(const_cast<DeviceObject *>(it.key())));
    for (auto it = extended.speakers.cbegin(); it != extended.speakers.cend(); ++it)
        watched.append(QPointer<QObject>(routingMutable(it.key())));
    for (const Ost::AudioSystem::Speaker &speaker : qAsConst(extended.speakers))
        system.addSpeaker(speaker);
    for (const DeviceDsp &dsp : qAsConst(dsps)) {
        if (!dsp.dsp)
            continue;
        Ost::AudioSystem::DSP model({}, {}, {});
        // Hands over the very model that the hash holds. Connections name a model by its address,
        // so a separate copy made here would not match them.
        model.internal = dsp.dsp;
        system.dsps.push_back(model);
    }
}

void AudioSystemRoutingBuilder::assemble(std::shared_ptr<const Ost::ExcitationSpectrum> excitation)
{
    hasExcitation = excitation != nullptr;
    if (excitation)
        extended.system.setExcitationSpectrum(std::move(excitation));
    wireOwnDsps();
    std::vector<const LoudspeakerSystemObject *> conflicts = route();
    if (!conflicts.empty()) {
        // Drops the speakers, DSPs and connections gathered so far, so that a refused build cannot
        // be mistaken for a usable system. The conflict list is a local of this function and
        // survives the reset.
        extended = ExtendedSystem();
        extended.conflictingSpeakers = std::move(conflicts);
        qDebug() << "Refusing to build AudioSystem due to conflicting speakers";
    }
}

void AudioSystemRoutingBuilder::wireOwnDsps()
{
    for (auto it = extended.speakers.cbegin(); it != extended.speakers.cend(); ++it) {
        LoudspeakerSystemObject *system = routingMutable(it.key());
        if (!system || !system->hasOwnDsp())
            continue;
        auto *beam = qobject_cast<BeamLoudspeakerSystemObject *>(system);
        if (!beam) {
            qWarning().noquote() << "System with own DSP is no beam-steered system, left unwired:"
                                 << system->name();
            continue;
        }
        // A system absent from dsps yields a default entry here, and connectOwnDsp returns early
        // when the entry has no model.
        connectOwnDsp(extended.system, dsps.value(system), it.value(), beam);
    }
}

// Reads the component descriptions, direction and name from the beam object. The wiring itself is
// in the overload below, which works on plain values and needs no scenario object.
void AudioSystemRoutingBuilder::connectOwnDsp(Ost::AudioSystem &system, const DeviceDsp &dsp,
                                              const Ost::AudioSystem::Speaker &speaker,
                                              BeamLoudspeakerSystemObject *beam)
{
    QVector<SpeakerComponentDescription> components;
    for (LoudspeakerComponentObject *component : beam->componentObjects())
        components.append(component->componentDescription());
    connectOwnDsp(system, dsp, speaker, components, beam->routesFromBottom(), beam->name());
}

// Gives each channel route of the components the next DSP output in turn. A route counts from its
// component's first radiator: with components of 2 and 3 radiators the offsets are 0 and 2, so
// route 1 of the second component reaches speaker channel 3.
void AudioSystemRoutingBuilder::connectOwnDsp(Ost::AudioSystem &system, const DeviceDsp &dsp,
                                              const Ost::AudioSystem::Speaker &speaker,
                                              const QVector<SpeakerComponentDescription> &components,
                                              bool fromBottom, const QString &systemName)
{
    if (!dsp.dsp)
        return;
    QVector<int> order;
    QVector<int> offsets;
    int sum = 0;
    for (int i = 0; i < components.size(); ++i) {
        order.append(i);
        offsets.append(sum);
        sum += components.at(i).radiatorCount;
    }
    // Only the order in which components receive DSP outputs is reversed. The offsets stay tied to
    // the component index, so of two components the second takes the first outputs but still feeds
    // its own radiators.
    if (fromBottom)
        std::reverse(order.begin(), order.end());
    quint64 out = 0;
    for (int i : qAsConst(order)) {
        const SpeakerComponentDescription &component = components.at(i);
        for (const SpeakerComponentDescription::Dsp &entry : component.dsps) {
            for (int r : entry.channelRoutes()) {
                // Advances even if the route is refused below, so that one bad route does not
                // shift the outputs of the routes after it.
                const quint64 source = out++;
                // A route beyond its component's radiators would reach the next component's.
                const qint64 channel = qint64(offsets.at(i)) + r;
                if (r < 0 || r >= component.radiatorCount ||
                    !routingIndexBelow(channel, speaker.radiators.size()) ||
                    source >= dsp.dsp->outputFilters.size()) {
                    qWarning().noquote() << "Connection index out of range:" << systemName << r;
                    continue;
                }
                system.connections.emplace(speaker.input(std::size_t(channel)),
                                           Ost::AudioSystem::Output{dsp.dsp.get(), source});
            }
        }
    }
}

// Claims are settled first, because a row from the matrix to an amplifier finds its subsystem
// through them. On a conflict no routing row is applied. An empty list means success.
std::vector<const LoudspeakerSystemObject *> AudioSystemRoutingBuilder::route()
{
    const Claims claims = claimInputs(extended.speakers, dsps);
    if (!claims.conflicts.empty())
        return claims.conflicts;
    RoutingModel *routing = db ? db->routingModel() : nullptr;
    for (int i = 0; routing && i < routing->rowCount(); ++i) {
        RoutingObject *row = routing->routingAt(i);
        if (!row)
            continue;
        for (const Connection &c : routeConnections(row, claims.map))
            extended.system.connections.emplace(c.destination, c.source); // the first row wins
    }
    return {};
}

// Maps each DSP input to the auto-EQ row of the systems fed through it. Systems of one subsystem
// may share an input. If systems of rows 0 and 2 use the same amplifier input, the map keeps 0 and
// the system of row 2 is listed as conflicting.
AudioSystemRoutingBuilder::Claims AudioSystemRoutingBuilder::claimInputs(const SpeakerHash &speakers,
                                                                         const DspHash &dsps)
{
    QVector<QPair<int, LoudspeakerSystemObject *>> systems;
    for (auto it = speakers.cbegin(); it != speakers.cend(); ++it) {
        LoudspeakerSystemObject *system = routingMutable(it.key());
        systems.append({system ? system->autoEqRow() : -1, system});
    }
    // Hash order is arbitrary. Sorting by row makes the lowest row the holder of a disputed input,
    // whatever order the hash yields.
    std::stable_sort(systems.begin(), systems.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Claims claims;
    for (const auto &entry : qAsConst(systems)) {
        const int id = entry.first;
        LoudspeakerSystemObject *system = entry.second;
        if (!system)
            continue;
        if (system->hasOwnDsp()) {
            // Input 0 is the one channel that routeConnections uses for a system with its own DSP,
            // so no other needs a claim.
            if (const DspModel *own = routingModelOf(dsps, system))
                claims.map.insert(Ost::AudioSystem::Input{false, own, 0}, id);
            continue;
        }
        for (const Ost::AudioSystem::Input &x : systemInputs(dsps, sourceInputTypes(system))) {
            const auto claimed = claims.map.constFind(x);
            if (claimed == claims.map.cend()) {
                claims.map.insert(x, id);
            } else if (claimed.value() != id) {
                claims.conflicts.push_back(system);
                // One disputed input is enough, and stopping here keeps the system from being
                // listed twice.
                break;
            }
        }
    }
    return claims;
}

QList<Ost::AudioSystem::Input>
AudioSystemRoutingBuilder::systemInputs(const DspHash &dsps,
                                        const QMultiMap<AmplifierGenericObject *, int> &types)
{
    // An amplifier can occur several times in the multimap, once per input type in use, and each
    // occurrence adds the inputs of that type.
    QList<Ost::AudioSystem::Input> inputs;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        inputs += amplifierInputs(dsps, it.key(), it.value());
    return inputs;
}

QList<Ost::AudioSystem::Input> AudioSystemRoutingBuilder::amplifierInputs(const DspHash &dsps,
                                                                          AmplifierGenericObject *amplifier,
                                                                          int inputType)
{
    // Without a model the amplifier feeds nothing: its inputs would stand for every such amplifier's.
    const auto it = dsps.constFind(amplifier);
    if (it == dsps.cend() || !it->dsp)
        return {};
    QList<Ost::AudioSystem::Input> inputs;
    for (quint64 i : inputIndicesOfType(inputType, amplifier, it->preset.get()))
        inputs.append(Ost::AudioSystem::Input{false, it->dsp.get(), i});
    return inputs;
}

// The position among the preset's inputtype values is the DSP input index. Each stored type is
// first translated with the device's user input and then compared: if the translated types are 3,
// 5 and 3, asking for 3 gives 0 and 2. Without a preset the list is empty.
QList<quint64> AudioSystemRoutingBuilder::inputIndicesOfType(int inputType, DeviceObject *device,
                                                             const Ost::DPreset *preset)
{
    if (!preset)
        return {};
    const QVector<int> types =
        intValuesAt(*preset, Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex(), "inputtype"}));
    const int userInput = device ? device->userInput() : 0;
    QList<quint64> indices;
    for (int i = 0; i < types.size(); ++i)
        if (inputTypeForUserInput(types.at(i), userInput) == inputType)
            indices.append(quint64(i));
    return indices;
}

// Settles the receiving channels first, then the sending model, and pairs them channel by channel.
// A row that lacks either end gives nothing, while an index out of range costs only the channel
// concerned.
QList<AudioSystemRoutingBuilder::Connection>
AudioSystemRoutingBuilder::routeConnections(RoutingObject *row,
                                            const QMap<Ost::AudioSystem::Input, int> &claims) const
{
    DeviceObject *inDev = row->inDevice();
    auto *system = qobject_cast<LoudspeakerSystemObject *>(inDev);
    const DspModel *inModel = routingModelOf(dsps, inDev);
    int kind = 1;
    QList<qint64> channels;
    // Has to be tested before the other two cases: a loudspeaker system with its own model is fed
    // at DSP input 0, not through a hardware port and not directly at a radiator.
    if (inModel && system) {
        kind = 0;
        channels = {0};
    } else if (inModel) {
        const PortChannels port = portChannel(row->inPortId(), inDev, dsps.value(inDev).preset.get());
        kind = port.signalClass;
        for (quint64 c : port.channels)
            channels.append(qint64(c));
        if (channels.isEmpty())
            return {};
    } else if (system && extended.speakers.contains(system)) {
        channels = {row->inPortIndex()};
    } else {
        return {};
    }

    DeviceObject *outDev = row->outDevice();
    const DspModel *outModel = routingModelOf(dsps, outDev);
    if (!outModel) {
        // A matrix without a model is passed over in silence when there is no excitation. With an
        // excitation, or for another output device, the missing model is logged.
        if (hasExcitation || !outDev || outDev->id() != kRoutingMatrixId)
            qWarning().noquote() << "Connection refers to non-existing output device"
                                 << (outDev ? outDev->name() : QStringLiteral("null"));
        return {};
    }
    const bool fromMatrix = outDev->id() == kRoutingMatrixId;
    const qint64 subsystems = matrix.analogStages.size();
    const auto outOfRange = [row]() {
        qWarning().noquote() << "Connection index out of range:"
                             << row->value(QStringLiteral("out_port_id")).toString() << row->inPortId();
    };

    QList<Connection> connections;
    for (qint64 c : qAsConst(channels)) {
        Ost::AudioSystem::Input destination;
        if (inModel) {
            if (!routingIndexBelow(c, inModel->inputFilters.size())) {
                outOfRange();
                continue;
            }
            destination = Ost::AudioSystem::Input{false, inModel, quint64(c)};
        } else {
            // The lookup cannot fail here: without inModel, the channels were filled only after
            // the speaker hash was found to contain this system.
            const Ost::AudioSystem::Speaker &speaker = extended.speakers.constFind(system).value();
            if (!routingIndexBelow(c, speaker.radiators.size())) {
                outOfRange();
                continue;
            }
            destination = speaker.input(std::size_t(c));
        }
        // This port index stands only for sources other than the matrix. For the matrix it is
        // replaced below, since the output depends on the subsystem being fed.
        qint64 source = row->outPortIndex();
        if (fromMatrix) {
            qint64 subsystem = -1;
            if (system) {
                subsystem = system->autoEqRow();
            } else {
                const auto claimed = claims.constFind(destination);
                // No system draws on this amplifier input, so there is no subsystem whose matrix
                // output could feed it.
                if (claimed == claims.cend())
                    continue;
                subsystem = claimed.value();
            }
            // Subsystem k owns matrix outputs k and n + k; any other id would reach another's path.
            if (subsystem < 0 || subsystem >= subsystems) {
                outOfRange();
                continue;
            }
            // With 4 subsystems, subsystem 1 is fed from output 1, or from output 5 when kind is
            // 2. Every other kind uses the first half.
            source = kind == 2 ? subsystem + subsystems : subsystem;
        }
        if (!routingIndexBelow(source, outModel->outputFilters.size())) {
            outOfRange();
            continue;
        }
        connections.append(Connection{Ost::AudioSystem::Output{outModel, quint64(source)}, destination});
    }
    return connections;
}

// Accepts ids of the form hwi.N with N from 0 to 25 and returns all inputs of the device that have
// type N, so one port can stand for several channels. For other ids the channel list is empty, and
// routeConnections then drops the row.
AudioSystemRoutingBuilder::PortChannels AudioSystemRoutingBuilder::portChannel(const QString &inPortId,
                                                                               DeviceObject *device,
                                                                               const Ost::DPreset *preset)
{
    const QStringList parts = inPortId.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Empty parts are kept in the split, so an id with a trailing dot has three parts and fails
    // here. The digit test refuses forms such as hwi.+5, which toInt alone would accept.
    if (parts.size() == 2 && parts.at(0) == QLatin1String("hwi") && !parts.at(1).isEmpty() &&
        std::all_of(parts.at(1).cbegin(), parts.at(1).cend(),
                    [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); })) {
        bool ok = false;
        const int type = parts.at(1).toInt(&ok, 10);
        // The ok flag matters for digit strings too long for an int: toInt then returns 0, which
        // would pass the range test.
        if (ok && type >= 0 && type <= 25)
            return {inputIndicesOfType(type, device, preset), sourceClassOfInputType(type)};
    }
    qDebug() << "Unsupported port id:" << inPortId;
    return {};
}

// --- normalisation and headroom ---

QFuture<AudioSystemRoutingBuilder::NormalizationInfo>
AudioSystemRoutingBuilder::startNormalization(const std::shared_ptr<AudioSystemRoutingBuilder> &builder,
                                              FixedLevels fixedLevels)
{
    // The follow-up step runs in the application's thread because normalize calls into scenario
    // objects, which the pool thread must not do.
    return routingChain<NormalizationInfo>(startHeadroomTask(builder), QCoreApplication::instance(),
                                           [builder, fixedLevels](const QFuture<SubsystemHeadrooms> &done) {
                                               return normalize(builder, fixedLevels, done.result());
                                           });
}

QFuture<AudioSystemRoutingBuilder::SubsystemHeadrooms>
AudioSystemRoutingBuilder::startHeadroomTask(const std::shared_ptr<AudioSystemRoutingBuilder> &builder)
{
    const int n = builder->matrix.analogStages.size();
    std::vector<HeadroomTaskEntry> entries;
    const SpeakerHash &speakers = builder->extended.speakers;
    // The subsystem row is read here, before the task starts, so that the worker does not call the
    // scenario object. It uses the object's pointer only as a hash key.
    for (auto it = speakers.cbegin(); it != speakers.cend(); ++it)
        entries.push_back({it.value(), it.key() ? routingMutable(it.key())->autoEqRow() : -1, it.key()});
    // The task's closure owns this copy, so the search does not depend on the builder's own system
    // staying unchanged or alive.
    auto system = std::make_shared<const Ost::AudioSystem>(builder->extended.system.sharedCopy());
    return QtConcurrent::run(QThreadPool::globalInstance(), [entries = std::move(entries), system, n]() {
        return resolveSubsystems(entries, *system, n);
    });
}

// Runs in a pool thread and returns one hash per subsystem, left empty where no speaker belongs to
// it. A system's headroom is the smallest over its radiators, together with what limits it there:
// 12, 9 and 15 dB give 9 dB.
AudioSystemRoutingBuilder::SubsystemHeadrooms
AudioSystemRoutingBuilder::resolveSubsystems(const std::vector<HeadroomTaskEntry> &entries,
                                             const Ost::AudioSystem &system, int subsystemCount)
{
    SubsystemHeadrooms result(std::size_t(std::max(subsystemCount, 0)));
    for (const HeadroomTaskEntry &entry : entries) {
        if (entry.subsystem < 0 || entry.subsystem >= subsystemCount) {
            qWarning() << "Unexpected subsystem id" << entry.subsystem;
            continue;
        }
        // Nothing to limit: its largest-double headroom would become the subsystem's level.
        if (entry.speaker.radiators.empty())
            continue;
        HeadroomInfo best{std::numeric_limits<double>::max(), HeadroomInfo::OutputLimiter};
        for (std::size_t i = 0; i < entry.speaker.radiators.size(); ++i) {
            const Ost::AudioSystem::Headroom r = system.minimumOverPaths(entry.speaker.input(i));
            // The comparison is strict, so on a tie the limit found at the earlier radiator is
            // kept.
            if (r.value < best.headroomDb)
                best = {r.value, r.limitedBy};
        }
        result[std::size_t(entry.subsystem)].insert(entry.object, best);
    }
    return result;
}

// Chooses the input levels of each subsystem and writes them to the matrix stages. If at least one
// fixed level is given, nothing is computed: the fixed levels go to every subsystem handled here,
// and a level not given stays unset.
AudioSystemRoutingBuilder::NormalizationInfo
AudioSystemRoutingBuilder::normalize(const std::shared_ptr<AudioSystemRoutingBuilder> &builder,
                                     FixedLevels fixedLevels, const SubsystemHeadrooms &headrooms)
{
    const std::size_t n = std::size_t(builder->matrix.analogStages.size());
    NormalizationInfo info;
    info.analogInputLevels.assign(n, std::nullopt);
    info.digitalInputLevels.assign(n, std::nullopt);
    // Must come before the keys of headrooms are used, since they are raw pointers that may have
    // died during the task. The info returned here has one unset level per subsystem and no
    // headrooms.
    if (builder->anyWatchedGone())
        return info;
    const bool computed = !fixedLevels.analog && !fixedLevels.digital;
    for (std::size_t k = 0; k < headrooms.size() && k < n; ++k) {
        // A working copy, because inputLevel changes the entries in place while the task's result
        // is const.
        HeadroomHash hash = headrooms[k];
        FixedLevels levels = fixedLevels;
        if (computed) {
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
                const int signalClass = sourceMix(routingMutable(it.key()));
                const double h = it.value().headroomDb;
                // The system with the least headroom sets the level: analog headrooms of 12 and 7
                // dB give an analog level of 7 dB. A system of class 3 counts towards both levels.
                if (signalClass != 2)
                    levels.analog = levels.analog ? std::min(*levels.analog, h) : h;
                if (signalClass == 2 || signalClass == 3)
                    levels.digital = levels.digital ? std::min(*levels.digital, h) : h;
            }
        }
        builder->inputLevel(int(k), levels, hash);
        info.analogInputLevels[k] = levels.analog;
        info.digitalInputLevels[k] = levels.digital;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            info.headroom.insert(it.key(), it.value());
    }
    return info;
}

void AudioSystemRoutingBuilder::inputLevel(int subsystem, const FixedLevels &levels, HeadroomHash &headroom)
{
    // An unset level counts as 0 dB and gives a gain of 1, while 7 dB gives about 2.239. The stage
    // is changed in place through the pointer in matrix, which is done only after the headroom
    // task has finished.
    if (subsystem < matrix.analogStages.size())
        matrix.analogStages.at(subsystem)->gain = std::exp(levels.analog.value_or(0.0) * kRoutingLn10Over20);
    if (subsystem < matrix.digitalStages.size())
        matrix.digitalStages.at(subsystem)->gain =
            std::exp(levels.digital.value_or(0.0) * kRoutingLn10Over20);
    for (auto it = headroom.begin(); it != headroom.end(); ++it) {
        if (sourceMix(routingMutable(it.key())) == 0) {
            if (levels.analog)
                it->headroomDb -= *levels.analog;
            else
                qWarning() << "analog input level couldn't be determined";
        } else {
            if (levels.digital)
                it->headroomDb -= *levels.digital;
            else
                qWarning() << "digital input level couldn't be determined";
        }
    }
}

AudioSystemRoutingBuilder::ExtendedSystem
AudioSystemRoutingBuilder::finishExtendedSystem(const std::shared_ptr<AudioSystemRoutingBuilder> &builder,
                                                const QFuture<NormalizationInfo> &future)
{
    const NormalizationInfo info = future.result();
    // Checked again, because this step is delivered separately from normalize and objects can be
    // deleted in between. An empty system is returned then, since the filled one would carry
    // dangling keys.
    if (builder->anyWatchedGone())
        return ExtendedSystem();
    builder->extended.headroom = info.headroom;
    builder->extended.analogInputLevels = info.analogInputLevels;
    builder->extended.digitalInputLevels = info.digitalInputLevels;
    return builder->extended;
}

// A QPointer becomes null when its object is destroyed, so a single null means that a hash key may
// dangle. The answer holds only in the thread where the objects are deleted, as another thread
// could see it change right after the call.
bool AudioSystemRoutingBuilder::anyWatchedGone() const
{
    return std::any_of(watched.cbegin(), watched.cend(),
                       [](const QPointer<QObject> &p) { return p.isNull(); });
}

} // namespace Tav
