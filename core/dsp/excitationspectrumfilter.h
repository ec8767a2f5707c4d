#pragma once

#include "core/dsp/excitationspectrum.h"
#include "core/dsp/filter.h"
#include "core/dsp/logbandaxis.h"

#include <memory>
#include <vector>

namespace Ost {

// The spectrum of the test signal as a filter, normalised to a total power of 1 over its bins, with its mean
// power density per band of a logarithmic axis. Set up while a system is built, then read-only.
class ExcitationSpectrumFilter : public Filter
{
public:
    ExcitationSpectrumFilter(const FrequencyGrid &grid, LogBandAxis bandAxis);

    // Without an excitation 1; otherwise the nearest bin of the spectrum times amplitude. A bin outside the
    // spectrum throws std::out_of_range.
    std::complex<double> response(double omega) const override;

    // Keeps the level set so far (amplitude / normalisation) across spectra; an empty pointer removes the
    // excitation. A band of the axis beyond the spectrum's last bin throws std::out_of_range, a spectrum of zero
    // or non-finite energy AudioSystemInconsistency; both leave the filter unchanged.
    void setSpectrum(std::shared_ptr<const ExcitationSpectrum> spectrum);

    // amplitude² × band power for every band of axis when it is a contiguous part of bandAxis; else empty.
    std::vector<double> bandWeights(const LogBandAxis &axis) const;

    const std::shared_ptr<const ExcitationSpectrum> &excitation() const { return m_excitation; }
    double amplitude() const { return m_amplitude; }
    double normalisation() const { return m_normalisation; }
    const LogBandAxis &bandAxis() const { return m_bandAxis; }
    const std::vector<double> &bandPower() const { return m_bandPower; }

private:
    std::shared_ptr<const ExcitationSpectrum> m_excitation;
    double m_amplitude = 1.0;
    double m_normalisation = 1.0;
    LogBandAxis m_bandAxis;
    std::vector<double> m_bandPower;
};

} // namespace Ost
