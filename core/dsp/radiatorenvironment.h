#pragma once

#include <cmath>

namespace Ost {

// The air shared by all radiators of one audio system: speed of sound and atmospheric absorption
// (ISO 9613-1 at the reference pressure). Setters run only while a system is built, before evaluation;
// evaluation reads it from many threads.
class RadiatorEnvironment
{
public:
    // Temperature in °C; humidity starts at 60 %, absorption switched off.
    explicit RadiatorEnvironment(double temperature);

    void setTemperature(double t); // °C
    void setHumidity(double h);    // relative humidity in percent

    double temperature() const { return m_temperature; }
    double humidity() const { return m_humidity; }
    double speedOfSound() const { return m_speedOfSound; } // m/s
    double oxygenRelaxation() const { return m_oxygenRelaxation; }     // Hz
    double nitrogenRelaxation() const { return m_nitrogenRelaxation; } // Hz

    // Attenuation in dB per metre at angular frequency omega (rad/s), whatever the switch.
    double attenuationDbPerMetre(double omega) const;
    // Amplitude factor of air absorption over distance metres; 1 when airAbsorption is clear.
    double absorption(double omega, double distance) const;
    // The amplitude factor of an attenuation in dB per metre over distance metres, as absorption forms it, and
    // the exponent it takes the exponential of.
    static double absorptionOver(double attenuationDbPerMetre, double distance)
    {
        return std::exp(absorptionExponent(attenuationDbPerMetre, distance));
    }
    static double absorptionExponent(double attenuationDbPerMetre, double distance)
    {
        return -attenuationDbPerMetre * distance * 0.1151292546497023;
    }

    // Written directly by the owner (the simulation's "air_absorption" setting).
    bool airAbsorption = false;

private:
    void updateDerived();

    double m_temperature;
    double m_humidity = 60.0;
    double m_speedOfSound = 0.0;
    double m_oxygenRelaxation = 0.0;
    double m_nitrogenRelaxation = 0.0;
    double m_classicalTerm = 0.0;
    double m_oxygenTerm = 0.0;
    double m_nitrogenTerm = 0.0;
    double m_temperaturePower = 0.0;
};

} // namespace Ost
