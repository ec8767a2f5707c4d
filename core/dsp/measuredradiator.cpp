/*
 * Computes the complex pressure at a local point as measured magnitude times air absorption over
 * r, with the measured phase less the travel phase ω·r/c. For a frequency list, prepare() does the
 * work that depends on frequency alone, and the prepared object is then evaluated point by point.
 * A band axis is evaluated directly, without preparation. Both paths give zeros without a
 * measurement or closer than 0.001 to the origin.
 */
#include "core/dsp/measuredradiator.h"

#include "core/dsp/elementwisemath.h"

#include <algorithm>
#include <cmath>

namespace Ost {

namespace {

struct Geometry
{
    double r, theta, phi;
};

// theta is the angle from the x axis, 0 to π, and phi the angle around it, from y towards z. The
// point (0, 0, 2) gives r = 2, theta = π/2 and phi = π/2. On the x axis atan2 still returns a
// defined phi, not NaN.
Geometry geometryOf(const Point &p)
{
    const double rho2 = p.y * p.y + p.z * p.z;
    return {std::sqrt(p.x * p.x + rho2), std::atan2(std::sqrt(rho2), p.x), std::atan2(p.z, p.y)};
}

// The radiator on one list: the measurement's look-ups and the attenuations per frequency kept.
class MeasuredPreparedRadiator : public PreparedRadiator
{
public:
    // Copies the speed of sound and the attenuations out of the environment, so later changes to
    // it don't reach this object. Without a measurement it returns before the environment is
    // dereferenced; with one, the environment must be set.
    MeasuredPreparedRadiator(const MeasuredRadiator &radiator, const std::vector<double> &frequencies)
        : m_frequencies(frequencies)
    {
        if (!radiator.measurement())
            return;
        m_measurement = radiator.measurement()->prepare(frequencies);
        const RadiatorEnvironment &env = *radiator.environment();
        m_speedOfSound = env.speedOfSound();
        if (env.airAbsorption) {
            m_attenuations.resize(frequencies.size());
            for (std::size_t j = 0; j < frequencies.size(); ++j)
                m_attenuations[j] = env.attenuationDbPerMetre(frequencies[j]);
        }
    }

    // out must have room for one value per prepared frequency; each of them is written, even when
    // nothing radiates.
    void localResponse(const Point &local, std::complex<double> *out) const override
    {
        const std::size_t n = m_frequencies.size();
        const Geometry g = geometryOf(local);
        // The 1/r spreading has no finite value at the origin, so points this near are silent.
        if (g.r < 0.001 || !m_measurement) {
            std::fill(out, out + n, std::complex<double>());
            return;
        }
        const float theta = static_cast<float>(g.theta), phi = static_cast<float>(g.phi);
        const double c = m_speedOfSound;
        const bool absorbs = !m_attenuations.empty();
        // In runs that stay in the first level cache: the sines, cosines and exponentials of a run at once.
        constexpr std::size_t kRun = 256;
        float magnitudes[kRun], phases[kRun];
        double alphas[kRun], factors[kRun], sines[kRun], cosines[kRun];
        // 600 frequencies take runs of 256, 256 and 88; first keeps the measurement, frequencies,
        // attenuations and output aligned.
        for (std::size_t first = 0; first < n; first += kRun) {
            const std::size_t count = std::min(kRun, n - first);
            m_measurement->samples(theta, phi, first, count, magnitudes, phases);
            // At 1000 Hz, r = 0.343 and c = 343, the delay takes off 2π, one full turn.
            for (std::size_t k = 0; k < count; ++k)
                alphas[k] = phases[k] - m_frequencies[first + k] * g.r / c;
            sinCos(alphas, sines, cosines, count);
            if (absorbs) {
                // factors holds exponents until expInPlace turns them into amplitude factors.
                for (std::size_t k = 0; k < count; ++k)
                    factors[k] = RadiatorEnvironment::absorptionExponent(m_attenuations[first + k], g.r);
                expInPlace(factors, count);
            } else {
                std::fill(factors, factors + count, 1.0);
            }
            for (std::size_t k = 0; k < count; ++k)
                out[first + k] = (magnitudes[k] * factors[k] / g.r) * std::complex<double>(cosines[k], sines[k]);
        }
    }

private:
    // In rad/s, as the delay phase requires; a copy, so the caller's list need not outlive this
    // object.
    const std::vector<double> m_frequencies;
    std::unique_ptr<PreparedMeasurement> m_measurement; // none: nothing radiates
    double m_speedOfSound = 0.0;
    std::vector<double> m_attenuations; // dB per metre; empty without absorption
};

} // namespace

MeasuredRadiator::MeasuredRadiator(std::shared_ptr<const RadiatorMeasurement> measurement)
    : m_measurement(std::move(measurement))
{
}

std::unique_ptr<Radiator> MeasuredRadiator::clone() const
{
    // The copy constructor is protected, so make_unique can't reach it. The clone shares the
    // measurement and does not duplicate it.
    return std::unique_ptr<Radiator>(new MeasuredRadiator(*this));
}

CxDoubleVector MeasuredRadiator::localResponse(const std::vector<double> &frequencies, const Point &local) const
{
    CxDoubleVector p(frequencies.size());
    // Prepares anew on each call; for many points on one list, call prepare() once and keep the
    // result.
    prepare(frequencies)->localResponse(local, p.data());
    return p;
}

std::unique_ptr<PreparedRadiator> MeasuredRadiator::prepare(const std::vector<double> &frequencies) const
{
    return std::make_unique<MeasuredPreparedRadiator>(*this, frequencies);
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
    // Edges for which the measurement returns no sample keep their initial zero.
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
