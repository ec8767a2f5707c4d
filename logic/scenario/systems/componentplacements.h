#pragma once

// Where each component of a loudspeaker system stands and how it is turned, one placement per component in
// component order, in the system's own frame, as the assembly of its calculation context computes them. GUI
// thread only.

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
