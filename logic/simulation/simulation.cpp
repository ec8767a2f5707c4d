#include "logic/simulation/simulation.h"

#include "logic/scenario/scenariodbmanager.h"

namespace Tav {

Simulation::Simulation(ScenarioDbManager *manager) : AbstractSimulation(manager), m_manager(manager) {}

Simulation::~Simulation() = default;

bool Simulation::isConflictingSpeaker(LoudspeakerSystemObject *)
{
    return false;
}

SimulationMaker Simulation::maker()
{
    return [](ScenarioDbManager *manager) -> AbstractSimulation * { return new Simulation(manager); };
}

} // namespace Tav
