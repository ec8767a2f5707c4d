/*
 * Provides a do-nothing filter whose real, zero-phase unity answer leaves any response multiplied
 * by it unchanged.
 */
#pragma once

#include "core/dsp/filter.h"

namespace Ost {

// Answers 1 at every frequency.
class BypassFilter : public Filter
{
public:
    explicit BypassFilter(const FrequencyGrid &grid = FrequencyGrid::defaultGrid()) : Filter(grid) {}

    std::complex<double> response(double) const override { return {1.0, 0.0}; }
};

} // namespace Ost
