/*
 * Converts parameter vectors between a box and unbounded space, coordinate by coordinate, with a
 * logarithmic map and its logistic inverse. The constructor checks the bounds once, so the
 * conversions only check vector lengths.
 */
#include "core/dsp/boxtransform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ost {

BoxTransform::BoxTransform(arma::vec lower, arma::vec upper) : m_lower(std::move(lower)), m_upper(std::move(upper))
{
    if (m_lower.n_elem != m_upper.n_elem)
        throw std::invalid_argument("BoxTransform: bounds of different lengths");
    for (arma::uword i = 0; i < m_lower.n_elem; ++i) {
        // Equal bounds are allowed: they pin the coordinate, which maps to 0 and always comes back
        // as that one value.
        if (!std::isfinite(m_lower(i)) || !std::isfinite(m_upper(i)) || m_lower(i) > m_upper(i))
            throw std::invalid_argument("BoxTransform: bounds must be finite with lower <= upper");
    }
}

arma::vec BoxTransform::toUnbounded(const arma::vec &x) const
{
    if (x.n_elem != size())
        throw std::invalid_argument("BoxTransform: vector of the wrong length");
    arma::vec z(size());
    // In a box from 0 to 1, x = 0 gives about -36 instead of minus infinity.
    for (arma::uword i = 0; i < size(); ++i)
        z(i) = std::log(x(i) - m_lower(i) + margin) - std::log(m_upper(i) - x(i) + margin);
    return z;
}

arma::vec BoxTransform::toBounded(const arma::vec &z) const
{
    if (z.n_elem != size())
        throw std::invalid_argument("BoxTransform: vector of the wrong length");
    arma::vec x(size());
    for (arma::uword i = 0; i < size(); ++i)
        x(i) = toBounded(i, z(i));
    return x;
}

double BoxTransform::toBounded(arma::uword i, double z) const
{
    const double l = m_lower(i) - margin;
    const double u = m_upper(i) + margin;
    double v;
    if (std::isnan(z)) {
        v = 0.5 * (m_lower(i) + m_upper(i));
    } else if (z >= 0.0) { // written with e^−|z| so that large |z| cannot overflow
        // Here t lies between 0 and 1: z = 0 gives t = 1 and the middle of the box, a large z
        // gives t near 0 and v near u.
        const double t = std::exp(-z);
        v = (u + l * t) / (1.0 + t);
    } else {
        const double t = std::exp(z);
        v = (l + u * t) / (1.0 + t);
    }
    // Needed because l and u lie a margin outside the box, so v can slightly pass a bound.
    return std::clamp(v, m_lower(i), m_upper(i));
}

} // namespace Ost
