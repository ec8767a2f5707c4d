// Compiled with -mavx2 -mfma: only the AVX2 instantiation of the loops lives here, so that no code built for
// AVX2 can stand in for a baseline copy.

#include "core/dsp/firdesignerrorkernel.h"

namespace Ost {

double firDesignErrorSquaredAvx2(const FirDesignErrorBlock &block)
{
    return FirDesignErrorKernel::Loops<xsimd::fma3<xsimd::avx2>>::run(block);
}

} // namespace Ost
