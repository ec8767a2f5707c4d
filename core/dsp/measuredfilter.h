#pragma once

#include "core/dsp/filter.h"

namespace Ost {

// A stored spectrum sampled on spectrumGrid; response() is a nearest-bin lookup.
class MeasuredFilter : public Filter
{
public:
    MeasuredFilter(CxFloatVector values, const FrequencyGrid &grid)
        : Filter(grid), m_spectrum(std::move(values)), m_spectrumGrid(grid)
    {
    }

    // Bin round(omega/step), halves away from zero. Throws std::out_of_range outside the spectrum (and for
    // negative omega).
    std::complex<double> response(double omega) const override;
    CxFloatVector responseOnGrid() const override { return m_spectrum; }

    const CxFloatVector &spectrum() const { return m_spectrum; }
    const FrequencyGrid &spectrumGrid() const { return m_spectrumGrid; }

private:
    CxFloatVector m_spectrum;
    FrequencyGrid m_spectrumGrid;
};

} // namespace Ost
