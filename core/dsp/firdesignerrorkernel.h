#pragma once

// The design error's loops for one instruction set; included by the translation unit built for it.

#include "core/dsp/firdesignerror.h"

#include <xsimd/xsimd.hpp>

namespace Ost {
namespace FirDesignErrorKernel {

template<class Arch> struct Loops
{
    using Batch = xsimd::batch<double, Arch>;
    static constexpr double pi = 3.141592653589793238462643383279502884;

    // std::atan2 for batches: the library's answers NaN for two zeros, where std::atan2 gives ±0 or ±π.
    static Batch phase(const Batch &y, const Batch &x)
    {
        const Batch zero(0.0);
        const Batch axis = xsimd::select(xsimd::copysign(Batch(1.0), x) < zero, Batch(pi), zero);
        return xsimd::select((x == zero) & (y == zero), xsimd::copysign(axis, y), xsimd::atan2(y, x));
    }

    // The selects keep NaN where std::max and the comparisons of the scalar form keep it.
    static double run(const FirDesignErrorBins &b)
    {
        constexpr std::size_t lanes = Batch::size;
        const Batch floor(1e-4), twenty(20.0);
        Batch magnitude(0.0);
        for (std::size_t k = 0; k < b.padded; k += lanes) {
            const Batch hr = Batch::load_unaligned(b.hRe + k);
            const Batch hi = Batch::load_unaligned(b.hIm + k);
            const Batch hk = xsimd::sqrt(hr * hr + hi * hi);
            const Batch a = Batch::load_unaligned(b.a + k);
            const Batch w = Batch::load_unaligned(b.gainOverF + k) * xsimd::select(a < hk, hk, a);
            const Batch d = Batch::load_unaligned(b.dbA + k) -
                            twenty * xsimd::log10(xsimd::select(hk < floor, floor, hk));
            magnitude += w * d * d;
            const Batch gr = Batch::load_unaligned(b.gRe + k);
            const Batch gi = Batch::load_unaligned(b.gIm + k);
            phase(hr * gi + hi * gr, hr * gr - hi * gi).store_unaligned(b.psi + k);
            w.store_unaligned(b.w + k);
        }
        const Batch twoPi(2.0 * pi), halfTurn(pi), minusHalfTurn(-pi), step(b.step), tau(b.tau);
        Batch delay(0.0);
        // The last padded bin is left out; its weight is 0.
        for (std::size_t k = 1; k + lanes <= b.padded; k += lanes) {
            Batch diff = Batch::load_unaligned(b.psi + k) - Batch::load_unaligned(b.psi + k - 1);
            diff = xsimd::select(diff > halfTurn, diff - twoPi,
                                 xsimd::select(diff <= minusHalfTurn, diff + twoPi, diff));
            const Batch gd = -diff / step - tau;
            delay += Batch::load_unaligned(b.w + k) * gd * gd;
        }
        return xsimd::hadd(magnitude) + 1000.0 * xsimd::hadd(delay);
    }
};

} // namespace FirDesignErrorKernel
} // namespace Ost
