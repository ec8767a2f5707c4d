/*
 * Loads one row of bins per measured direction and answers a query by blending the four rows
 * around it. The constructor appends rows with V outermost and H inside, the order magnitudeRow
 * and phaseRow index by. sample then blends along H and then V, after interpolating magnitude
 * between bins.
 */
#include "core/dsp/radiatormeasurementballoon.h"

namespace Ost {

using namespace MeasurementDetail;

template <int VMin, int VMax>
RadiatorMeasurementBalloon<VMin, VMax>::RadiatorMeasurementBalloon(const SpkStreamGetter &getter, int vStepDeg,
                                                                    int hStepDeg, float voltage)
    : m_hStep(static_cast<float>(hStepDeg) * kDegree), m_vStep(static_cast<float>(vStepDeg) * kDegree)
{
    // A step of 0 would never leave the loops below.
    checkStep("horizontal", hStepDeg, 180);
    checkStep("vertical", vStepDeg, VMax - VMin);
    m_hCount = std::size_t(180 / hStepDeg + 1);
    for (int V = VMin; V <= VMax; V += vStepDeg) {
        // Brings V into 0 … 359 for the reader: −90 becomes 270, and 360 becomes 0, so the full
        // range reads that angle twice and its last rows close the circle.
        const int v = V < 0 ? V + 360 : (V >= 360 ? V - 360 : V);
        readSpkRows(getter, v, hStepDeg, voltage, m_binCount, m_freqStep,
                    "Expecting the same number of samples in each file!",
                    "Expecting at least two samples in each file!", m_phases, m_magnitudes);
        ++m_vCount;
    }
}

template <int VMin, int VMax>
MeasurementSample RadiatorMeasurementBalloon<VMin, VMax>::sample(float omega, float theta, float phi) const
{
    const Linear v = linear(mapVertical<VMin, VMax>(phi) / m_vStep, m_vCount);
    const Linear h = linear(theta / m_hStep, m_hCount);
    const float f = omega / m_freqStep;
    const Linear b = linear(f, m_binCount);
    // Nothing here unwraps phase along frequency, so neighbouring bins can lie a full turn apart
    // and must not be blended.
    const std::size_t n = nearest(f, m_binCount);
    auto magnitudeAt = [&](std::size_t vi) {
        const auto &m0 = magnitudeRow(vi, h.i), &m1 = magnitudeRow(vi, h.i + 1);
        return lerp(lerp(m0[b.i], m0[b.i + 1], b.t), lerp(m1[b.i], m1[b.i + 1], b.t), h.t);
    };
    auto phaseAt = [&](std::size_t vi) { return lerp(phaseRow(vi, h.i)[n], phaseRow(vi, h.i + 1)[n], h.t); };
    return {lerp(magnitudeAt(v.i), magnitudeAt(v.i + 1), v.t), lerp(phaseAt(v.i), phaseAt(v.i + 1), v.t)};
}

template class RadiatorMeasurementBalloon<0, 90>;
template class RadiatorMeasurementBalloon<-90, 90>;
template class RadiatorMeasurementBalloon<0, 360>;

} // namespace Ost
