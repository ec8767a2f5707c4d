/*
 * Keeps a scenario's audio system up to date and computes responses and auto-EQ curves from copies
 * of such systems. An audio-relevant change drops the current system and starts a short timer;
 * when it fires, the speaker futures are started and the device models are made, and once all
 * speakers are ready routeSystem() joins them. The steps are chained through QFutureInterface
 * objects, which carry results, failures and cancellation to one watcher, and that publishes the
 * new system. Auto-EQ curves take the same build path with their own systems, without touching the
 * current one.
 */
#include "logic/simulation/simulation.h"

#include "core/dsp/excitationspectrum.h"
#include "core/preset/readyfutures.h"
#include "logic/scenario/autoeq/autoeqobject.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/base/scenariosignalfilter.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/listeners/listenerobject.h"
#include "logic/scenario/listeners/listenerposition.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "logic/simulation/beamsystemdsp.h"
#include "logic/simulation/modelcurves.h"
#include "logic/simulation/speakerofsystem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QException>
#include <QFutureInterface>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace Tav {

namespace {

// Completes result with what inner delivers, in the context's thread: its result, its cancellation, its
// progress. Does nothing to a result that has already ended.
template<typename T>
void simulationForward(const std::shared_ptr<QFutureInterface<T>> &result, const QFuture<T> &inner,
                       QObject *context, bool withProgress = true)
{
    // The watcher has no parent because moveToThread() refuses objects that have one; the
    // destroyed connection frees it if the context goes first.
    auto *watcher = new QFutureWatcher<T>();
    watcher->moveToThread(context->thread());
    QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
    if (withProgress) {
        QObject::connect(watcher, &QFutureWatcherBase::progressRangeChanged, watcher,
                         [result](int minimum, int maximum) { result->setProgressRange(minimum, maximum); });
        QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, watcher,
                         [result](int value) { result->setProgressValue(value); });
    }
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [result, watcher]() {
        const QFuture<T> done = watcher->future();
        if (!result->isFinished()) {
            // Qt marks a future that ended with an exception as cancelled, so an inner failure
            // arrives here as a cancellation. The count check covers a future that finished
            // without a result, for which result() would have nothing to return.
            if (done.isCanceled() || done.resultCount() == 0)
                result->reportCanceled();
            else
                result->reportResult(done.result());
            result->reportFinished();
        }
        watcher->deleteLater();
    });
    // Set last, after every connection, so that a future that has already finished still reaches
    // the handlers.
    watcher->setFuture(inner);
}

// Ends result as a failed step does: a QException as it is, anything else as an unhandled exception.
template<typename T> void simulationFail(QFutureInterface<T> &result, std::exception_ptr error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr; the future can store only a
    // QException or something derived from it.
    try {
        std::rethrow_exception(error);
    } catch (const QException &e) {
        result.reportException(e);
    } catch (...) {
        result.reportException(QUnhandledException());
    }
    result.reportFinished();
}

// Finishes when every added future has, cancelled as soon as one is; its progress sums theirs.
class SimulationCombined : public QObject
{
public:
    // Create it with new: it deletes itself once the combined future ends. With no future added
    // that never happens, and the caller has to delete it.
    explicit SimulationCombined(QObject *context)
    {
        moveToThread(context->thread());
        connect(context, &QObject::destroyed, this, &QObject::deleteLater);
        m_result.reportStarted();
    }

