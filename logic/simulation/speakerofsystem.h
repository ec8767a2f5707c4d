#pragma once

// The speaker a loudspeaker system of the scenario contributes to the audio system. GUI thread only.

#include "core/dsp/audiosystem.h"

#include <QFuture>

namespace Tav {

class LoudspeakerSystemObject;

// Finished without a result when the system cannot be built; canceled when a radiator build fails.
QFuture<Ost::AudioSystem::Speaker> buildSpeakerOfSystem(LoudspeakerSystemObject *system);

} // namespace Tav
