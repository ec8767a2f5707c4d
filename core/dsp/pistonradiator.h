#pragma once

#include "core/dsp/radiator.h"

namespace Ost {

// A rigid circular piston of radius a (m): far-field directivity 2·J1(u)/u, optionally shaped on axis to a
// measured response through one magnitude weight per bin of that response.
class PistonRadiator : public Radiator
{
public:
    explicit PistonRadiator(double radius);

    std::unique_ptr<Radiator> clone() const override;
    using Radiator::localResponse;
    CxDoubleVector localResponse(const std::vector<double> &frequencies, const Point &local) const override;

    // Shapes the piston to the on-axis response (at 1 m) of frequencyResponse, with the environment held now.
    // An empty pointer removes the shaping.
    void setSharedParameters(FilterPtr frequencyResponse);

    // The bare piston model at omega (rad/s) and a local point.
    std::complex<double> pressure(double omega, const Point &local) const;
    // pressure times the weight interpolated at omega; 0 with a warning on stderr outside the recorded range.
    std::complex<double> weightedPressure(double omega, const Point &local) const;

    double radius() const { return m_radius; }
    double responseStep() const { return m_responseStep; }
    const FilterPtr &frequencyResponse() const { return m_frequencyResponse; }
    const std::vector<float> &weights() const { return m_weights; }

    static constexpr float maxWeight = 1000000.0f;

protected:
    PistonRadiator(const PistonRadiator &) = default;

private:
    // p times the weight at omega, as weightedPressure forms it.
    std::complex<double> weighted(double omega, std::complex<double> p) const;

    double m_radius;
    double m_responseStep = 0.0;
    FilterPtr m_frequencyResponse;
    std::vector<float> m_weights;
};

} // namespace Ost
