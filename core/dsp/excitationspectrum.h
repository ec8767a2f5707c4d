#pragma once

#include "core/dsp/frequencygrid.h"

namespace Ost {

class SpkReader;
struct SampledResponse;

// One channel of a measurement with its grid and energy: the test signal that weights an audio system's levels.
// Immutable once made; shared through shared pointers.
struct ExcitationSpectrum
{
    // Reads the reader's next channel and takes its grid.
    explicit ExcitationSpectrum(SpkReader &reader);
    ExcitationSpectrum(CxFloatVector spectrum, const FrequencyGrid &grid);

    CxFloatVector spectrum;
    FrequencyGrid grid;
    double energy = 0.0; // sum of |value|² over all bins

    static double energyOf(const CxFloatVector &spectrum);
};

// The spectrum of a stored measurement: its values on its own grid.
CxFloatVector measurementToSpectrum(const SampledResponse &response);

} // namespace Ost
