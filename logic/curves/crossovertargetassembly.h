#pragma once

// The crossover target an output's FIR is designed against: its own crossover settings, the edges of the
// neighbours its crossover locks pair it with, and the global FIR target of the input it draws on. Read from
// the preset at once; GUI thread.

#include "core/dsp/channelcrossovertarget.h"
#include "core/dsp/filter.h"
#include "core/preset/tiaddr.h"

#include <memory>
#include <vector>

namespace Ost {
class DPreset;
}

namespace Tav {

// The lock device/xover-lock[c] in whose output map the output is entry 1 (side 0) or entry 0 (side 1), the
// first such c; empty when there is none.
Ost::TIAddr crossoverLockOf(const Ost::DPreset *preset, int outputIndex, int side);
// device/output[m]/crossover-fir of the other output of the lock: m = output-map[0] for side 0, [1] for side 1.
Ost::TIAddr neighbourCrossoverFirAddress(const Ost::DPreset *preset, const Ost::TIAddr &lock, int side);
// The input's active global-FIR-target EQs as one chain (at sampleRate); a bypass when the input has none.
std::shared_ptr<Ost::Filter> inputGlobalFirTarget(const Ost::DPreset *preset, double sampleRate, int inputIndex);
// inputGlobalFirTarget of every input, in order, at the preset's sample rate.
std::vector<std::shared_ptr<Ost::Filter>> globalFirTargetFilters(const Ost::DPreset *preset);

// The target of output n: its "crossover-fir" settings, the overlap corrections of its locked neighbours and
// the global FIR target of its first referenced input. A referenced input without a filter is logged ("No
// global FIR target for input") and left out. The preset's errors for missing items reach the caller.
Ost::ChannelCrossoverTarget makeChannelCrossoverTarget(Ost::DPreset *preset, int outputIndex,
                                                       const std::vector<std::shared_ptr<Ost::Filter>> &inputFilters);

} // namespace Tav
