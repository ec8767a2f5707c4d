#pragma once

#include "core/dsp/radiatormeasurement.h"

namespace Ost {

// One plane of per-angle .spk files (axial symmetry): H = 0 … 180 degrees at one V; phi is ignored.
// Kept as two floats per bin: the magnitude and the phase unwrapped across H.
class RadiatorMeasurement2D : public RadiatorMeasurement
{
public:
    // Throws the reader's SpkReadError, or MeasurementInconsistency for a step outside 1 … 180, fewer than two
    // bins or unequal bin counts.
    RadiatorMeasurement2D(const SpkStreamGetter &getter, int vAngleDeg, int hStepDeg, float voltage);

    MeasurementSample sample(float omega, float theta, float phi) const override;

    float hStep() const { return m_hStep; }       // rad
    float freqStep() const { return m_freqStep; } // rad/s per bin
    // [H index][bin]
    const std::vector<std::vector<float>> &phases() const { return m_phases; }
    const std::vector<std::vector<float>> &magnitudes() const { return m_magnitudes; }

private:
    float m_hStep;
    float m_freqStep = -1.0f;
    std::vector<std::vector<float>> m_phases;
    std::vector<std::vector<float>> m_magnitudes;
};

} // namespace Ost
