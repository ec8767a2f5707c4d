#pragma once

// The EQ fit's power and error loops for one instruction set; included by the translation unit built for it.

#include "core/dsp/eqfitpower.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace Ost {
namespace EqFitPowerKernel {

// Sections whose |N|² and |D|² are multiplied before one division. On the fitting points each factor of a
// design within the fit's ranges stays far inside 2^±200, so the products of four stay in the double range.
constexpr std::size_t kGroup = 4;

// The same arithmetic on a batch or on one double.
template<class T>
inline __attribute__((always_inline)) T quadratic(const T &phi, double constant, double linear, double square)
{
    return constant + phi * (square * phi - linear);
}

template<class T>
inline __attribute__((always_inline)) T multiplied(const T &phi, T power, const EqFitSection *s,
                                                   std::size_t n)
{
    for (std::size_t g = 0; g < n; g += kGroup) {
        const std::size_t end = std::min(n, g + kGroup);
        T num = quadratic(phi, s[g].numConstant, s[g].numLinear, s[g].numSquare);
        T den = quadratic(phi, s[g].denConstant, s[g].denLinear, s[g].denSquare);
        for (std::size_t i = g + 1; i < end; ++i) {
            num = num * quadratic(phi, s[i].numConstant, s[i].numLinear, s[i].numSquare);
            den = den * quadratic(phi, s[i].denConstant, s[i].denLinear, s[i].denSquare);
        }
        power = power * (num / den);
    }
    return power;
}

template<class Arch> struct Loops
{
    using Batch = xsimd::batch<double, Arch>;

    static double error(const EqFitPoints &p, const double *base, const EqFitSection *s, std::size_t n)
    {
        constexpr std::size_t lanes = Batch::size;
        const Batch floor(1e-8), ten(10.0);
        Batch sum(0.0);
        std::size_t k = 0;
        for (; k + lanes <= p.count; k += lanes) {
            const Batch phi = Batch::load_unaligned(p.phi + k);
            const Batch power = multiplied(phi, base ? Batch::load_unaligned(base + k) : Batch(1.0), s, n);
            // The select keeps NaN, as std::max(NaN, floor) does.
            const Batch d = ten * xsimd::log10(xsimd::select(power < floor, floor, power)) -
                            Batch::load_unaligned(p.targetDb + k);
            sum += Batch::load_unaligned(p.weights + k) * d * d;
        }
        double total = xsimd::hadd(sum);
        for (; k < p.count; ++k) {
            const double power = multiplied(p.phi[k], base ? base[k] : 1.0, s, n);
            const double d = 10.0 * std::log10(std::max(power, 1e-8)) - p.targetDb[k];
            total += p.weights[k] * d * d;
        }
        return total;
    }

    static void multiply(const EqFitPoints &p, const EqFitSection *s, std::size_t n, double *power)
    {
        constexpr std::size_t lanes = Batch::size;
        std::size_t k = 0;
        for (; k + lanes <= p.count; k += lanes)
            multiplied(Batch::load_unaligned(p.phi + k), Batch::load_unaligned(power + k), s, n)
                .store_unaligned(power + k);
        for (; k < p.count; ++k)
            power[k] = multiplied(p.phi[k], power[k], s, n);
    }
};

} // namespace EqFitPowerKernel
} // namespace Ost
