/*
 * Keeps temperature and humidity as the inputs and turns them into coefficients that do not depend
 * on frequency. Both setters end in updateDerived, so they may be called in either order, and
 * attenuationDbPerMetre then needs only plain arithmetic per frequency. The airAbsorption switch
 * acts in absorption alone.
 */
#include "core/dsp/radiatorenvironment.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace Ost {

namespace {
using boost::math::double_constants::two_pi;
} // namespace

RadiatorEnvironment::RadiatorEnvironment(double temperature) : m_temperature(temperature)
{
    // Derived values are computed here too, so absorption never reads them uninitialised.
    setTemperature(temperature);
}

void RadiatorEnvironment::setTemperature(double t)
{
    m_temperature = t;
    // About 343.2 m/s at 20 °C; humidity does not enter, which is why setHumidity leaves the speed
    // alone.
    m_speedOfSound = 331.3 * std::sqrt(1.0 + t / 273.15);
    updateDerived();
}

void RadiatorEnvironment::setHumidity(double h)
{
    m_humidity = h;
    updateDerived();
}

void RadiatorEnvironment::updateDerived()
{
    const double T = m_temperature;
    // Molar concentration of water vapour in percent; saturation pressure from a Magnus-type formula in kPa.
    const double h = m_humidity * 0.61078 * std::exp(17.27 * T / (T + 237.3)) / 101.325;
    const double Tk = T + 273.15;
    // Temperature relative to 20 °C: there tau is 1 and its powers drop out. With 60 % humidity h
    // is then about 1.38 and the oxygen relaxation about 44 kHz.
    const double tau = Tk / 293.15;
    m_oxygenRelaxation = 24.0 + 40400.0 * h * (h + 0.02) / (h + 0.391);
    m_nitrogenRelaxation = (9.0 + 280.0 * h * std::exp(-4.17 * (std::pow(tau, -1.0 / 3.0) - 1.0))) / std::sqrt(tau);
    m_classicalTerm = 1.84e-11 * std::sqrt(tau);
    m_oxygenTerm = 0.01275 * std::exp(-2239.1 / Tk);
    m_nitrogenTerm = 0.1068 * std::exp(-3352.0 / Tk);
    m_temperaturePower = tau * tau * std::sqrt(tau);
}

double RadiatorEnvironment::attenuationDbPerMetre(double omega) const
{
    const double f = omega / two_pi;
    const double F = f * f;
    return 8.686 * F
        * (m_classicalTerm
           + (m_oxygenTerm / (m_oxygenRelaxation + F / m_oxygenRelaxation)
              + m_nitrogenTerm / (m_nitrogenRelaxation + F / m_nitrogenRelaxation))
               / m_temperaturePower);
}

double RadiatorEnvironment::absorption(double omega, double distance) const
{
    if (!airAbsorption)
        return 1.0;
    // For example, 0.1 dB per metre over 60 m is 6 dB, an amplitude factor of about 0.501.
    return absorptionOver(attenuationDbPerMetre(omega), distance);
}

} // namespace Ost