    // Call from the context's thread, as the watcher becomes a child of this object, and add
    // everything before returning to the event loop. The finished signals arrive through that
    // loop, so the count cannot fall to 0 between two calls.
    template<typename T> void add(const QFuture<T> &future)
    {
        auto *watcher = new QFutureWatcher<T>(this);
        const int slot = m_values.size();
        m_values.append(0);
        // A future that reports no range counts as one step. Three futures of which one reports a
        // maximum of 10 give a total of 10 + 1 + 1 = 12.
        m_maxima.append(1);
        ++m_remaining;
        m_result.setProgressRange(0, total(m_maxima));
        // The handlers keep the slot's index, not a reference, because later calls of add() may
        // reallocate the vectors.
        connect(watcher, &QFutureWatcherBase::progressRangeChanged, this, [this, slot](int, int maximum) {
            // Never below 1, so the total is 0 only when nothing was added; buildExtendedSystem()
            // relies on that.
            m_maxima[slot] = maximum > 0 ? maximum : 1;
            m_result.setProgressRange(0, total(m_maxima));
        });
        connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, slot](int value) {
            m_values[slot] = value;
            m_result.setProgressValue(total(m_values));
        });
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, slot]() {
            // After a cancellation the other watchers live on until the deferred deletion, and
            // their signals must not end the result twice.
            if (m_result.isFinished())
                return;
            if (watcher->future().isCanceled()) {
                m_result.reportCanceled();
                m_result.reportFinished();
                deleteLater();
                return;
            }
            // A future may finish without having reported its last progress value, so its share is
            // filled up here.
            m_values[slot] = m_maxima[slot];
            m_result.setProgressValue(total(m_values));
            if (--m_remaining == 0) {
                m_result.reportFinished();
                deleteLater();
            }
        });
        watcher->setFuture(future);
    }

    int progressMaximum() const { return total(m_maxima); }
    QFuture<void> future() { return m_result.future(); }

private:
    static int total(const QVector<int> &values)
    {
        int sum = 0;
        for (int v : values)
            sum += v;
        return sum;
    }

    QFutureInterface<void> m_result;
    QVector<int> m_values;
    QVector<int> m_maxima;
    // Futures added whose finish has not been seen yet.
    int m_remaining = 0;
};

Ost::Point simulationPoint(const QVector3D &v)
{
    return Ost::Point{double(v.x()), double(v.y()), double(v.z())};
}

const Ost::FrequencyGrid &simulationCurveGrid()
{
    // One fixed grid for all auto-EQ curves; being constant after its first use, it can be read
    // from any thread.
    static const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    return grid;
}

// The curves of a finished system at the listener (GUI thread); the numbers are computed on the pool.
QFuture<Qem::AutoEqCurves> simulationCurvesOfSystem(const Simulation::ExtendedSystem &extended,
                                                    const QPointer<ListenerObject> &listener,
                                                    const AutoEqParameters &settings)
{
    const Ost::FrequencyGrid &grid = simulationCurveGrid();
    // Checked again although computeAutoEqCurves() did so before the build: in the meantime the
    // listener may have been deleted, which nulls the QPointer, or have become unevaluable.
    if (!listener || !listener->isEvaluable())
        return Ost::finishedFuture(silentAutoEqCurves(grid));
    // The task owns its copy, so the system it reads lives as long as the task does.
    auto system = std::make_shared<const Ost::AudioSystem>(extended.system.sharedCopy());
    if (auto *position = qobject_cast<ListenerPosition *>(listener.data())) {
        ModelCurvePositionTask task{system, modelCurveFrequencies(grid),
                                    simulationPoint(position->position()), grid, settings};
        return QtConcurrent::run(QThreadPool::globalInstance(),
                                 [task]() { return threadedComputeModelCurveFromPosition(task); });
    }
    // The samples are collected here, before the pool task starts, so that the task never touches
    // the listener object.
    QVector<ModelCurveSample> samples;
    for (const WeightedSample &sample : listener->weightedSamples(1.0))
        samples.append(ModelCurveSample(simulationPoint(sample.point), sample.weight));
    return QtConcurrent::run(QThreadPool::globalInstance(), [system, samples, settings, grid]() {
        return modelCurvesOfSamples(*system, samples, settings, grid);
    });
}

} // namespace

