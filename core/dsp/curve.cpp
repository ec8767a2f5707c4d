/*
 * Converts complex spectra into levels in dB and phases in degrees, and derives delays from them.
 * fromSpectrum() takes evenly spaced bins described by a grid, while the two ComplexCurve
 * conversions share convert() and differ only in the reference power. groupDelayMs() works on the
 * phases of a finished curve. The onset and centre times instead go back to the time domain and
 * share the squared impulse from impulseEnergy().
 */
#include "core/dsp/curve.h"

#include "core/dsp/fft.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Ost {

namespace {
constexpr double kPrefSquared = 4.0000000000000007e-10; // (2·10⁻⁵ Pa)²
constexpr double kLevelFloor = 2.2250738585072014e-308;
constexpr double kRadiansPerDegree = 0.017453292519943295;
using boost::math::double_constants::two_pi;

double levelDb(double power)
{
    // The floor keeps log10 away from 0, so silence gives a finite level of about −3077 dB.
    return 10.0 * std::log10(std::max(power, kLevelFloor));
}

Curve convert(const ComplexCurve &c, double reference)
{
    Curve r;
    r.frequencies = c.frequencies;
    r.levels.reserve(c.values.size());
    r.phases.reserve(c.values.size());
    for (const std::complex<double> &v : c.values) {
        // reference is a power, matching the squared magnitude from norm(): a magnitude of 1 Pa
        // over 4·10⁻¹⁰ gives about 94 dB.
        r.levels.push_back(levelDb(std::norm(v) / reference));
        r.phases.push_back(std::atan2(v.imag(), v.real()) / kRadiansPerDegree);
    }
    return r;
}

// Squared impulse response (single precision) of a half spectrum: the real part of the inverse DFT of its
// Hermitian extension, which is what the real inverse FFT computes (it ignores the imaginary parts of the 0 Hz
// and Nyquist bins, as the real part of the full transform does).
std::vector<float> impulseEnergy(const CxFloatVector &spectrum)
{
    Fft fft(spectrum.size());
    std::vector<float> e = fft.inverse(spectrum);
    for (float &v : e)
        v = v * v;
    return e;
}
} // namespace

Curve Curve::fromSpectrum(const CxFloatVector &values, const FrequencyGrid &grid)
{
    if (values.size() != grid.binCount)
        throw std::invalid_argument("Curve::fromSpectrum: " + std::to_string(values.size()) + " values for "
                                    + std::to_string(grid.binCount) + " bins");
    const std::size_t n = values.size();
    Curve c;
    c.frequencies.resize(n);
    c.levels.resize(n);
    c.phases.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double re = values[k].real();
        const double im = values[k].imag();
        c.frequencies[k] = static_cast<double>(k) * grid.step / two_pi;
        c.levels[k] = levelDb((re * re + im * im) / kPrefSquared);
        c.phases[k] = std::atan2(im, re) / kRadiansPerDegree;
        // 0.36 · ms · Hz is the phase turn in degrees: 1 ms at 250 Hz adds 90°, so 120° becomes
        // 210° and wraps to −150°.
        if (grid.offsetMs != 0.0)
            c.phases[k] = std::fmod(grid.offsetMs * 0.36 * c.frequencies[k] + c.phases[k] + 180.0, 360.0) - 180.0;
    }
    // Replaces 0 Hz by a small positive frequency, 0.1 Hz for 10 Hz bins. It must follow the loop,
    // where the offset phase of bin 0 is still computed at 0 Hz.
    if (n >= 2)
        c.frequencies[0] = c.frequencies[1] / 100.0;
    return c;
}

Curve Curve::toSplDbAndPhase(const ComplexCurve &curve)
{
    return convert(curve, kPrefSquared);
}

Curve Curve::toDbAndPhase(const ComplexCurve &curve)
{
    return convert(curve, 1.0);
}

std::pair<std::vector<double>, std::vector<double>> Curve::groupDelayMs(const Curve &curve)
{
    std::pair<std::vector<double>, std::vector<double>> result;
    const std::size_t n = std::min(curve.frequencies.size(), curve.phases.size());
    if (n < 2)
        return result;
    result.first.reserve(n - 1);
    result.second.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        double delta = curve.phases[i + 1] - curve.phases[i];
        // The wrap window is (−270, 90], not symmetric about 0.
        if (delta > 90.0)
            delta -= 360.0;
        if (delta < -270.0)
            delta += 360.0;
        const double u0 = curve.frequencies[i];
        const double u1 = curve.frequencies[i + 1];
        // Each value belongs to the midpoint of two neighbouring frequencies, which must differ. A
        // phase step from −170° to 170° is unwrapped from 340° to −20°; over 10 Hz that is 5.56
        // ms.
        result.first.push_back((u0 + u1) * 0.5);
        result.second.push_back(-1000.0 * delta / ((u1 - u0) * 360.0));
    }
    return result;
}

double impulseOnsetMs(const CxFloatVector &spectrum, double sampleRate)
{
    if (spectrum.size() < 2)
        throw std::logic_error("Mat::max(): object has no elements");
    const std::vector<float> e = impulseEnergy(spectrum);
    const float peak = *std::max_element(e.begin(), e.end());
    // 30 dB below the peak energy is a factor of 0.001, so a peak of 4 sets the threshold at
    // 0.004.
    const double threshold = static_cast<double>(peak) * std::pow(10.0, -30.0 / 10.0);
    std::size_t index = 0;
    // In an all-zero impulse no sample exceeds the threshold, so index ends at e.size() and the
    // result is the full length.
    while (index < e.size() && !(static_cast<double>(e[index]) > threshold))
        ++index;
    return static_cast<double>(index) / sampleRate * 1000.0;
}

double impulseCentreMs(const CxFloatVector &spectrum, double sampleRate)
{
    // Too short a spectrum yields NaN here, whereas impulseOnsetMs() throws.
    if (spectrum.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const std::vector<float> e = impulseEnergy(spectrum);
    float weighted = 0.0f;
    float energy = 0.0f;
    for (std::size_t i = 0; i < e.size(); ++i) {
        // The result is the energy-weighted mean index: energies 0, 1, 3 give 7 / 4 = 1.75
        // samples. An all-zero impulse gives 0 / 0, which is NaN.
        weighted += static_cast<float>(i) * e[i];
        energy += e[i];
    }
    return static_cast<double>(weighted / energy) / sampleRate * 1000.0;
}

} // namespace Ost
