/*
 * Scales a test signal's spectrum so that it can act as a filter and as a source of band weights.
 * Setting a spectrum computes the normalisation and the mean power of each band; the response then
 * reads single bins, while the band weights read the stored means. Both use the same amplitude,
 * squared for power.
 */
#include "core/dsp/excitationspectrumfilter.h"

#include "core/dsp/audiosysteminconsistency.h"

#include <cmath>
#include <stdexcept>

namespace Ost {

namespace {

// Mean of the piecewise-linear power density P over each band: P_k = |X_k|² at ω = k·Δ.
std::vector<double> bandPowersOf(const ExcitationSpectrum &s, const LogBandAxis &axis)
{
    const std::vector<double> &e = axis.edges;
    if (e.size() < 2)
        return {};
    const std::size_t n = s.spectrum.size();
    const double delta = s.grid.step;
    const std::out_of_range beyond("Band beyond the excitation spectrum.");
    if (n < 2)
        throw beyond;
    std::vector<double> p(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::complex<float> v = s.spectrum[k];
        p[k] = v.real() * v.real() + v.imag() * v.imag();
    }
    const double last = double(n - 1);
    auto value = [&](std::size_t k, double u) { return p[k] + (p[k + 1] - p[k]) * (u - double(k)); };
    std::vector<double> power(e.size() - 1);
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        const double a = e[i] / delta, b = e[i + 1] / delta;
        // Decided in double, so a zero or NaN step never reaches an integer conversion.
        if (!(a >= 0.0) || !(b <= last) || !(a <= b))
            throw beyond;
        double integral = 0.0;
        double u = a;
        // Splits the band at whole bins, where the density changes slope, so each trapezoid is
        // exact: from 1.5 to 3.25 it sums 1.5 to 2, 2 to 3 and 3 to 3.25.
        while (u < b) {
            std::size_t k = static_cast<std::size_t>(u);
            if (k > n - 2)
                k = n - 2;
            const double next = std::min(double(k + 1), b);
            integral += (next - u) * (value(k, u) + value(k, next)) * 0.5;
            u = next;
        }
        // The integral is in bin units; the step converts it to angular frequency before the
        // division by the band's width.
        power[i] = integral * delta / (e[i + 1] - e[i]);
    }
    return power;
}

} // namespace

ExcitationSpectrumFilter::ExcitationSpectrumFilter(const FrequencyGrid &grid, LogBandAxis bandAxis)
    : Filter(grid), m_bandAxis(std::move(bandAxis))
{
}

std::complex<double> ExcitationSpectrumFilter::response(double omega) const
{
    if (!m_excitation)
        return {1.0, 0.0};
    const CxFloatVector &s = m_excitation->spectrum;
    const double k = std::round(omega / m_excitation->grid.step);
    if (!(k >= 0.0) || !(k < double(s.size())))
        throw std::out_of_range("Frequency beyond the excitation spectrum.");
    return std::complex<double>(s[static_cast<std::size_t>(k)]) * m_amplitude;
}

void ExcitationSpectrumFilter::setSpectrum(std::shared_ptr<const ExcitationSpectrum> spectrum)
{
    const double ratio = m_amplitude / m_normalisation;
    double normalisation = 1.0;
    std::vector<double> power;
    if (spectrum) {
        // Without energy the normalisation, and every level weighted by it, would be NaN or infinite.
        if (!(spectrum->energy > 0.0) || !std::isfinite(spectrum->energy))
            throw AudioSystemInconsistency("The excitation spectrum has no finite, non-zero energy.");
        // The ratio of bin counts allows for bins read repeatedly or skipped when both grids span
        // the same range. With energy 4, 100 spectrum bins and 400 filter bins this gives 0.25:
        // each bin is read about four times, and 4 · 4 · 0.25² = 1.
        normalisation = std::sqrt(double(spectrum->grid.binCount) / (double(grid().binCount) * spectrum->energy));
        power = bandPowersOf(*spectrum, m_bandAxis);
    }
    // Everything that can throw lies above, so the members change together or not at all.
    m_excitation = std::move(spectrum);
    m_normalisation = normalisation;
    m_amplitude = ratio * normalisation;
    if (m_excitation)
        m_bandPower = std::move(power);
}

std::vector<double> ExcitationSpectrumFilter::bandWeights(const LogBandAxis &axis) const
{
    const auto r = m_bandAxis.rangeOf(axis);
    if (!r || axis.edges.size() < 2)
        return {};
    std::vector<double> w(axis.edges.size() - 1);
    const double a2 = m_amplitude * m_amplitude;
    // The range's first index shifts the lookup: if axis starts at band 5 of the filter's own
    // axis, w[0] takes band power 5. at() throws while no band powers are stored.
    for (std::size_t j = 0; j < w.size(); ++j)
        w[j] = a2 * m_bandPower.at(std::size_t(r->first) + j);
    return w;
}

} // namespace Ost
