/*
 * Sends whole-array exp and sincos calls to the AVX2 loops where the processor has AVX2 and FMA,
 * otherwise to the same loop template built for this file's default instruction set, so a kernel
 * change affects both paths.
 */
#include "core/dsp/elementwisemath.h"

#include "core/dsp/cpufeatures.h"
#include "core/dsp/elementwisemathkernel.h"

namespace Ost {

// Built with -mavx2 -mfma (elementwisemathavx2.cpp), called only where the processor has both.
void expInPlaceAvx2(double *x, std::size_t n);
void sinCosAvx2(const double *x, double *sines, double *cosines, std::size_t n);

void expInPlace(double *x, std::size_t n)
{
    if (cpuHasAvx2Fma())
        expInPlaceAvx2(x, n);
    else
        ElementwiseMathKernel::Loops<xsimd::default_arch>::exp(x, n);
}

void sinCos(const double *x, double *sines, double *cosines, std::size_t n)
{
    if (cpuHasAvx2Fma())
        sinCosAvx2(x, sines, cosines, n);
    else
        ElementwiseMathKernel::Loops<xsimd::default_arch>::sinCos(x, sines, cosines, n);
}

} // namespace Ost
