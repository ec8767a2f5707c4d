#pragma once

#include "core/dsp/frequencygrid.h"

namespace Ost {

// A measured response as a .spk channel holds it: one complex value per bin of its grid. The default is the
// empty response of the measurement lists, 0 bins at 48000 Hz.
struct SampledResponse
{
    FrequencyGrid grid{48000.0, 0, 0.0, 0.0};
    CxFloatVector values;

    // First sample of the impulse response within 30 dB of the energy peak, ms.
    double arrivalDelayMs() const;
    // Energy-weighted mean time of the impulse response, ms.
    // Both answer 0 below two bins and where no finite time exists (no energy, no sample rate).
    double energyCentroidDelayMs() const;
};

} // namespace Ost
