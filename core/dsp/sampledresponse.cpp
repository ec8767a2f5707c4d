#include "core/dsp/sampledresponse.h"

#include "core/dsp/curve.h"

#include <algorithm>
#include <cmath>

namespace Ost {

namespace {

double finiteOrZero(double ms)
{
    return std::isfinite(ms) ? ms : 0.0;
}

// Below two bins, or without any energy, an impulse response has no time to tell.
bool timeless(const CxFloatVector &values)
{
    return values.size() < 2 ||
           std::all_of(values.begin(), values.end(), [](const std::complex<float> &v) { return v == 0.0f; });
}

} // namespace

double SampledResponse::arrivalDelayMs() const
{
    if (timeless(values))
        return 0.0;
    return finiteOrZero(impulseOnsetMs(values, grid.sampleRate));
}

double SampledResponse::energyCentroidDelayMs() const
{
    if (timeless(values))
        return 0.0;
    return finiteOrZero(impulseCentreMs(values, grid.sampleRate));
}

} // namespace Ost
