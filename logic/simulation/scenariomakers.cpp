/*
 * Registers the factories for simulations and beam systems, so that the configuration can create
 * both without depending on their concrete classes.
 */
#include "logic/simulation/scenariomakers.h"

#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "logic/simulation/simulation.h"

namespace Tav {

void setScenarioMakers(ScenarioConfiguration &configuration)
{
    configuration.setSimulationMaker(Simulation::maker());
    configuration.setBeamSystemMaker(BeamLoudspeakerSystemObject::maker());
}

} // namespace Tav
