#pragma once

#include "core/dsp/filter.h"

namespace Ost {

// Answers 0 at every frequency.
class MuteFilter : public Filter
{
public:
    explicit MuteFilter(const FrequencyGrid &grid = FrequencyGrid::defaultGrid()) : Filter(grid) {}

    std::complex<double> response(double) const override { return {0.0, 0.0}; }
};

} // namespace Ost
