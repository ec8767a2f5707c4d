#include "core/dsp/gaindelayphasefilter.h"

#include <cmath>

namespace Ost {

std::complex<double> GainDelayPhaseFilter::response(double omega) const
{
    const double theta = phase - omega * delay;
    return std::complex<double>(gain * std::cos(theta), gain * std::sin(theta));
}

} // namespace Ost