Simulation::Simulation(ScenarioDbManager *manager) : AbstractSimulation(manager), m_manager(manager)
{
    // The timer and the watcher are members; the parent only makes them follow this object to
    // another thread. They are destroyed before the QObject base deletes its children, so they are
    // not deleted twice.
    m_debounceTimer.setParent(this);
    m_debounceTimer.setInterval(5);
    m_debounceTimer.setSingleShot(true);
    m_systemWatcher.setParent(this);
    if (ScenarioSignalFilter *filter = manager->signalFilter()) {
        connect(filter, &ScenarioSignalFilter::audioRelevantChange, this, [this](const AudioChangeInfo &info) {
            // A changed excitation is compared with the stored one first and may need no rebuild,
            // unless the scenario was reloaded; every other change rebuilds directly.
            if (info.excitationChanged)
                checkExcitationSpectrum(info.reloaded);
            else
                restart();
        });
    }
    // Makes up for the restart that was put off while a transition was running.
    connect(manager, &ScenarioDbManager::transitionFinished, this, [this]() {
        if (m_restartPending)
            restart();
    });
    connect(&m_systemWatcher, &QFutureWatcherBase::finished, this, &Simulation::onSystemFinished);
    // Forced, because a missing spectrum would equal the initial null pointer and no first build
    // would be requested.
    checkExcitationSpectrum(true);
}

Simulation::~Simulation()
{
    // A chain still waiting for the timer has nobody left to finish it, so it is ended here as
    // cancelled for whoever holds its future.
    disconnect(m_waitingConnection);
    if (m_waitingChain && !m_waitingChain->isFinished()) {
        m_waitingChain->reportCanceled();
        m_waitingChain->reportFinished();
    }
}

void Simulation::restart()
{
    // Cancelling also covers a build that is past the timer and no longer in m_waitingChain: its
    // late result is ignored because its future is cancelled or the watcher has moved on to a new
    // one.
    if (m_systemWatcher.isRunning())
        m_systemWatcher.cancel();
    disconnect(m_waitingConnection);
    if (m_waitingChain && !m_waitingChain->isFinished()) {
        m_waitingChain->reportCanceled();
        m_waitingChain->reportFinished();
    }
    m_waitingChain.reset();
    // Cleared at once, so that no query is answered from a system that no longer matches the
    // scenario.
    m_currentSystem = ExtendedSystem();
    if (!m_enabled)
        return;
    // Inside a transition the request is only noted; any number of changes then lead to a single
    // restart at its end.
    if (m_manager->transitionDepth() > 0) {
        m_restartPending = true;
        return;
    }
    m_restartPending = false;
    // Starting a running timer begins its 5 ms anew: changes at 0, 3 and 6 ms give one build at
    // about 11 ms.
    m_debounceTimer.start();

    // The chain stands for the build before it exists, so the watcher can follow it from now on
    // and a later restart can cancel it while it waits.
    auto chain = std::make_shared<QFutureInterface<ExtendedSystem>>();
    chain->reportStarted();
    m_waitingChain = chain;
    m_waitingConnection = connect(&m_debounceTimer, &QTimer::timeout, this, [this, chain]() {
        // The connection serves one timeout only. From here on the chain belongs to the running
        // build, so a restart no longer ends it as a waiting one.
        disconnect(m_waitingConnection);
        m_waitingChain.reset();
        // An ended chain means that the request has been withdrawn, and the build is spared.
        if (chain->isFinished())
            return;
        QFuture<ExtendedSystem> inner;
        // Nothing may be thrown into Qt's event loop, and the chain has to end in any case, or the
        // watcher would keep running.
        try {
            inner = build();
        } catch (...) {
            simulationFail(*chain, std::current_exception());
            return;
        }
        simulationForward(chain, inner, this);
    });
    const QFuture<ExtendedSystem> future = chain->future();
    if (future != m_systemWatcher.future())
        m_systemWatcher.setFuture(future);
}

