#include "core/dsp/firdesignerror.h"

#include "core/dsp/cpufeatures.h"
#include "core/dsp/firdesignerrorkernel.h"

namespace Ost {

// Built with -mavx2 -mfma (firdesignerroravx2.cpp), called only where the processor has both.
double firDesignErrorSquaredAvx2(const FirDesignErrorBlock &block);

double firDesignErrorSquared(const FirDesignErrorBlock &block)
{
    if (cpuHasAvx2Fma())
        return firDesignErrorSquaredAvx2(block);
    return FirDesignErrorKernel::Loops<xsimd::default_arch>::run(block);
}

} // namespace Ost
