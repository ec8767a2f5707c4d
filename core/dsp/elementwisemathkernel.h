#pragma once

// The whole-array functions for one instruction set; included by the translation unit built for it.

#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstddef>

namespace Ost {
namespace ElementwiseMathKernel {

template<class Arch> struct Loops
{
    using Batch = xsimd::batch<double, Arch>;
    static constexpr std::size_t lanes = Batch::size;

    // The last elements go through a padded batch, so that every element is computed the same way.
    template<class F> static void each(const double *x, std::size_t n, F &&f)
    {
        std::size_t i = 0;
        for (; i + lanes <= n; i += lanes)
            f(Batch::load_unaligned(x + i), i, lanes);
        if (i < n) {
            alignas(Batch) double tail[lanes] = {};
            for (std::size_t k = 0; k < n - i; ++k)
                tail[k] = x[i + k];
            f(Batch::load_aligned(tail), i, n - i);
        }
    }

    static void store(const Batch &b, double *out, std::size_t count)
    {
        if (count == lanes) {
            b.store_unaligned(out);
            return;
        }
        alignas(Batch) double tail[lanes];
        b.store_aligned(tail);
        for (std::size_t k = 0; k < count; ++k)
            out[k] = tail[k];
    }

    // Batches with an element beyond ±708 (where results leave the normal doubles), infinite or NaN go to the C
    // library: xsimd converts such arguments' multiples of ln 2 to integers they do not fit.
    static void exp(double *x, std::size_t n)
    {
        const Batch limit(708.0);
        each(x, n, [&](const Batch &b, std::size_t at, std::size_t count) {
            if (xsimd::all(xsimd::abs(b) <= limit)) {
                store(xsimd::exp(b), x + at, count);
                return;
            }
            for (std::size_t k = 0; k < count; ++k)
                x[at + k] = std::exp(x[at + k]);
        });
    }

    // Batches with an element beyond 2^18·π, infinite or NaN go to the C library: xsimd's reduction of such
    // arguments shifts negative integers.
    static void sinCos(const double *x, double *sines, double *cosines, std::size_t n)
    {
        const Batch limit = xsimd::constants::mediumpi<Batch>();
        each(x, n, [&](const Batch &b, std::size_t at, std::size_t count) {
            if (xsimd::all(xsimd::abs(b) <= limit)) {
                const auto sc = xsimd::sincos(b);
                store(sc.first, sines + at, count);
                store(sc.second, cosines + at, count);
                return;
            }
            for (std::size_t k = 0; k < count; ++k) {
                sines[at + k] = std::sin(x[at + k]);
                cosines[at + k] = std::cos(x[at + k]);
            }
        });
    }
};

} // namespace ElementwiseMathKernel
} // namespace Ost
