// Compiled with -mavx2 -mfma: only the AVX2 instantiation of the loops lives here, so that no code built for
// AVX2 can stand in for a baseline copy.

#include "core/dsp/elementwisemathkernel.h"

namespace Ost {

void expInPlaceAvx2(double *x, std::size_t n)
{
    ElementwiseMathKernel::Loops<xsimd::fma3<xsimd::avx2>>::exp(x, n);
}

void sinCosAvx2(const double *x, double *sines, double *cosines, std::size_t n)
{
    ElementwiseMathKernel::Loops<xsimd::fma3<xsimd::avx2>>::sinCos(x, sines, cosines, n);
}

} // namespace Ost
