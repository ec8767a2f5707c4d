/*
 * Interpolates a complex response between bins, and reduces sets of powers to a mean or a rating.
 * Interpolation works on log magnitude and angle rather than on real and imaginary parts, so
 * opposing phases do not cancel.
 */
#include "core/dsp/responseinterpolation.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Ost {

namespace {
using boost::math::double_constants::pi;
// Keeps a zero power away from log10 and a zero mean away from the division; a zero power comes
// out near −3077 dB.
constexpr double kTinyPower = 2.2250738585072014e-308;

bool isZero(std::complex<float> z)
{
    return z.real() == 0.0f && z.imag() == 0.0f;
}
} // namespace

std::complex<float> interpolateResponse(const CxFloatVector &values, double index)
{
    // Checked as double before the cast: a NaN, negative or huge index must not be converted.
    if (!(index >= 0.0 && index < static_cast<double>(values.size())))
        throw std::out_of_range("interpolateResponse: index " + std::to_string(index) + " outside "
                                + std::to_string(values.size()) + " values");
    const std::size_t b = static_cast<std::size_t>(index);
    const double frac = index - static_cast<double>(b);
    const std::complex<float> z0 = values[b];
    // The last value has no upper neighbour, so with ten values an index of 9.4 returns values[9].
    if (b + 1 == values.size())
        return z0;
    const std::complex<float> z1 = values[b + 1];
    // Zero has no logarithm and no phase to interpolate.
    if (isZero(z0) || isZero(z1))
        return frac < 0.5 ? z0 : z1;

    // std::abs is hypot: no overflow or underflow for finite non-zero values.
    const float m0 = std::log(std::abs(z0));
    const float m1 = std::log(std::abs(z1));
    const double phi0 = std::atan2(z0.imag(), z0.real());
    // For 170° and −170° the second becomes 190°, so halfway is 180° and not 0°.
    double phi1 = std::atan2(z1.imag(), z1.real());
    // Compared in double: the float phase of −1 lies just above π and is unwrapped.
    if (phi1 - phi0 > pi)
        phi1 -= 2 * pi;
    else if (phi1 - phi0 < -pi)
        phi1 += 2 * pi;

    // Magnitudes 1 and 4 give 2 halfway.
    const float m = static_cast<float>((1 - frac) * m0 + frac * m1);
    const float phi = static_cast<float>((1 - frac) * phi0 + frac * phi1);
    return std::exp(m) * std::complex<float>(std::cos(phi), std::sin(phi));
}

double meanPower(const arma::vec &powers)
{
    if (powers.is_empty())
        return 0.0;
    return arma::mean(powers) + kTinyPower;
}

ResponseRating::Result ResponseRating::rate(arma::vec powers, double level) const
{
    Result r;
    if (powers.is_empty())
        return r;
    if (referenceShape.n_elem != powers.n_elem)
        throw std::logic_error("ResponseRating: reference shape has " + std::to_string(referenceShape.n_elem)
                               + " values for " + std::to_string(powers.n_elem) + " powers");
    // Must precede the next lines, which overwrite powers with dB values.
    r.levelTerm = level / (arma::mean(powers) + kTinyPower);
    powers = 10.0 * arma::log10(powers + kTinyPower);
    // Removing the mean in dB leaves only the shape, so overall level hardly affects flatnessTerm.
    powers -= arma::mean(powers);
    powers -= referenceShape;
    r.flatnessTerm = arma::accu(arma::square(powers)) / static_cast<double>(powers.n_elem);
    r.total = levelWeight * r.levelTerm + flatnessWeight * r.flatnessTerm;
    return r;
}

} // namespace Ost
