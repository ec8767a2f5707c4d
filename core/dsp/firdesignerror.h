#pragma once

#include <cstddef>

namespace Ost {

// The bins of the FIR design error, as split arrays of `padded` values: a multiple of firDesignErrorLanes,
// with at least firDesignErrorLanes bins of weight 0 (gainOverF 0, H and G 1) past the grid. psi and w are
// written.
struct FirDesignErrorBins
{
    std::size_t padded = 0;
    double step = 0.0; // rad/s per bin
    double tau = 0.0;  // wanted group delay, s
    const double *a = nullptr, *dbA = nullptr, *gainOverF = nullptr, *gRe = nullptr, *gIm = nullptr;
    const double *hRe = nullptr, *hIm = nullptr;
    double *psi = nullptr, *w = nullptr;
};

// Σ w·(dB A − dB |H|)² + 1000·Σ w·(−Δψ/step − tau)², w = gainOverF·max(A, |H|), ψ the phase of H·G and Δψ
// wrapped into (−π, π]; NaN in H gives NaN. Uses AVX2 and FMA where the processor has them; the last bits of
// the answer depend on that.
double firDesignErrorSquared(const FirDesignErrorBins &bins);

// A multiple of every batch width that firDesignErrorSquared uses.
constexpr std::size_t firDesignErrorLanes = 4;

} // namespace Ost
