#include "core/dsp/firdesignerror.h"

#include "core/dsp/firdesignerrorkernel.h"

namespace Ost {

// Built with -mavx2 -mfma (firdesignerroravx2.cpp), called only where the processor has both.
double firDesignErrorSquaredAvx2(const FirDesignErrorBlock &block);

double firDesignErrorSquared(const FirDesignErrorBlock &block)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2)
        return firDesignErrorSquaredAvx2(block);
    return FirDesignErrorKernel::Loops<xsimd::default_arch>::run(block);
}

} // namespace Ost