void Simulation::checkExcitationSpectrum(bool force)
{
    std::shared_ptr<const Ost::ExcitationSpectrum> spectrum;
    if (Scenario *scenario = m_manager->scenario()) {
        try {
            spectrum = scenario->excitationSpectrum();
        } catch (const std::out_of_range &) {
            // An unknown name leaves the spectrum null, which is then treated like any other
            // value.
            qWarning().noquote() << QStringLiteral("Unknown excitation spectrum %1")
                                        .arg(scenario->value(QStringLiteral("excitation_spectrum")).toString());
        }
    }
    // Compares pointers: the same shared object counts as unchanged, while an equal spectrum in a
    // new object triggers a rebuild.
    if (spectrum == m_excitationSpectrum && !force)
        return;
    // Stored before restart() and the signal, so that both already meet the new spectrum.
    m_excitationSpectrum = std::move(spectrum);
    restart();
    Q_EMIT inputSignalChanged();
}

void Simulation::onSystemFinished()
{
    const QFuture<ExtendedSystem> future = m_systemWatcher.future();
    // A failed build ends here too, as Qt counts it as cancelled. The current system then stays
    // the empty one that restart() left, and no change is signalled.
    if (future.isCanceled() || future.resultCount() == 0) {
        qDebug() << "Audio system is cancelled... toss it!";
        return;
    }
    m_currentSystem = future.result();
    Q_EMIT audioSystemChanged();
}

QFuture<Simulation::ExtendedSystem> Simulation::build()
{
    qDebug() << "Building AudioSystem...";
    // Runs before any device is read, so changes made by the hook still enter this build.
    if (m_buildHook)
        m_buildHook();
    DevicesModel *devices = m_manager->devicesModel();
    return buildExtendedSystem(devices ? devices->loudspeakerSystems() : QList<LoudspeakerSystemObject *>(), true);
}

