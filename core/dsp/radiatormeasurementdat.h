#pragma once

#include "core/dsp/radiatormeasurement.h"

#include <armadillo>

namespace Ost {

// A sphere stored in one headerless ".dat" file of little-endian float32: all magnitudes (frequency innermost,
// then H, then V), then all phases in the same order, on a logarithmic band axis. V over [VMin, VMax] degrees as
// for the balloon; in the full range the 360° slice is not stored but repeats slice 0.
template <int VMin, int VMax> class RadiatorMeasurementDat : public RadiatorMeasurement
{
public:
    // Takes the stream and releases it when construction ends. delayOffset (s) adds delayOffset·ω to every phase.
    // Throws MeasurementInconsistency for a bad step, an axis of fewer than two edges, or a short or unreadable
    // stream ("Could not read dat file").
    RadiatorMeasurementDat(std::unique_ptr<std::istream> stream, int vStepDeg, int hStepDeg, float voltage,
                           LogBandAxis axis, double delayOffset);

    // Angles a file holds for a step: H 0 … 180, V from VMin up to VMax in steps, where a slice at 360° is not
    // stored (it repeats 0°). Both throw MeasurementInconsistency for a step out of range.
    static int hAngleCount(int hStepDeg);
    static int vAngleCount(int vStepDeg);

    MeasurementSample sample(float omega, float theta, float phi) const override;
    // Takes whole row ranges when the axis is a contiguous part of the file's axis.
    MeasurementSamples samples(const LogBandAxis &axis, float theta, float phi) const override;
    // Finds each frequency's place on the band axis once.
    std::unique_ptr<PreparedMeasurement> prepare(const std::vector<double> &omegas) const override;

    float hStep() const { return m_hStep; }
    float vStep() const { return m_vStep; }
    const LogBandAxis &axis() const { return m_axis; }
    // rows: band edges, columns: H angles, slices: V angles.
    const arma::fcube &phases() const { return m_phases; }
    const arma::fcube &magnitudes() const { return m_magnitudes; }

private:
    float m_hStep;
    float m_vStep;
    LogBandAxis m_axis;
    arma::fcube m_phases;
    arma::fcube m_magnitudes;
};

extern template class RadiatorMeasurementDat<0, 90>;
extern template class RadiatorMeasurementDat<-90, 90>;
extern template class RadiatorMeasurementDat<0, 360>;

} // namespace Ost
