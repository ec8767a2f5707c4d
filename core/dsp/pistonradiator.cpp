#include "core/dsp/pistonradiator.h"

#include <boost/math/special_functions/bessel.hpp>

#include <cmath>
#include <iostream>
#include <sstream>

namespace Ost {

PistonRadiator::PistonRadiator(double radius) : m_radius(radius) {}

std::unique_ptr<Radiator> PistonRadiator::clone() const
{
    return std::unique_ptr<Radiator>(new PistonRadiator(*this));
}

void PistonRadiator::setSharedParameters(FilterPtr frequencyResponse)
{
    m_frequencyResponse = std::move(frequencyResponse);
    m_weights.clear();
    m_responseStep = 0.0;
    if (!m_frequencyResponse)
        return;
    m_responseStep = m_frequencyResponse->grid().step;
    const CxFloatVector r = m_frequencyResponse->responseOnGrid();
    m_weights.resize(r.size());
    const Point onAxis{1.0, 0.0, 0.0};
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double p = std::abs(pressure(static_cast<double>(i) * m_responseStep, onAxis));
        const double w = std::abs(std::complex<double>(r[i])) / p;
        // Caps the infinite or undefined ratio at omega = 0 too.
        m_weights[i] = w < double(maxWeight) ? static_cast<float>(w) : maxWeight;
    }
}

namespace {

// J1 in double: the default policy would promote to long double, ten times the cost for digits the model
// does not need.
using PistonBesselPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// What the pressure needs of a local point, whatever the frequency.
struct PistonPointGeometry
{
    explicit PistonPointGeometry(const Point &l)
    {
        const double rho2 = l.y * l.y + l.z * l.z;
        r = std::sqrt(l.x * l.x + rho2);
        sinTheta = std::abs(r) > 1e-7 ? std::sqrt(rho2) / r : 0.0;
    }

    double r;
    double sinTheta;
};

std::complex<double> pistonPressure(double omega, const PistonPointGeometry &g, double radius,
                                    const RadiatorEnvironment &env)
{
    const double k = omega / env.speedOfSound();
    const double a = env.absorption(omega, g.r);
    const double u = k * radius * g.sinTheta;
    const double d = u <= 0.0 ? 1.0 : 2.0 * boost::math::cyl_bessel_j(1, u, PistonBesselPolicy()) / u;
    const double m = a * 0.05 * radius * radius * (-omega / 2.0) * d;
    const double phi = 1.5707963267948966 - k * g.r;
    double s;
    double c;
    // glibc's sincos gives sin's and cos's bits at once.
    ::sincos(phi, &s, &c);
    return (m / g.r) * std::complex<double>(c, s);
}

} // namespace

std::complex<double> PistonRadiator::pressure(double omega, const Point &l) const
{
    return pistonPressure(omega, PistonPointGeometry(l), m_radius, *environment());
}

std::complex<double> PistonRadiator::weightedPressure(double omega, const Point &local) const
{
    return weighted(omega, pressure(omega, local));
}

std::complex<double> PistonRadiator::weighted(double omega, std::complex<double> p) const
{
    if (m_weights.empty())
        return p;
    const double x = omega / m_responseStep;
    // Decided in double before any conversion: NaN and infinities count as out of range.
    if (!(x > -1.0) || !(x < static_cast<double>(m_weights.size()))) {
        std::ostringstream line;
        line << "WARNING: Value out of recorded frequency range (w=" << omega << ") requested! Returning 0.\n";
        std::cerr << line.str() << std::flush;
        return {0.0, 0.0};
    }
    const std::size_t d = static_cast<std::size_t>(std::trunc(x));
    const float t = static_cast<float>(x - std::trunc(x));
    const float g = m_weights[d];
    const float h = d + 1 < m_weights.size() ? m_weights[d + 1] : g;
    const float w = (1.0f - t) * g + t * h;
    return p * static_cast<double>(w);
}

CxDoubleVector PistonRadiator::localResponse(const std::vector<double> &frequencies, const Point &local) const
{
    // The point's distance and angle are formed once for all frequencies.
    const PistonPointGeometry geometry(local);
    const RadiatorEnvironment &env = *environment();
    CxDoubleVector result;
    result.reserve(frequencies.size());
    for (double omega : frequencies)
        result.push_back(weighted(omega, pistonPressure(omega, geometry, m_radius, env)));
    return result;
}

} // namespace Ost