// Reads devices and presets directly, so it belongs on the thread that owns them. Exceptions from
// making the models leave this function: restart() turns them into a failed chain,
// computeAutoEqCurves() into silent curves.
QFuture<Simulation::ExtendedSystem>
Simulation::buildExtendedSystem(const QList<LoudspeakerSystemObject *> &systems, bool withInputFilters,
                                FixedLevels inputLevels)
{
    auto *combined = new SimulationCombined(this);
    BuildTask task;
    for (LoudspeakerSystemObject *system : systems) {
        // Muted systems get no speaker at all, which also spares computing them.
        if (!system || system->isEffectivelyMuted())
            continue;
        const QFuture<Ost::AudioSystem::Speaker> speaker = buildSpeakerOfSystem(system);
        task.speakerFutures.insert(system, speaker);
        combined->add(speaker);
    }
    if (DevicesModel *devices = m_manager->devicesModel()) {
        task.dsps = buildAmplifierDsps(devices->amplifierObjects(), withInputFilters);
        const AudioSystemRoutingBuilder::DspHash second =
            buildAmplifier2Dsps(devices->amplifier2Objects(), devices->speakerLibrary(), withInputFilters);
        // Both generations share one hash, keyed by device, so routing needs no distinction
        // between them.
        for (auto it = second.cbegin(); it != second.cend(); ++it)
            task.dsps.insert(it.key(), it.value());
        // The virtual matrix takes part only with input filters, so auto-EQ builds do without it.
        // Its model goes into the common hash, while task.matrix also keeps the output stages.
        if (withInputFilters) {
            if (VirtualMatrixObject *matrix = devices->virtualMatrix()) {
                task.matrix = buildVirtualMatrixDsp(matrix);
                task.dsps.insert(matrix, DeviceDsp{task.matrix.dsp, nullptr});
            }
        }
        for (AbstractBeamSystem *system : devices->beamSystems()) {
            auto *beam = qobject_cast<BeamLoudspeakerSystemObject *>(system);
            // The routing needs a model for each beam system; one of another class cannot supply
            // it and is skipped with a warning.
            if (!beam) {
                qWarning().noquote() << "Beam-steered system without its own DSP model left out:"
                                     << system->name();
                continue;
            }
            task.dsps.insert(beam, DeviceDsp{buildBeamSystemDsp(beam, withInputFilters), nullptr});
        }
    }
    // The hashes use plain pointers as keys, and the objects may be deleted while the speakers are
    // computed. The QPointers let routeSystem() notice that before it uses a key.
    for (auto it = task.speakerFutures.cbegin(); it != task.speakerFutures.cend(); ++it)
        task.watched.append(QPointer<QObject>(it.key()));
    // The cast only serves QPointer, which takes a non-const pointer; the device is not changed.
    for (auto it = task.dsps.cbegin(); it != task.dsps.cend(); ++it)
        task.watched.append(QPointer<QObject>(const_cast<DeviceObject *>(it.key())));
    task.owner = this;
    task.withInputFilters = withInputFilters;
    task.inputLevels = inputLevels;

    // A maximum of 0 means that no speaker was added. The combined future would then never finish,
    // so the system is routed right here, blocking until it is done.
    if (combined->progressMaximum() == 0) {
        combined->deleteLater();
        QFuture<ExtendedSystem> routed = routeSystem(task);
        routed.waitForFinished();
        if (routed.isCanceled() || routed.resultCount() == 0)
            return Ost::cancelledFuture<ExtendedSystem>();
        return Ost::finishedFuture(routed.result());
    }

    auto result = std::make_shared<QFutureInterface<ExtendedSystem>>();
    result->reportStarted();
    const QFuture<void> speakers = combined->future();
    result->setProgressRange(0, combined->progressMaximum());
    auto *watcher = new QFutureWatcher<void>();
    connect(this, &QObject::destroyed, watcher, &QObject::deleteLater);
    connect(watcher, &QFutureWatcherBase::progressRangeChanged, watcher,
            [result](int minimum, int maximum) { result->setProgressRange(minimum, maximum); });
    connect(watcher, &QFutureWatcherBase::progressValueChanged, watcher,
            [result](int value) { result->setProgressValue(value); });
    // With this as context the handler is dropped when the simulation is destroyed. The task is
    // captured by value and so keeps the models and futures alive during the wait.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, result, watcher, task]() {
        watcher->deleteLater();
        if (result->isFinished())
            return;
        // One cancelled speaker cancels the whole build, since a system lacking it would give
        // wrong levels without any sign of it.
        if (watcher->future().isCanceled()) {
            result->reportCanceled();
            result->reportFinished();
            return;
        }
        QFuture<ExtendedSystem> routed;
        try {
            routed = routeSystem(task);
        } catch (...) {
            simulationFail(*result, std::current_exception());
            return;
        }
        // The speakers' progress stays the build's.
        simulationForward(result, routed, this, false);
    });
    watcher->setFuture(speakers);
    return result->future();
}

// Call it only when the speakers are finished or there are none, because it waits for each future.
// If a watched object has been deleted the answer is an empty system, not a cancellation.
QFuture<Simulation::ExtendedSystem> Simulation::routeSystem(const BuildTask &task)
{
    for (const QPointer<QObject> &object : task.watched) {
        if (!object)
            return Ost::finishedFuture(ExtendedSystem());
    }
    AudioSystemRoutingBuilder::SpeakerHash speakers;
    for (auto it = task.speakerFutures.cbegin(); it != task.speakerFutures.cend(); ++it) {
        QFuture<Ost::AudioSystem::Speaker> future = it.value();
        future.waitForFinished();
        // A future without a result leaves its system out of the routing.
        if (!future.isCanceled() && future.resultCount() > 0)
            speakers.insert(it.key(), future.result());
    }
    std::shared_ptr<const Ost::ExcitationSpectrum> excitation;
    // Builds without input filters, such as those for auto-EQ, are routed with a null spectrum.
    if (task.withInputFilters && task.owner)
        excitation = task.owner->excitationSpectrum();
    return AudioSystemRoutingBuilder::build(task.owner->scenarioDb(), speakers, task.dsps, task.matrix, excitation,
                                            task.inputLevels);
}

