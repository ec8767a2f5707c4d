#pragma once

#include "core/dsp/radiatormeasurement.h"

namespace Ost {

// A sphere of per-angle .spk files, V over [VMin, VMax] degrees ((0, 90) "quarter", (−90, 90) "right-half",
// (0, 360) "full"), H over 0 … 180. Every bin of every file is kept as two floats (magnitude, phase unwrapped
// across H); a full sphere at 5° keeps 73 × 37 rows.
template <int VMin, int VMax> class RadiatorMeasurementBalloon : public RadiatorMeasurement
{
public:
    // Throws the reader's SpkReadError, or MeasurementInconsistency for steps outside 1 … 180 (H) and
    // 1 … VMax − VMin (V), fewer than two bins or unequal bin counts.
    RadiatorMeasurementBalloon(const SpkStreamGetter &getter, int vStepDeg, int hStepDeg, float voltage);

    MeasurementSample sample(float omega, float theta, float phi) const override;

    float hStep() const { return m_hStep; }
    float vStep() const { return m_vStep; }
    float freqStep() const { return m_freqStep; }
    std::size_t vCount() const { return m_vCount; }
    std::size_t hCount() const { return m_hCount; }
    std::size_t binCount() const { return m_binCount; }
    // Rows of (V index, H index).
    const std::vector<float> &phaseRow(std::size_t v, std::size_t h) const { return m_phases[v * m_hCount + h]; }
    const std::vector<float> &magnitudeRow(std::size_t v, std::size_t h) const
    {
        return m_magnitudes[v * m_hCount + h];
    }

private:
    float m_hStep;
    float m_vStep;
    float m_freqStep = -1.0f;
    std::size_t m_vCount = 0;
    std::size_t m_hCount = 0;
    std::size_t m_binCount = 0;
    // Row v·hCount + h holds the bins of angle (V index v, H index h).
    std::vector<std::vector<float>> m_phases;
    std::vector<std::vector<float>> m_magnitudes;
};

extern template class RadiatorMeasurementBalloon<0, 90>;
extern template class RadiatorMeasurementBalloon<-90, 90>;
extern template class RadiatorMeasurementBalloon<0, 360>;

} // namespace Ost
