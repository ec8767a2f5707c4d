#pragma once

// The DSP model of a beam-steered loudspeaker system, made from its beam preset: one input, one output per DSP
// channel routed from it, the type's delay correction as each output's base delay, and the outputs' band
// limiters. Runs on the thread that owns the preset; the tree's errors pass through and nothing partly built
// escapes.

#include "logic/simulation/dspmodels.h"

#include <memory>

namespace Tav {

class BeamLoudspeakerSystemObject;

// Null for a system without beam preset.
std::shared_ptr<DspModel> buildBeamSystemDsp(BeamLoudspeakerSystemObject *system, bool withInputFilters);

} // namespace Tav
