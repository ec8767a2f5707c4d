/*
 * Adds up the weighted squared error of one block of bins, a batch of lanes at a time. The work
 * takes two passes: the first sums the level error and leaves phases and weights in the caller's
 * scratch arrays, the second reads them back for the group-delay error. They are split because a
 * bin's delay needs the phase of the bin before it, which may lie in another batch or block.
 */
#pragma once

// The design error's loops for one instruction set; included by the translation unit built for it.

#include "core/dsp/firdesignerror.h"

#include <xsimd/xsimd.hpp>

#include <cstddef>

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
        // copysign makes −0.0 count as negative, which x < 0 would miss: x = −0.0 with y = +0.0
        // gives π.
        const Batch axis = xsimd::select(xsimd::copysign(Batch(1.0), x) < zero, Batch(pi), zero);
        return xsimd::select((x == zero) & (y == zero), xsimd::copysign(axis, y), xsimd::atan2(y, x));
    }

    static Batch phaseAt(const FirDesignErrorBlock &b, std::ptrdiff_t k)
    {
        const Batch hr = Batch::load_unaligned(b.hRe + k);
        const Batch hi = Batch::load_unaligned(b.hIm + k);
        const Batch gr = Batch::load_unaligned(b.gRe + k);
        const Batch gi = Batch::load_unaligned(b.gIm + k);
        return phase(hr * gi + hi * gr, hr * gr - hi * gi);
    }

    // The selects keep NaN where std::max and the comparisons of the scalar form keep it.
    static double run(const FirDesignErrorBlock &b)
    {
        // lanes must divide both before and count, as the loops have no scalar tail.
        constexpr std::ptrdiff_t lanes = Batch::size;
        constexpr std::ptrdiff_t before = firDesignErrorLanes;
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(b.count);
        double *psi = b.psi + before; // psi[−before … count − 1]
        if (b.first) {
            // Bin 0's masked lane still loads psi[−1], so it needs a value.
            for (std::ptrdiff_t k = -before; k < 0; ++k)
                psi[k] = 0.0;
        } else {
            for (std::ptrdiff_t k = -before; k < 0; k += lanes)
                phaseAt(b, k).store_unaligned(psi + k);
        }
        const Batch floor(1e-4), twenty(20.0);
        Batch magnitude(0.0);
        for (std::ptrdiff_t k = 0; k < count; k += lanes) {
            const Batch hr = Batch::load_unaligned(b.hRe + k);
            const Batch hi = Batch::load_unaligned(b.hIm + k);
            const Batch hk = xsimd::sqrt(hr * hr + hi * hi);
            const Batch a = Batch::load_unaligned(b.a + k);
            const Batch w = Batch::load_unaligned(b.gainOverF + k) * xsimd::select(a < hk, hk, a);
            // The floor of 1e-4 holds |H| at −80 dB, so a zero bin gives a finite error instead of
            // log10(0).
            const Batch d = Batch::load_unaligned(b.dbA + k) -
                            twenty * xsimd::log10(xsimd::select(hk < floor, floor, hk));
            magnitude += w * d * d;
            phaseAt(b, k).store_unaligned(psi + k);
            w.store_unaligned(b.w + k);
        }
        const Batch twoPi(2.0 * pi), halfTurn(pi), minusHalfTurn(-pi), step(b.step), tau(b.tau);
        Batch delay(0.0);
        std::ptrdiff_t k = 0;
        if (b.first && count > 0) {
            // Bin 0 has no bin before it: its lane is left out.
            alignas(64) static constexpr double index[8] = {0, 1, 2, 3, 4, 5, 6, 7};
            const Batch none = Batch::load_unaligned(index);
            delay += xsimd::select(none == Batch(0.0), Batch(0.0),
                                   delayTerm(b, psi, 0, twoPi, halfTurn, minusHalfTurn, step, tau));
            k = lanes;
        }
        for (; k < count; k += lanes)
            delay += delayTerm(b, psi, k, twoPi, halfTurn, minusHalfTurn, step, tau);
        // Delay errors are in seconds: 1 ms off adds 1000·(0.001)² = 0.001 times w, as much as a
        // level error of about 0.03 dB.
        return xsimd::hadd(magnitude) + 1000.0 * xsimd::hadd(delay);
    }

    static Batch delayTerm(const FirDesignErrorBlock &b, const double *psi, std::ptrdiff_t k,
                           const Batch &twoPi, const Batch &halfTurn, const Batch &minusHalfTurn,
                           const Batch &step, const Batch &tau)
    {
        // The second load is shifted back one bin, so each lane gets its own phase minus its
        // predecessor's.
        Batch diff = Batch::load_unaligned(psi + k) - Batch::load_unaligned(psi + k - 1);
        // A step from 3.0 to −3.0 rad gives −6.0, which wraps to about 0.28.
        diff = xsimd::select(diff > halfTurn, diff - twoPi,
                             xsimd::select(diff <= minusHalfTurn, diff + twoPi, diff));
        const Batch gd = -diff / step - tau;
        return Batch::load_unaligned(b.w + k) * gd * gd;
    }
};

} // namespace FirDesignErrorKernel
} // namespace Ost
