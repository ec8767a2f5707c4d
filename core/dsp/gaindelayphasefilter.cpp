#include "core/dsp/gaindelayphasefilter.h"

#include <cmath>

namespace Ost {

std::complex<double> GainDelayPhaseFilter::response(double omega) const
{
    const double theta = phase - omega * delay;
    // A plain gain stage, the common case on evaluation paths: cos and sin of ±0 are 1 and ±0 exactly.
    if (theta == 0.0)
        return std::complex<double>(gain, gain * theta);
    return std::complex<double>(gain * std::cos(theta), gain * std::sin(theta));
}

void GainDelayPhaseFilter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                                         std::complex<double> *out) const
{
    // Without delay theta is the phase in every bin.
    if (delay == 0.0 && phase == 0.0) {
        const std::complex<double> value(gain, gain * phase);
        for (std::size_t k = 0; k < count; ++k)
            out[k] = value;
        return;
    }
    Filter::evaluateBlock(g, first, count, out);
}

} // namespace Ost
