/*
 * Ties the filter to its manager, which deletes it as its QObject parent.
 */
#include "logic/scenario/scenariosignalfilter.h"

#include "logic/scenario/scenariodbmanager.h"

namespace Tav {

ScenarioSignalFilter::ScenarioSignalFilter(ScenarioDbManager *manager) : QObject(manager) {}

ScenarioSignalFilter::~ScenarioSignalFilter() = default;

} // namespace Tav
