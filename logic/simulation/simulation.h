#pragma once

// Stand-in: the simulation of one scenario database, its manager's child. It computes nothing yet; the
// entry hands its maker (simulationMaker) to the scenario configuration. GUI thread only.

#include "logic/scenario/abstractsimulation.h"

namespace Tav {

class ScenarioDbManager;

class Simulation : public AbstractSimulation
{
    Q_OBJECT

public:
    explicit Simulation(ScenarioDbManager *manager);
    ~Simulation() override;

    ScenarioDbManager *scenarioDb() const { return m_manager; }

    // No audio system is built yet, so no system conflicts.
    bool isConflictingSpeaker(LoudspeakerSystemObject *system) override;
    // No audio system to evaluate yet: cancelled.
    QFuture<Qem::AutoEqCurves> computeAutoEqCurves(AutoEqObject *autoEq) override;

    // Makes a Tav::Simulation for each manager, as its child.
    static SimulationMaker maker();

private:
    ScenarioDbManager *m_manager;
};

} // namespace Tav
