#include "logic/simulation/simulation.h"

#include "logic/scenario/scenariodbmanager.h"

#include <QFutureInterface>

namespace Tav {

Simulation::Simulation(ScenarioDbManager *manager) : AbstractSimulation(manager), m_manager(manager) {}

Simulation::~Simulation() = default;

bool Simulation::isConflictingSpeaker(LoudspeakerSystemObject *)
{
    return false;
}

QFuture<Qem::AutoEqCurves> Simulation::computeAutoEqCurves(AutoEqObject *)
{
    QFutureInterface<Qem::AutoEqCurves> none;
    none.reportStarted();
    none.cancel();
    none.reportFinished();
    return none.future();
}

SimulationMaker Simulation::maker()
{
    return [](ScenarioDbManager *manager) -> AbstractSimulation * { return new Simulation(manager); };
}

} // namespace Tav
