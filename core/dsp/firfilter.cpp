#include "core/dsp/firfilter.h"

#include "core/dsp/responseinterpolation.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

namespace Ost {

namespace {
using boost::math::double_constants::pi;
} // namespace

FirFilter::FirFilter(const FrequencyGrid &grid, std::vector<float> taps, Fft &fft, qint32 delaySamples)
    : Filter(grid), m_spectrum(grid.binCount), m_taps(std::move(taps)), m_delaySamples(delaySamples)
{
    if (fft.binCount() != grid.binCount)
        throw std::invalid_argument("FirFilter: FFT of " + std::to_string(fft.binCount()) + " bins for a grid of "
                                    + std::to_string(grid.binCount));
    computeSpectrum(fft);
}

std::unique_ptr<FirFilter> FirFilter::make(const FrequencyGrid &grid, const std::vector<float> &taps, Fft &fft,
                                           qint32 delaySamples)
{
    return std::make_unique<FirFilter>(grid, taps, fft, delaySamples);
}

std::unique_ptr<FirFilter> FirFilter::make(GridFft &gridFft, const std::vector<float> &taps, qint32 delaySamples)
{
    return make(gridFft.grid, taps, gridFft.fft, delaySamples);
}

std::unique_ptr<FirFilter> FirFilter::fromTaps(const std::vector<float> &taps, const FrequencyGrid &grid,
                                               bool zeroDelay)
{
    Fft &fft = Fft::ofThread(grid.binCount);
    const qint32 delay = zeroDelay ? 0 : static_cast<qint32>(taps.size() / 2);
    return make(grid, taps, fft, delay);
}

FirFilter::FirFilter(const FrequencyGrid &grid, std::vector<float> taps, const CxFloatVector &spectrum,
                     qint32 delaySamples)
    : Filter(grid), m_spectrum(spectrum), m_taps(std::move(taps)), m_delaySamples(delaySamples)
{
}

std::unique_ptr<FirFilter> FirFilter::create(std::size_t tapCount, const FrequencyGrid &grid)
{
    if (tapCount == 0)
        throw std::out_of_range("FirFilter::create: no taps");
    std::vector<float> taps(tapCount, 0.0f);
    taps[0] = 1.0f;
    // Every pass-through transforms the same padded impulse: once per thread and bin count, then copied.
    thread_local std::map<quint64, CxFloatVector> passThroughSpectra;
    auto found = passThroughSpectra.find(grid.binCount);
    if (found == passThroughSpectra.end()) {
        const FirFilter first(grid, taps, Fft::ofThread(grid.binCount), 0);
        found = passThroughSpectra.emplace(grid.binCount, first.m_spectrum).first;
    }
    return std::unique_ptr<FirFilter>(new FirFilter(grid, std::move(taps), found->second, 0));
}

std::unique_ptr<FirFilter> FirFilter::fromChannelResponses(GridFft &gridFft, const std::vector<FilterPtr> &filters,
                                                           int tapCount, bool invert)
{
    if (filters.empty())
        throw std::out_of_range("FirFilter::fromChannelResponses: no filters");
    const std::size_t bins = filters.front()->grid().binCount;
    CxFloatVector product(bins, {1.0f, 0.0f});
    for (const FilterPtr &f : filters) {
        const CxFloatVector r = f->responseOnGrid();
        if (r.size() < bins)
            throw std::out_of_range("FirFilter::fromChannelResponses: response of " + std::to_string(r.size())
                                    + " values for " + std::to_string(bins) + " bins");
        for (std::size_t i = 0; i < bins; ++i)
            product[i] *= r[i];
    }
    std::vector<float> x = gridFft.fft.inverse(product);
    if (tapCount < 0 || static_cast<std::size_t>(tapCount) > x.size())
        throw std::logic_error("FirFilter::fromChannelResponses: " + std::to_string(tapCount)
                               + " taps from an impulse of " + std::to_string(x.size()) + " samples");
    const std::size_t n = static_cast<std::size_t>(tapCount);
    if (n >= 2)
        std::rotate(x.begin(), x.end() - static_cast<std::ptrdiff_t>(n / 2), x.end());
    const std::vector<float> w = taperedWindow(tapCount, 0.5);
    const float sign = invert ? -1.0f : 1.0f;
    std::vector<float> taps(n);
    for (std::size_t i = 0; i < n; ++i)
        taps[i] = sign * x[i] * w[i];
    return make(gridFft, taps, tapCount / 2);
}

void FirFilter::computeSpectrum(Fft &fft)
{
    // Taps beyond the transform's length do not count.
    fft.forwardPadded(m_taps.data(), std::min(fft.length(), m_taps.size()), m_spectrum.data());
}

std::complex<double> FirFilter::response(double omega) const
{
    const double k = std::round(omega / grid().step);
    // Checked as double: NaN and huge values must not be cast.
    if (!(k >= 0.0 && k < static_cast<double>(m_spectrum.size()))) {
        std::cerr << "WARNING: requested filter frequency " << omega << " out of range." << std::endl;
        return {0.0, 0.0};
    }
    const std::complex<float> v = m_spectrum[static_cast<std::size_t>(k)];
    return {static_cast<double>(v.real()), static_cast<double>(v.imag())};
}

double FirFilter::latency() const
{
    return m_delaySamples / grid().sampleRate;
}

std::complex<double> FirFilter::interpolatedResponse(double omega) const
{
    const std::complex<float> v = interpolateResponse(m_spectrum, omega / grid().step);
    return {static_cast<double>(v.real()), static_cast<double>(v.imag())};
}

float FirFilter::peakMagnitude() const
{
    float peak = 0.0f;
    for (const std::complex<float> &v : m_spectrum)
        peak = std::max(peak, std::abs(v));
    return peak;
}

double FirFilter::energyCentroid() const
{
    float weighted = 0.0f;
    float energy = 0.0f;
    for (std::size_t k = 0; k < m_taps.size(); ++k) {
        const float e = m_taps[k] * m_taps[k];
        weighted += static_cast<float>(k) * e;
        energy += e;
    }
    if (energy == 0.0f)
        return 0.0;
    return static_cast<double>(weighted / energy);
}

std::vector<float> taperedWindow(int n, int leftType, double leftFraction, int rightType, double rightFraction)
{
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::vector<float> w(count, 1.0f);
    if (n < 2)
        return w;

    // Fractions come from preset items unchecked: NaN and tiny values become 2^−23, and both loops stay inside
    // the window whatever the fraction.
    constexpr double kMinFraction = 1.1920929e-7;
    const double lf = leftFraction >= kMinFraction ? leftFraction : kMinFraction;
    const double rf = rightFraction >= kMinFraction ? rightFraction : kMinFraction;
    const double last = static_cast<double>(n - 1);

    const double L = last * lf * 0.5;
    if (leftType == CosineTaper || leftType == PlanckTaper) {
        for (std::size_t i = 0; i < count && static_cast<double>(i) < L; ++i) {
            const double u = static_cast<double>(i) / L;
            if (leftType == CosineTaper)
                w[i] = static_cast<float>(0.5 * (1.0 + std::cos(pi * (u - 1.0))));
            else
                w[i] = u == 0.0 ? 0.0f : static_cast<float>(1.0 / (1.0 + std::exp(1.0 / (u - 1.0) + 1.0 / u)));
        }
    }

    if (rightType == CosineTaper || rightType == PlanckTaper) {
        const double start = std::ceil((1.0 - rf / 2.0) * last);
        const std::size_t s = start <= 0.0 ? 0 : (start >= static_cast<double>(count) ? count : static_cast<std::size_t>(start));
        const double R = last * rf * 0.5;
        for (std::size_t o = s; o < count; ++o) {
            const double v = static_cast<double>(o) / R;
            if (rightType == CosineTaper) {
                w[o] = static_cast<float>(0.5 * (1.0 + std::cos(pi * (v - 2.0 / rf + 1.0))));
            } else {
                const double r = v - 1.0 / rf;
                w[o] = static_cast<float>(1.0 / (1.0 + std::exp(1.0 / (1.0 / rf - 1.0 - r) + 1.0 / (1.0 / rf - r))));
            }
        }
    }
    return w;
}

std::vector<float> taperedWindow(int n, double fraction)
{
    return taperedWindow(n, CosineTaper, fraction, CosineTaper, fraction);
}

} // namespace Ost
