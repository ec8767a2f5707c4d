#pragma once

// The simulation of one scenario database, its manager's child. It follows the scenario's change reports,
// debounces them and, while its gate is open, rebuilds the routed audio system through a chain of futures and
// keeps it; point listeners get band levels of that system. Auto-EQ curves are computed on a system of their
// own, whatever the gate. Everything here runs on the GUI thread; the numeric work runs on the global pool on
// copies.

#include "logic/scenario/base/abstractsimulation.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/simulation/audiosystemroutingbuilder.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ost {
struct ExcitationSpectrum;
} // namespace Ost

namespace Tav {

class LoudspeakerSystemObject;
class ScenarioDbManager;

class Simulation : public AbstractSimulation
{
    Q_OBJECT

public:
    using ExtendedSystem = AudioSystemRoutingBuilder::ExtendedSystem;
    using FixedLevels = AudioSystemRoutingBuilder::FixedLevels;

    // What one build carries from gathering to routing; copied, never shared.
    struct BuildTask
    {
        AudioSystemRoutingBuilder::DspHash dsps;
        VirtualMatrixDsp matrix;
        QList<QPointer<QObject>> watched;
        QHash<LoudspeakerSystemObject *, QFuture<Ost::AudioSystem::Speaker>> speakerFutures;
        Simulation *owner = nullptr;
        bool withInputFilters = false;
        FixedLevels inputLevels;
    };

    explicit Simulation(ScenarioDbManager *manager);
    ~Simulation() override;

    ScenarioDbManager *scenarioDb() const { return m_manager; }

    // Cancels the running chain, empties the current system and, when enabled, starts a new debounced one.
    void restart();
    // Re-reads the scenario's spectrum; on a change, or when forced, restarts and announces it.
    void checkExcitationSpectrum(bool force);
    // The chain's first stage: every loudspeaker system of the scenario, input filters included.
    QFuture<ExtendedSystem> build();
    QFuture<ExtendedSystem> buildExtendedSystem(const QList<LoudspeakerSystemObject *> &systems,
                                                bool withInputFilters, FixedLevels inputLevels = {});
    static QFuture<ExtendedSystem> routeSystem(const BuildTask &task);

    // Band levels (resolution 0-6) of the current system at the point; empty while the gate is closed,
    // cancelled during a rebuild.
    QFuture<QVector<QPointF>> computeResponseAt(const QVector3D &position, int resolution) override;
    QFuture<Qem::AutoEqCurves> computeAutoEqCurves(AutoEqObject *autoEq) override;
    bool isConflictingSpeaker(LoudspeakerSystemObject *system) override;

    // The gate of the rebuild and of the response service; closed unless opened here.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    const ExtendedSystem &currentSystem() const { return m_currentSystem; }
    std::shared_ptr<const Ost::ExcitationSpectrum> excitationSpectrum() const { return m_excitationSpectrum; }
    const QFutureWatcher<ExtendedSystem> &systemWatcher() const { return m_systemWatcher; }
    // Called whenever the chain's build stage starts (tests count builds with it).
    void setBuildHook(std::function<void()> hook) { m_buildHook = std::move(hook); }

    // Makes a Tav::Simulation for each manager, as its child.
    static SimulationMaker maker();

Q_SIGNALS:
    void inputSignalChanged();
    void frequencyBandChanged();

private:
    void onSystemFinished();

    ScenarioDbManager *m_manager;
    bool m_restartPending = false;
    std::shared_ptr<const Ost::ExcitationSpectrum> m_excitationSpectrum;
    QTimer m_debounceTimer;
    QFutureWatcher<ExtendedSystem> m_systemWatcher;
    ExtendedSystem m_currentSystem;
    bool m_enabled = false;
    // The stage that waits for the timer, until it has started its build.
    std::shared_ptr<QFutureInterface<ExtendedSystem>> m_waitingChain;
    QMetaObject::Connection m_waitingConnection;
    std::function<void()> m_buildHook;
};

} // namespace Tav
