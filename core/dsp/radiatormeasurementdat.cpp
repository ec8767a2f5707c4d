/*
 * Reads a whole sphere from one stream into two cubes, magnitude and phase, and interpolates them
 * over frequency, H and V. The constructor does all reading, scaling and delay correction, and
 * afterwards the cubes are only read. Single queries interpolate in all three directions. Queries
 * over a band axis skip the frequency step if the axis lines up with the stored one, and prepared
 * queries work out their frequency positions once and reuse them for every direction.
 */
#include "core/dsp/radiatormeasurementdat.h"

#include "core/dsp/littleendianstream.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <istream>
#include <stdexcept>

namespace Ost {

using namespace MeasurementDetail;

namespace {

const char *const kReadError = "Could not read dat file";

// Slices t = 0 … angles − 1 lie at t·step from VMin; one at 360° repeats slice 0 and is not stored.
std::size_t storedSlices(std::size_t angles, int vStepDeg)
{
    // At 5° the full range has 73 angles and 72 · 5 = 360, so 72 are stored. At 7° the last of 52
    // angles is 357°, which repeats nothing, so all 52 are.
    return (angles - 1) * std::size_t(vStepDeg) == 360 ? angles - 1 : angles;
}

// sample at each frequency of a list, the band places found once; per direction, the four columns around it,
// and per run of frequencies between the same two edges, their sixteen values.
template <int VMin, int VMax> class DatPreparedMeasurement : public PreparedMeasurement
{
public:
    DatPreparedMeasurement(const RadiatorMeasurementDat<VMin, VMax> &m, const std::vector<double> &omegas)
        : m_measurement(m), m_edges(omegas.size()), m_fractions(omegas.size())
    {
        for (std::size_t j = 0; j < omegas.size(); ++j) {
            const float omega = static_cast<float>(omegas[j]);
            const Linear f = linear(static_cast<float>(m.axis().indexOf(omega)), m.magnitudes().n_rows);
            m_edges[j] = static_cast<std::uint32_t>(f.i);
            m_fractions[j] = f.t;
        }
    }

    void samples(float theta, float phi, std::size_t first, std::size_t count, float *magnitudes,
                 float *phases) const override
    {
        // The second test subtracts instead of adding first + count, which could overflow; it runs
        // only once first is known to be within the list, so the difference cannot wrap.
        if (first > m_edges.size() || count > m_edges.size() - first)
            throw std::out_of_range("Samples beyond the prepared frequency list");
        const arma::fcube &mags = m_measurement.magnitudes(), &phs = m_measurement.phases();
        const Linear h = linear(theta / m_measurement.hStep(), mags.n_cols);
        const Linear v = linear(mapVertical<VMin, VMax>(phi) / m_measurement.vStep(), mags.n_slices);
        // Entries 0 … 3 are magnitudes and 4 … 7 phases. Within each four the order is (V, H), (V,
        // H + 1), (V + 1, H), (V + 1, H + 1), which the nested lerps below rely on.
        const float *columns[8] = {mags.slice_colptr(v.i, h.i),    mags.slice_colptr(v.i, h.i + 1),
                                   mags.slice_colptr(v.i + 1, h.i), mags.slice_colptr(v.i + 1, h.i + 1),
                                   phs.slice_colptr(v.i, h.i),     phs.slice_colptr(v.i, h.i + 1),
                                   phs.slice_colptr(v.i + 1, h.i), phs.slice_colptr(v.i + 1, h.i + 1)};
        const std::uint32_t *edges = m_edges.data() + first;
        const float *fractions = m_fractions.data() + first;
        // Lower edges 4, 4, 4, 5 make one run of three and one of a single frequency. An unsorted
        // list still gives right values, only with shorter runs.
        for (std::size_t k = 0; k < count;) {
            const std::uint32_t i = edges[k];
            std::size_t end = k + 1;
            while (end < count && edges[end] == i)
                ++end;
            float lo[8], hi[8];
            for (int c = 0; c < 8; ++c) {
                lo[c] = columns[c][i];
                hi[c] = columns[c][i + 1];
            }
            // In sample's order: along the frequency, then H, then V.
            for (std::size_t q = k; q < end; ++q) {
                const float t = fractions[q];
                // Changing the nesting could change the float rounding, and results would then
                // differ slightly from sample's.
                magnitudes[q] = lerp(lerp(lerp(lo[0], hi[0], t), lerp(lo[1], hi[1], t), h.t),
                                     lerp(lerp(lo[2], hi[2], t), lerp(lo[3], hi[3], t), h.t), v.t);
                phases[q] = lerp(lerp(lerp(lo[4], hi[4], t), lerp(lo[5], hi[5], t), h.t),
                                 lerp(lerp(lo[6], hi[6], t), lerp(lo[7], hi[7], t), h.t), v.t);
            }
            k = end;
        }
    }

private:
    const RadiatorMeasurementDat<VMin, VMax> &m_measurement;
    std::vector<std::uint32_t> m_edges; // lower band edge per frequency
    std::vector<float> m_fractions;     // the way to the next edge
};

} // namespace

template <int VMin, int VMax> int RadiatorMeasurementDat<VMin, VMax>::hAngleCount(int hStepDeg)
{
    checkStep("horizontal", hStepDeg, 180);
    // The division rounds down, so a step that does not divide 180 stops short of it: 7° gives 26
    // angles, the last at 175°.
    return 180 / hStepDeg + 1;
}

template <int VMin, int VMax> int RadiatorMeasurementDat<VMin, VMax>::vAngleCount(int vStepDeg)
{
    checkStep("vertical", vStepDeg, VMax - VMin);
    return int(storedSlices(std::size_t((VMax - VMin) / vStepDeg + 1), vStepDeg));
}

template <int VMin, int VMax>
RadiatorMeasurementDat<VMin, VMax>::RadiatorMeasurementDat(std::unique_ptr<std::istream> stream, int vStepDeg,
                                                            int hStepDeg, float voltage, LogBandAxis axis,
                                                            double delayOffset)
    : m_hStep(static_cast<float>(hStepDeg) * kDegree), m_vStep(static_cast<float>(vStepDeg) * kDegree),
      m_axis(std::move(axis))
{
    // Both checks must come before the divisions below, which a step of 0 would break.
    checkStep("horizontal", hStepDeg, 180);
    checkStep("vertical", vStepDeg, VMax - VMin);
    // Taken from the member because the axis parameter has already been moved from.
    const std::size_t nF = m_axis.edges.size();
    if (nF < 2)
        throw MeasurementInconsistency("A dat measurement needs a band axis of at least two edges");
    const std::size_t nH = std::size_t(180 / hStepDeg + 1);
    const std::size_t nV = std::size_t((VMax - VMin) / vStepDeg + 1);
    const std::size_t stored = storedSlices(nV, vStepDeg);
    const bool repeatsFirst = stored < nV;
    const std::size_t perCube = nF * nH * stored;

    std::vector<float> magnitudes, phases;
    // The order of the reads matters, as the phases follow the magnitudes in the stream. A null
    // stream, a failed read and a rejected value all end in the same error.
    if (!stream || !readFloatsLe(*stream, perCube, magnitudes) || !readFloatsLe(*stream, perCube, phases) ||
        !allFinite(magnitudes) || !allFinite(phases))
        throw MeasurementInconsistency(kReadError);
    stream.reset();

    // Sized by nV, not by the stored count, so the 360° slice exists in memory. At 5°, a V of 357°
    // then lies between slices 71 and 72 and needs no wrap-around.
    m_magnitudes.set_size(nF, nH, nV);
    m_phases.set_size(nF, nH, nV);
    // Runs through both buffers in file order, so the loops must keep frequency innermost, then H,
    // then V.
    std::size_t at = 0;
    for (std::size_t t = 0; t < stored; ++t)
        for (std::size_t c = 0; c < nH; ++c)
            for (std::size_t k = 0; k < nF; ++k, ++at) {
                m_magnitudes.at(k, c, t) = magnitudes[at] / voltage;
                // The sum is formed in double and narrowed once. A delayOffset of 0.001 s adds 1
                // rad at an edge of 1000 rad/s.
                m_phases.at(k, c, t) = static_cast<float>(phases[at] + delayOffset * m_axis.edges[k]);
            }
    if (repeatsFirst) {
        m_magnitudes.slice(nV - 1) = m_magnitudes.slice(0);
        m_phases.slice(nV - 1) = m_phases.slice(0);
    }
}

template <int VMin, int VMax>
MeasurementSample RadiatorMeasurementDat<VMin, VMax>::sample(float omega, float theta, float phi) const
{
    const Linear f = linear(static_cast<float>(m_axis.indexOf(omega)), m_magnitudes.n_rows);
    const Linear h = linear(theta / m_hStep, m_magnitudes.n_cols);
    const Linear v = linear(mapVertical<VMin, VMax>(phi) / m_vStep, m_magnitudes.n_slices);
    auto at = [&](const arma::fcube &cube) {
        auto slice = [&](std::size_t s) {
            // Each slice blends along frequency in two neighbouring H columns, then between the
            // columns; the two slices are blended last.
            const float c0 = lerp(cube.at(f.i, h.i, s), cube.at(f.i + 1, h.i, s), f.t);
            const float c1 = lerp(cube.at(f.i, h.i + 1, s), cube.at(f.i + 1, h.i + 1, s), f.t);
            return lerp(c0, c1, h.t);
        };
        return lerp(slice(v.i), slice(v.i + 1), v.t);
    };
    return {at(m_magnitudes), at(m_phases)};
}

template <int VMin, int VMax>
MeasurementSamples RadiatorMeasurementDat<VMin, VMax>::samples(const LogBandAxis &axis, float theta,
                                                              float phi) const
{
    const auto range = m_axis.rangeOf(axis);
    // Without a usable range the requested edges do not coincide with stored rows, so the base
    // class's method answers instead.
    if (!range || range->second < range->first)
        return RadiatorMeasurement::samples(axis, theta, phi);
    // The range includes both ends: rows 3 to 7 give first = 3 and count = 5.
    const std::size_t first = std::size_t(range->first), count = std::size_t(range->second - range->first + 1);
    const Linear h = linear(theta / m_hStep, m_magnitudes.n_cols);
    const Linear v = linear(mapVertical<VMin, VMax>(phi) / m_vStep, m_magnitudes.n_slices);
    auto rows = [&](const arma::fcube &cube) {
        std::vector<float> out(count);
        // A cube column is contiguous in memory, so adding first lands on the first requested edge
        // and k steps through the rest.
        const float *a0 = cube.slice_colptr(v.i, h.i) + first;
        const float *a1 = cube.slice_colptr(v.i, h.i + 1) + first;
        const float *b0 = cube.slice_colptr(v.i + 1, h.i) + first;
        const float *b1 = cube.slice_colptr(v.i + 1, h.i + 1) + first;
        for (std::size_t k = 0; k < count; ++k)
            out[k] = lerp(lerp(a0[k], a1[k], h.t), lerp(b0[k], b1[k], h.t), v.t);
        return out;
    };
    return {rows(m_magnitudes), rows(m_phases)};
}

template <int VMin, int VMax>
std::unique_ptr<PreparedMeasurement> RadiatorMeasurementDat<VMin, VMax>::prepare(const std::vector<double> &omegas) const
{
    // The prepared object keeps a reference to this measurement and must not be used after it is
    // destroyed.
    return std::make_unique<DatPreparedMeasurement<VMin, VMax>>(*this, omegas);
}

// The template bodies are visible only here, so another V range needs a line here and a matching
// extern declaration in the header.
template class RadiatorMeasurementDat<0, 90>;
template class RadiatorMeasurementDat<-90, 90>;
template class RadiatorMeasurementDat<0, 360>;

} // namespace Ost
