/*
 * Answers with the placements of an installed hook or, while none is set, with componentCount
 * equal placements at the system's position.
 */
#include "logic/scenario/componentplacements.h"

#include "logic/scenario/loudspeakersystemobject.h"

namespace Tav {

namespace {

ComponentPlacementsFunction &placementsHook()
{
    // Created at first use and returned by reference, so that the setter can assign to it.
    static ComponentPlacementsFunction hook;
    return hook;
}

} // namespace

QVector<Ost::Placement> systemComponentPlacements(LoudspeakerSystemObject *system)
{
    if (placementsHook())
        return placementsHook()(system);
    const QVector3D p = system->position();
    return QVector<Ost::Placement>(system->componentCount(),
                                   Ost::Placement(0.0, 0.0, 0.0, {p.x(), p.y(), p.z()}, false));
}

void setComponentPlacementsHook(ComponentPlacementsFunction function)
{
    placementsHook() = std::move(function);
}

} // namespace Tav
