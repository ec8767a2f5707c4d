/*
 * Couples a spectrum and its grid with an energy summed once at construction, and hands out a
 * stored response's values as such a spectrum.
 */
#include "core/dsp/excitationspectrum.h"

#include "core/dsp/sampledresponse.h"
#include "core/dsp/spkfile.h"

#include <utility>

namespace Ost {

ExcitationSpectrum::ExcitationSpectrum(SpkReader &reader)
    : spectrum(reader.readChannel()), grid(reader.grid()), energy(energyOf(spectrum))
{
}

// The energy reads the member, initialised before it by declaration order; the parameter has been
// moved from by then.
ExcitationSpectrum::ExcitationSpectrum(CxFloatVector spectrum_, const FrequencyGrid &grid_)
    : spectrum(std::move(spectrum_)), grid(grid_), energy(energyOf(spectrum))
{
}

double ExcitationSpectrum::energyOf(const CxFloatVector &spectrum)
{
    double sum = 0.0;
    for (const auto &v : spectrum) {
        const float p = v.real() * v.real() + v.imag() * v.imag();
        sum += p;
    }
    return sum;
}

CxFloatVector measurementToSpectrum(const SampledResponse &response)
{
    return response.values;
}

} // namespace Ost
