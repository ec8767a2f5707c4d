/*
 * Gets a system's placements by letting it fill a fresh calculation context and reading the parts
 * back, unless a hook is set, which then answers the whole call.
 */
#include "logic/scenario/systems/componentplacements.h"

#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerassembly.h"
#include "logic/speakerlib/systemcalccontext.h"

namespace Tav {

namespace {

ComponentPlacementsFunction &placementsHook()
{
    // Made on first use and empty until set; an empty function tests false, so the default
    // computation runs.
    static ComponentPlacementsFunction hook;
    return hook;
}

} // namespace

QVector<Ost::Placement> systemComponentPlacements(LoudspeakerSystemObject *system)
{
    if (placementsHook())
        return placementsHook()(system);
    SystemCalcContext context;
    system->configureAssembly(context);
    return partPlacements(context);
}

void setComponentPlacementsHook(ComponentPlacementsFunction function)
{
    placementsHook() = std::move(function);
}

} // namespace Tav
