#pragma once

#include "core/dsp/biquadfilter.h"
#include "core/dsp/serialfilter.h"

#include <memory>
#include <vector>

namespace Ost {

// The chain of the given biquads on the default grid, members shared (not copied) and in list order.
std::unique_ptr<SerialFilter> serialFilterFromBiquads(const std::vector<std::shared_ptr<BiquadFilter>> &biquads);

} // namespace Ost
