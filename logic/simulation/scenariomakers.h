#pragma once

// Hands a scenario configuration the makers of this library: the simulation of each scenario database and its
// beam systems. The window and the scripted design runs both use it, so that their scenarios compute alike.

namespace Tav {

class ScenarioConfiguration;

void setScenarioMakers(ScenarioConfiguration &configuration);

} // namespace Tav
