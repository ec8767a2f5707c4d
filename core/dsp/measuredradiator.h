#pragma once

#include "core/dsp/radiator.h"
#include "core/dsp/radiatormeasurement.h"

namespace Ost {

// A radiator backed by a directivity measurement: the measured magnitude and phase in the direction of the
// point, spread as 1/r with the propagation delay r/c and the air's absorption.
class MeasuredRadiator : public Radiator
{
public:
    // An empty measurement radiates nothing (zeros), as in builds that load no measurement data.
    explicit MeasuredRadiator(std::shared_ptr<const RadiatorMeasurement> measurement);

    std::unique_ptr<Radiator> clone() const override;
    CxDoubleVector localResponse(const std::vector<double> &frequencies, const Point &local) const override;
    CxDoubleVector localResponse(const LogBandAxis &axis, const Point &local) const override;
    // Looks each frequency up in the measurement once and keeps the air's attenuation per frequency.
    std::unique_ptr<PreparedRadiator> prepare(const std::vector<double> &frequencies) const override;

    const std::shared_ptr<const RadiatorMeasurement> &measurement() const { return m_measurement; }

protected:
    MeasuredRadiator(const MeasuredRadiator &) = default;

private:
    std::shared_ptr<const RadiatorMeasurement> m_measurement;
};

} // namespace Ost
