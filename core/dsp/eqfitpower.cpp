/*
 * Reduces biquad sections to real quadratics in φ and hands the power and error loops to the AVX2
 * build or the default one, depending on the processor.
 */
#include "core/dsp/eqfitpower.h"

#include "core/dsp/cpufeatures.h"
#include "core/dsp/eqfitpowerkernel.h"

namespace Ost {

// Built with -mavx2 -mfma (eqfitpoweravx2.cpp), called only where the processor has both.
double eqFitErrorAvx2(const EqFitPoints &points, const double *base, const EqFitSection *sections,
                      std::size_t sectionCount);
void eqFitMultiplyPowerAvx2(const EqFitPoints &points, const EqFitSection *sections, std::size_t sectionCount,
                            double *power);

// The denominator uses the numerator's formula with 1, a1, a2 in place of b0, b1, b2, so the
// coefficients must be normalised to a0 = 1. For b = (1, 2, 1) the numerator terms are 16, 8 and
// 1; at φ = 4, half the sample rate, 16 + 4·(1·4 − 8) = 0.
EqFitSection EqFitSection::of(const BiquadCoefficients &c)
{
    const double n = c.b0 + c.b1 + c.b2;
    const double d = 1.0 + c.a1 + c.a2;
    return {n * n, c.b1 * (c.b0 + c.b2) + 4.0 * c.b0 * c.b2, c.b0 * c.b2,
            d * d, c.a1 * (1.0 + c.a2) + 4.0 * c.a2,         c.a2};
}

double eqFitError(const EqFitPoints &points, const double *base, const EqFitSection *sections,
                  std::size_t sectionCount)
{
    if (cpuHasAvx2Fma())
        return eqFitErrorAvx2(points, base, sections, sectionCount);
    return EqFitPowerKernel::Loops<xsimd::default_arch>::error(points, base, sections, sectionCount);
}

void eqFitMultiplyPower(const EqFitPoints &points, const EqFitSection *sections, std::size_t sectionCount,
                        double *power)
{
    if (cpuHasAvx2Fma())
        eqFitMultiplyPowerAvx2(points, sections, sectionCount, power);
    else
        EqFitPowerKernel::Loops<xsimd::default_arch>::multiply(points, sections, sectionCount, power);
}

} // namespace Ost
