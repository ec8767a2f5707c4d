/*
 * Samples a measurement taken at a single vertical angle, so phi is ignored and the response is
 * treated as symmetric about the axis. The constructor loads one row per horizontal angle; sample
 * interpolates between the two rows around theta.
 */
#include "core/dsp/radiatormeasurement2d.h"

namespace Ost {

using namespace MeasurementDetail;

RadiatorMeasurement2D::RadiatorMeasurement2D(const SpkStreamGetter &getter, int vAngleDeg, int hStepDeg,
                                             float voltage)
    : m_hStep(static_cast<float>(hStepDeg) * kDegree)
{
    // A step of at most 180 yields at least the rows 0 and 180, the two entries that linear needs
    // in sample.
    checkStep("horizontal", hStepDeg, 180);
    std::size_t bins = 0;
    readSpkRows(getter, vAngleDeg, hStepDeg, voltage, bins, m_freqStep,
                "Failed reading spk-files: Expecting the same number of samples in each file!",
                "Failed reading spk-files: Expecting at least two samples in each file!", m_phases, m_magnitudes);
}

MeasurementSample RadiatorMeasurement2D::sample(float omega, float theta, float) const
{
    const std::size_t bins = m_magnitudes.front().size();
    const Linear h = linear(theta / m_hStep, m_magnitudes.size());
    const float f = omega / m_freqStep;
    const Linear b = linear(f, bins);
    // Phases are unwrapped across angles, not across bins, so blending two bins could straddle a
    // 2π jump; the nearest bin is taken instead.
    const std::size_t n = nearest(f, bins);
    const auto &m0 = m_magnitudes[h.i], &m1 = m_magnitudes[h.i + 1];
    const float mag = lerp(lerp(m0[b.i], m0[b.i + 1], b.t), lerp(m1[b.i], m1[b.i + 1], b.t), h.t);
    const float phase = lerp(m_phases[h.i][n], m_phases[h.i + 1][n], h.t);
    return {mag, phase};
}

} // namespace Ost
