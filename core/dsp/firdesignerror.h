#pragma once

#include <cstddef>

namespace Ost {

// A multiple of every batch width that firDesignErrorSquared uses.
constexpr std::size_t firDesignErrorLanes = 4;

// One block of the FIR design error's bins, as split arrays that start at the block's first bin: count bins,
// a multiple of firDesignErrorLanes. Unless the block is the first of the grid, hRe, hIm, gRe and gIm also
// hold the firDesignErrorLanes bins before it (indices −firDesignErrorLanes … −1), since the phase of the bin
// before the block enters its first delay term. Bins past the grid have gainOverF 0, H and G 1. psi and w are
// scratch of firDesignErrorLanes + count values.
struct FirDesignErrorBlock
{
    std::size_t count = 0;
    bool first = true; // starts at bin 0, which has no delay term
    double step = 0.0; // rad/s per bin
    double tau = 0.0;  // wanted group delay, s
    const double *a = nullptr, *dbA = nullptr, *gainOverF = nullptr, *gRe = nullptr, *gIm = nullptr;
    const double *hRe = nullptr, *hIm = nullptr;
    double *psi = nullptr, *w = nullptr;
};

// Σ w·(dB A − dB |H|)² + 1000·Σ w·(−Δψ/step − tau)² over the block's bins, w = gainOverF·max(A, |H|), ψ the
// phase of H·G and Δψ wrapped into (−π, π]; NaN in H gives NaN. Uses AVX2 and FMA where the processor has
// them; the last bits of the answer depend on that.
double firDesignErrorSquared(const FirDesignErrorBlock &block);

} // namespace Ost
