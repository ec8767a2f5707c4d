#include "core/dsp/measuredradiator.h"

#include <cmath>

namespace Ost {

namespace {

struct Geometry
{
    double r, theta, phi;
};

Geometry geometryOf(const Point &p)
{
    const double rho2 = p.y * p.y + p.z * p.z;
    return {std::sqrt(p.x * p.x + rho2), std::atan2(std::sqrt(rho2), p.x), std::atan2(p.z, p.y)};
}

} // namespace

MeasuredRadiator::MeasuredRadiator(std::shared_ptr<const RadiatorMeasurement> measurement)
    : m_measurement(std::move(measurement))
{
}

std::unique_ptr<Radiator> MeasuredRadiator::clone() const
{
    return std::unique_ptr<Radiator>(new MeasuredRadiator(*this));
}

CxDoubleVector MeasuredRadiator::localResponse(const std::vector<double> &frequencies, const Point &local) const
{
    CxDoubleVector p(frequencies.size());
    const Geometry g = geometryOf(local);
    if (g.r < 0.001 || !m_measurement)
        return p;
    const RadiatorEnvironment &env = *environment();
    const double c = env.speedOfSound();
    const float theta = static_cast<float>(g.theta), phi = static_cast<float>(g.phi);
    for (std::size_t j = 0; j < frequencies.size(); ++j) {
        const double omega = frequencies[j];
        const double a = env.absorption(omega, g.r);
        const MeasurementSample s = m_measurement->sample(static_cast<float>(omega), theta, phi);
        const double alpha = s.phase - omega * g.r / c;
        p[j] = (s.magnitude * a / g.r) * std::complex<double>(std::cos(alpha), std::sin(alpha));
    }
    return p;
}

CxDoubleVector MeasuredRadiator::localResponse(const LogBandAxis &axis, const Point &local) const
{
    CxDoubleVector p(axis.edges.size());
    const Geometry g = geometryOf(local);
    if (g.r < 0.001 || !m_measurement)
        return p;
    const RadiatorEnvironment &env = *environment();
    const double c = env.speedOfSound();
    const MeasurementSamples s =
        m_measurement->samples(axis, static_cast<float>(g.theta), static_cast<float>(g.phi));
    const std::size_t n = std::min({p.size(), s.magnitudes.size(), s.phases.size()});
    for (std::size_t j = 0; j < n; ++j) {
        const double omega = axis.edges[j];
        const double a = env.absorption(omega, g.r);
        const double alpha = s.phases[j] - omega * g.r / c;
        p[j] = (s.magnitudes[j] * a / g.r) * std::complex<double>(std::cos(alpha), std::sin(alpha));
    }
    return p;
}

} // namespace Ost
