/*
 * Turns measured magnitudes into relative curves, using their mean between 750 and 1500 Hz as the
 * level reference. One path divides by that mean; the other also smooths, inverts, multiplies by a
 * target response and caps the boost. Both take the reference bins from the same helper, and check
 * them against their list before summing.
 */
#include "core/dsp/magnitudenormalization.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

namespace Ost {

namespace {
using boost::math::double_constants::pi;

struct ReferenceBand
{
    std::size_t first, end; // bins first … end − 1
};

ReferenceBand referenceBand(const FrequencyGrid &grid)
{
    // The step is in rad/s, so step/(2π) is the bin width in hertz. With bins of 1.5 Hz the band
    // runs from bin 500 up to, but not including, bin 1000.
    const double binHz = grid.step * 0.5 / pi;
    const double first = std::floor(750.0 / binHz);
    const double end = std::floor(1500.0 / binHz);
    // A zero, negative or NaN bin width has no band that a list could cover.
    if (!(first >= 0.0 && end >= 0.0 && end < 9.0e15))
        throw std::out_of_range("reference band 750 … 1500 Hz outside the grid");
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

// Nearest integer (halves away from zero), clamped to [low, high]; NaN gives fallback.
std::size_t clampedIndex(double x, std::size_t low, std::size_t high, std::size_t fallback)
{
    // The bounds are compared as doubles, so an infinite or huge x returns a limit and is never
    // cast to an integer.
    const double r = std::round(x);
    if (std::isnan(r))
        return fallback;
    if (r <= static_cast<double>(low))
        return low;
    if (r >= static_cast<double>(high))
        return high;
    return static_cast<std::size_t>(r);
}
} // namespace

std::vector<double> smoothOctaveFraction(const std::vector<double> &values, double binWidthHz, double fraction)
{
    const std::size_t n = values.size();
    std::vector<double> out(n);
    if (n == 0)
        return out;
    // Prefix sums make each window's total one subtraction, however wide the window. A single NaN
    // would therefore spoil every output from the first window that reaches it, which is why
    // normalizedMagnitudeWithTarget replaces non-finite input first.
    std::vector<double> sums(n);
    double running = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        running += values[k];
        sums[k] = running;
    }
    const double c = std::pow(2.0, 1.0 / fraction);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) * binWidthHz;
        // For a positive fraction lo ≤ i ≤ hi holds anyway; the clamps only keep odd fractions inside the list.
        const std::size_t lo = clampedIndex(f / c / binWidthHz, 0, i, i);
        // With fraction 3, c is 1.26, so bin 100 averages bins 79 to 126, 48 in all. Near the end
        // of the list hi stops at n − 1 and the window loses its upper part.
        const std::size_t hi = clampedIndex(f * c / binWidthHz, i, n - 1, i);
        const double below = lo == 0 ? 0.0 : sums[lo - 1];
        out[i] = (sums[hi] - below) / static_cast<double>(hi - lo + 1);
    }
    return out;
}

std::vector<double> normalizeTo750to1500Hz(const std::vector<float> &values, const FrequencyGrid &grid)
{
    const ReferenceBand band = referenceBand(grid);
    // band.end is exclusive, so a list of exactly band.end values is still enough.
    if (band.end > values.size())
        throw std::out_of_range("normalizeTo750to1500Hz: " + std::to_string(values.size())
                                + " values end inside the reference band");
    double sum = 0.0;
    for (std::size_t i = band.first; i < band.end; ++i)
        sum += std::fabs(values[i]);
    const double mean = sum / static_cast<double>(band.end - band.first);
    std::vector<double> out(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        out[k] = values[k] / mean;
    return out;
}

std::vector<double> normalizedMagnitudeWithTarget(const TargetResponseSettings &settings,
                                                  const std::vector<float> &values, const FrequencyGrid &grid,
                                                  double limitHz)
{
    const double count = static_cast<double>(values.size());
    // A limit of 24000 Hz at a sample rate of 48000 Hz with 8193 values gives 0.5·8192 + 1 = 4097
    // entries. The range test that follows also rejects NaN, before the cast.
    const double length = std::round(limitHz / grid.sampleRate * (count - 1.0)) + 1.0;
    if (!(length >= 0.0 && length < 9.0e15))
        throw std::invalid_argument("normalizedMagnitudeWithTarget: limit " + std::to_string(limitHz)
                                    + " Hz gives no result length");
    const std::size_t m = static_cast<std::size_t>(length);
    const ReferenceBand band = referenceBand(grid);
    if (band.end > m)
        throw std::out_of_range("normalizedMagnitudeWithTarget: the result ends inside the reference band");

    // When the limit asks for more entries than there are values, the rest stay 0 and end up at
    // the boost limit unless smoothing reaches measured bins.
    std::vector<double> out(m, 0.0);
    for (std::size_t i = 0; i < std::min(m, values.size()); ++i)
        out[i] = std::isfinite(values[i]) ? std::fabs(static_cast<double>(values[i])) : 0.0;
    // Summed before smoothing overwrites out, so the reference level is that of the unsmoothed
    // magnitudes.
    double sum = 0.0;
    for (std::size_t i = band.first; i < band.end; ++i)
        sum += std::fabs(out[i]);

    const double binHz = grid.step * 0.5 / pi;
    out = smoothOctaveFraction(out, binHz, settings.smoothingFraction);
    const double mean = sum / static_cast<double>(band.end - band.first);
    // A smoothed value at half the reference level becomes a gain of 2. A zero gives infinity or
    // NaN here, which the final limit replaces.
    for (double &v : out)
        v = mean / v;

    // The target's edges are designed at 48 kHz and sampled at this grid's frequencies.
    const TargetResponse target(settings, FrequencyGrid::defaultGrid());
    // The result's bins as a grid of their own, so that its tables cover exactly them.
    FrequencyGrid sampling = grid;
    sampling.binCount = m;
    std::complex<double> block[Filter::blockSize];
    for (std::size_t first = 0; first < m; first += Filter::blockSize) {
        const std::size_t count = std::min(Filter::blockSize, m - first);
        target.evaluateBlock(sampling, first, count, block);
        // Only the target's magnitude is applied; its phase is dropped.
        for (std::size_t k = 0; k < count; ++k)
            out[first + k] *= std::hypot(block[k].real(), block[k].imag());
    }

    // Converts decibels to an amplitude factor: 6 dB gives exp(0.691), about 1.995. Applied after
    // the target, the limit bounds the combined gain, while cuts stay unbounded.
    const double limit = std::exp(settings.maxBoostDb * 0.1151292546497023);
    for (double &v : out) {
        // Written as a negated comparison so that NaN also takes the limit; v >= limit would let
        // it through.
        if (!(v < limit))
            v = limit;
    }
    return out;
}

} // namespace Ost
