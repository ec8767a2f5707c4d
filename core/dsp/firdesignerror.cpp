#include "core/dsp/firdesignerror.h"

#include "core/dsp/firdesignerrorkernel.h"

namespace Ost {

// Built with -mavx2 -mfma (firdesignerroravx2.cpp), called only where the processor has both.
double firDesignErrorSquaredAvx2(const FirDesignErrorBins &bins);

double firDesignErrorSquared(const FirDesignErrorBins &bins)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2)
        return firDesignErrorSquaredAvx2(bins);
    return FirDesignErrorKernel::Loops<xsimd::default_arch>::run(bins);
}

} // namespace Ost
