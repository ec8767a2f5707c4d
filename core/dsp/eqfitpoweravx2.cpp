// Compiled with -mavx2 -mfma: only the AVX2 instantiation of the loops lives here, so that no code built for
// AVX2 can stand in for a baseline copy.

#include "core/dsp/eqfitpowerkernel.h"

namespace Ost {

double eqFitErrorAvx2(const EqFitPoints &points, const double *base, const EqFitSection *sections,
                      std::size_t sectionCount)
{
    return EqFitPowerKernel::Loops<xsimd::fma3<xsimd::avx2>>::error(points, base, sections, sectionCount);
}

void eqFitMultiplyPowerAvx2(const EqFitPoints &points, const EqFitSection *sections, std::size_t sectionCount,
                            double *power)
{
    EqFitPowerKernel::Loops<xsimd::fma3<xsimd::avx2>>::multiply(points, sections, sectionCount, power);
}

} // namespace Ost
