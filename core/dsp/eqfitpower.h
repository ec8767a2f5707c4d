#pragma once

#include "core/dsp/biquadparam.h"

#include <cstddef>

namespace Ost {

// |N(e^iw)|² and |D(e^iw)|² of a section with real coefficients as quadratics in φ = 4·sin²(w/2):
// |b0 + b1·z⁻¹ + b2·z⁻²|² = (b0 + b1 + b2)² − φ·(b1·(b0 + b2) + 4·b0·b2) + φ²·b0·b2. φ comes from sin(w/2),
// which keeps its digits near DC where 1 − cos w would not; a sharp section just above DC still loses some to
// the cancellation of a1 ≈ −2 against a2 ≈ 1 (about 1e-9 of the power), as the complex form does.
struct EqFitSection
{
    double numConstant, numLinear, numSquare; // |N|² = constant + φ·(square·φ − linear)
    double denConstant, denLinear, denSquare;

    static EqFitSection of(const BiquadCoefficients &c);
};

// The fitting points of an EQ fit: φ of each point at the fit's sample rate, the target level (dB) and the
// weight. Plain arrays of count values, owned by the caller.
struct EqFitPoints
{
    const double *phi = nullptr;
    const double *targetDb = nullptr;
    const double *weights = nullptr;
    std::size_t count = 0;
};

// Σ weight·(10·log10(max(power, 1e-8)) − target)² over the points, where power = base · ∏ |N|²/|D|² of the
// sections (base null: 1). Numerators and denominators of a few sections are multiplied before one division.
// A zero denominator gives ∞ or NaN as the per-section quotient does. The sum is formed in a fixed order, so
// one input gives one result on one machine, whatever thread calls it; processors with AVX2 and FMA take
// their own loops.
double eqFitError(const EqFitPoints &points, const double *base, const EqFitSection *sections,
                  std::size_t sectionCount);

// power[j] ·= ∏ |N|²/|D|² of the sections at point j, j < points.count.
void eqFitMultiplyPower(const EqFitPoints &points, const EqFitSection *sections, std::size_t sectionCount,
                        double *power);

} // namespace Ost
