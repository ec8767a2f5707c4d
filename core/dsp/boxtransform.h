#pragma once

#include <armadillo>

namespace Ost {

// Maps a box [lower, upper] of parameters onto unbounded space and back, so that an unconstrained search stays
// inside the box: z = ln(x − l + ε) − ln(u − x + ε) per coordinate, with the margin ε keeping both logarithms
// finite at the edges. Plain value, read-only after construction.
class BoxTransform
{
public:
    static constexpr double margin = 2.220446049250313e-16;

    // Throws std::invalid_argument for bounds of different lengths, non-finite bounds or lower > upper.
    BoxTransform(arma::vec lower, arma::vec upper);

    // x must lie within the box; a coordinate outside it gives NaN.
    arma::vec toUnbounded(const arma::vec &x) const;
    // The exact inverse of toUnbounded, clamped into the box; ±∞ go to the bounds, NaN to the middle.
    arma::vec toBounded(const arma::vec &z) const;
    // Coordinate i of toBounded (i < size()).
    double toBounded(arma::uword i, double z) const;

    const arma::vec &lower() const { return m_lower; }
    const arma::vec &upper() const { return m_upper; }
    arma::uword size() const { return m_lower.n_elem; }

private:
    arma::vec m_lower;
    arma::vec m_upper;
};

} // namespace Ost
