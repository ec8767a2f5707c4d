#pragma once

// Where each component of a loudspeaker system stands and how it is turned, one placement per component in
// component order. Until the simulation's assembly computes them, every part stands at the system's position,
// not turned and not mirrored. GUI thread only.

#include "core/dsp/placement.h"

#include <QVector>

#include <functional>

namespace Tav {

class LoudspeakerSystemObject;

QVector<Ost::Placement> systemComponentPlacements(LoudspeakerSystemObject *system);

// Replaces systemComponentPlacements (tests); an empty function restores the default.
using ComponentPlacementsFunction = std::function<QVector<Ost::Placement>(LoudspeakerSystemObject *)>;
void setComponentPlacementsHook(ComponentPlacementsFunction function);

} // namespace Tav