QFuture<QVector<QPointF>> Simulation::computeResponseAt(const QVector3D &position, int resolution)
{
    // A disabled simulation answers with an empty curve, a running build with a cancelled future,
    // so a caller can tell "nothing to show" from "ask again later".
    if (!m_enabled)
        return QtConcurrent::run(QThreadPool::globalInstance(), []() { return QVector<QPointF>(); });
    if (m_systemWatcher.isRunning())
        return Ost::cancelledFuture<QVector<QPointF>>();
    // Copied on the calling thread, so a restart can replace m_currentSystem while the task is
    // computing.
    auto system = std::make_shared<const Ost::AudioSystem>(m_currentSystem.system.sharedCopy());
    const Ost::Point point = simulationPoint(position);
    return QtConcurrent::run(QThreadPool::globalInstance(), [system, point, resolution]() {
        try {
            return bandLevelCurve(*system, point, resolution);
        } catch (const std::exception &e) {
            qCritical().noquote() << "bandLevelCurve failed:" << e.what();
            return QVector<QPointF>();
        }
    });
}

QFuture<Qem::AutoEqCurves> Simulation::computeAutoEqCurves(AutoEqObject *autoEq)
{
    const Ost::FrequencyGrid &grid = simulationCurveGrid();
    try {
        const AutoEqParameters settings = autoEq->parameters();
        const QPointer<ListenerObject> listener(autoEq->listener());
        if (!listener || !listener->isEvaluable()) {
            return QtConcurrent::run(QThreadPool::globalInstance(),
                                     [grid]() { return silentAutoEqCurves(grid); });
        }
        // Only the linked systems enter, without input filters, so the curves depend neither on
        // the current system nor on other loudspeakers.
        const QFuture<ExtendedSystem> built = buildExtendedSystem(autoEq->linkedSystems(), false);
        auto result = std::make_shared<QFutureInterface<Qem::AutoEqCurves>>();
        result->reportStarted();
        auto *watcher = new QFutureWatcher<ExtendedSystem>();
        watcher->moveToThread(qApp->thread());
        // Captures no pointer to the simulation and runs in the application's thread, where the
        // listener may be read.
        connect(watcher, &QFutureWatcherBase::finished, qApp, [result, watcher, listener, settings, grid]() {
            watcher->deleteLater();
            const QFuture<ExtendedSystem> done = watcher->future();
            if (done.isCanceled() || done.resultCount() == 0) {
                result->reportCanceled();
                result->reportFinished();
                return;
            }
            // An exception at this stage still gives a result, silent curves, whereas a cancelled
            // build is passed on as a cancellation.
            try {
                simulationForward(result, simulationCurvesOfSystem(done.result(), listener, settings), qApp);
            } catch (const std::exception &e) {
                qCritical().noquote() << "computeAutoEqCurves failed:" << e.what();
                result->reportResult(silentAutoEqCurves(grid));
                result->reportFinished();
            }
        });
        watcher->setFuture(built);
        return result->future();
    } catch (const std::exception &e) {
        qCritical().noquote() << "computeAutoEqCurves failed:" << e.what();
        return Ost::finishedFuture(silentAutoEqCurves(grid));
    }
}

bool Simulation::isConflictingSpeaker(LoudspeakerSystemObject *system)
{
    // Compares addresses only. After a restart the list is empty, so the answer is false until the
    // next system is ready.
    const auto &list = m_currentSystem.conflictingSpeakers;
    return std::find(list.cbegin(), list.cend(), system) != list.cend();
}

void Simulation::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Serves both directions: restart() drops the system in either case and builds a new one only
    // when enabled.
    restart();
}

SimulationMaker Simulation::maker()
{
    // Each call makes a separate simulation, whose constructor already requests the first build.
    return [](ScenarioDbManager *manager) -> AbstractSimulation * { return new Simulation(manager); };
}

} // namespace Tav
