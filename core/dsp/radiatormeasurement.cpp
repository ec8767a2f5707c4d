/*
 * Turns .spk files into rows of phase and magnitude, one row per horizontal angle and one column
 * per frequency bin, and supplies the default ways of sampling a measurement at many frequencies.
 * readSpkRows does the loading and passes its phases through unwrapAcrossRows, so that they can be
 * interpolated between neighbouring angles. checkStep has to accept the horizontal step before
 * readSpkRows runs with it. The list and axis forms both come down to the virtual sample.
 */
#include "core/dsp/radiatormeasurement.h"

#include "core/dsp/spkfile.h"

#include <boost/math/constants/constants.hpp>

#include <QString>

#include <cmath>

namespace Ost {

MeasurementInconsistency::MeasurementInconsistency(const std::string &message)
    : std::runtime_error("MeasurementInconsistency:" + message)
{
}

MeasurementInconsistency::MeasurementInconsistency(const QString &message)
    : MeasurementInconsistency(message.toStdString())
{
}

namespace {

// Any measurement: one sample per frequency.
class SamplewisePreparedMeasurement : public PreparedMeasurement
{
public:
    SamplewisePreparedMeasurement(const RadiatorMeasurement &measurement, const std::vector<double> &omegas)
        : m_measurement(measurement), m_omegas(omegas.size())
    {
        // Narrowed once here, so sample receives the same float frequency as in a direct call.
        for (std::size_t j = 0; j < omegas.size(); ++j)
            m_omegas[j] = static_cast<float>(omegas[j]);
    }

    void samples(float theta, float phi, std::size_t first, std::size_t count, float *magnitudes,
                 float *phases) const override
    {
        for (std::size_t k = 0; k < count; ++k) {
            // first + k indexes the whole list, while the output buffers start at 0; a block
            // reaching past the list throws std::out_of_range.
            const MeasurementSample s = m_measurement.sample(m_omegas.at(first + k), theta, phi);
            magnitudes[k] = s.magnitude;
            phases[k] = s.phase;
        }
    }

private:
    const RadiatorMeasurement &m_measurement;
    std::vector<float> m_omegas;
};

} // namespace

PreparedMeasurement::~PreparedMeasurement() = default;

RadiatorMeasurement::~RadiatorMeasurement() = default;

std::unique_ptr<PreparedMeasurement> RadiatorMeasurement::prepare(const std::vector<double> &omegas) const
{
    return std::make_unique<SamplewisePreparedMeasurement>(*this, omegas);
}

MeasurementSamples RadiatorMeasurement::samples(const LogBandAxis &axis, float theta, float phi) const
{
    MeasurementSamples s;
    s.magnitudes.reserve(axis.edges.size());
    s.phases.reserve(axis.edges.size());
    for (double omega : axis.edges) {
        const MeasurementSample one = sample(static_cast<float>(omega), theta, phi);
        s.magnitudes.push_back(one.magnitude);
        s.phases.push_back(one.phase);
    }
    return s;
}

namespace MeasurementDetail {

void unwrapAcrossRows(std::vector<std::vector<float>> &rows)
{
    if (rows.size() < 2)
        return;
    const std::size_t bins = rows.front().size();
    for (std::size_t k = 0; k < bins; ++k) {
        // Each bin counts its own turns from 0, since row 0 is its reference and stays unchanged.
        int turns = 0;
        for (std::size_t j = 1; j < rows.size(); ++j) {
            const float offset = static_cast<float>(turns * boost::math::double_constants::two_pi);
            // Row j − 1 is already unwrapped, so row j is compared with the turns gathered so far.
            // Phases 3.0, −3.0, −2.9: the first step is −6.0, turns becomes 1 and the value 3.28;
            // the next step is then only 0.1, and −2.9 becomes 3.38.
            const float d = offset + rows[j][k] - rows[j - 1][k];
            if (d > kPi)
                --turns;
            else if (d < -kPi)
                ++turns;
            rows[j][k] = static_cast<float>(turns * boost::math::double_constants::two_pi) + rows[j][k];
        }
    }
}

void checkStep(const char *axis, int stepDeg, int limit)
{
    if (stepDeg < 1 || stepDeg > limit)
        throw MeasurementInconsistency(QStringLiteral("The %1 angle step must lie within 1 to %2 degrees, not %3.")
                                           .arg(QLatin1String(axis))
                                           .arg(limit)
                                           .arg(stepDeg));
}

void readSpkRows(const SpkStreamGetter &getter, int vDeg, int hStepDeg, float voltage, std::size_t &binCount,
                 float &freqStep, const std::string &mismatchMessage, const std::string &tooShortMessage,
                 Rows &phases, Rows &magnitudes)
{
    // Collected apart from the output, so that phases are unwrapped within this vertical angle
    // only and a file that fails to read leaves no partial rows in phases and magnitudes.
    Rows rowPhases, rowMagnitudes;
    // A step below 1 would never end this loop. A step that does not divide 180 stops short of it:
    // 50 gives 0, 50, 100 and 150.
    for (int h = 0; h <= 180; h += hStepDeg) {
        SpkReader reader(getter(vDeg, h));
        const CxFloatVector s = reader.readChannel();
        if (binCount == 0) {
            // Interpolation between bins needs two of them.
            if (s.size() < 2)
                throw MeasurementInconsistency(tooShortMessage);
            binCount = s.size();
            // Bin spacing in rad/s, with the last bin at half the sample rate: 48000 Hz and 257
            // bins give about 589 rad/s, and bin 256 lies at 24 kHz.
            freqStep = static_cast<float>(reader.grid().sampleRate * boost::math::double_constants::pi / double(binCount - 1));
        } else if (s.size() != binCount) {
            throw MeasurementInconsistency(mismatchMessage);
        }
        std::vector<float> phase(binCount), magnitude(binCount);
        for (std::size_t k = 0; k < binCount; ++k) {
            phase[k] = std::atan2(s[k].imag(), s[k].real());
            magnitude[k] = std::abs(s[k]) / voltage;
        }
        rowPhases.push_back(std::move(phase));
        rowMagnitudes.push_back(std::move(magnitude));
    }
    unwrapAcrossRows(rowPhases);
    for (auto &r : rowPhases)
        phases.push_back(std::move(r));
    for (auto &r : rowMagnitudes)
        magnitudes.push_back(std::move(r));
}

} // namespace MeasurementDetail

} // namespace Ost
