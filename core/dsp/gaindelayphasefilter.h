#pragma once

#include "core/dsp/filter.h"

namespace Ost {

// gain·e^(i(phase − ω·delay)). The fields are set by the builder right after construction.
class GainDelayPhaseFilter : public Filter
{
public:
    explicit GainDelayPhaseFilter(const FrequencyGrid &grid = FrequencyGrid::defaultGrid()) : Filter(grid) {}

    std::complex<double> response(double omega) const override;
    void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                       std::complex<double> *out) const override;
    double latency() const override { return delay; }

    double delay = 0.0; // s
    double gain = 1.0;  // linear
    double phase = 0.0; // rad
};

} // namespace Ost
