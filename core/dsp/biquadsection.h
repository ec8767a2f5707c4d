#pragma once

#include "core/dsp/biquadparam.h"

#include <cmath>
#include <limits>

namespace Ost {

// N/D of one section for z⁻¹ = cos x − i·sin x, z⁻² = cos 2x − i·sin 2x, as N·conj(D)/|D|² with one division:
// a section's |D| stays far from 2^±500, so |D|² cannot leave the double range. A zero or non-finite
// denominator gives NaN in both parts. Without branches, so that grid loops vectorise; the point response and
// the grid loops share it and agree to the bit.
inline void evaluateBiquadSection(const BiquadCoefficients &c, double cos1, double sin1, double cos2,
                                  double sin2, double &re, double &im)
{
    const double nr = c.b0 + c.b1 * cos1 + c.b2 * cos2;
    const double ni = -(c.b1 * sin1 + c.b2 * sin2);
    const double dr = 1.0 + c.a1 * cos1 + c.a2 * cos2;
    const double di = -(c.a1 * sin1 + c.a2 * sin2);
    const double inverse = 1.0 / (dr * dr + di * di);
    const double q = (nr * dr + ni * di) * inverse;
    const double p = (ni * dr - nr * di) * inverse;

    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const bool bad = !(std::fabs(dr) <= largest) | !(std::fabs(di) <= largest) | ((dr == 0.0) & (di == 0.0));
    re = bad ? nan : q;
    im = bad ? nan : p;
}

} // namespace Ost
