#pragma once

#include "core/dsp/logbandaxis.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QString;

namespace Ost {

// A directivity measurement that cannot be used; what() is "MeasurementInconsistency:" and the message.
class MeasurementInconsistency : public std::runtime_error
{
public:
    explicit MeasurementInconsistency(const std::string &message);
    explicit MeasurementInconsistency(const QString &message);
    explicit MeasurementInconsistency(const char *message) : MeasurementInconsistency(std::string(message)) {}
};

// Magnitude (pressure per volt at 1 m) and phase (rad) at one frequency and direction.
struct MeasurementSample
{
    float magnitude = 0.0f;
    float phase = 0.0f;
};

// One magnitude and one phase per requested frequency.
struct MeasurementSamples
{
    std::vector<float> magnitudes;
    std::vector<float> phases;
};

// A measurement made ready for one list of angular frequencies: for a direction, sample(float(ω), theta, phi)
// at every ω of the list, with what depends on the list alone worked out once. The measurement must outlive it.
// Evaluated read-only from many threads.
class PreparedMeasurement
{
public:
    virtual ~PreparedMeasurement();
    // The magnitudes and phases of count frequencies of the list from first on.
    virtual void samples(float theta, float phi, std::size_t first, std::size_t count, float *magnitudes,
                         float *phases) const = 0;
};

// Opens the .spk file of one angle (V, H in whole degrees); may return an empty pointer or an empty stream for a
// missing file, which then fails in the reader.
using SpkStreamGetter = std::function<std::unique_ptr<std::istream>(int vDeg, int hDeg)>;

// Root of the directivity measurements. Directions in the radiator's own coordinates: theta is the angle off the
// +x axis (0 … π), phi the angle of the plane through the axis (atan2(z, y), −π … π). Built on one worker thread,
// then shared read-only between radiators and threads.
class RadiatorMeasurement
{
public:
    virtual ~RadiatorMeasurement();

    virtual MeasurementSample sample(float omega, float theta, float phi) const = 0;
    // One sample per edge of the axis; the base calls sample for every edge in order.
    virtual MeasurementSamples samples(const LogBandAxis &axis, float theta, float phi) const;
    // Made ready for the list (rad/s); the base calls sample for every frequency in order.
    virtual std::unique_ptr<PreparedMeasurement> prepare(const std::vector<double> &omegas) const;
};

namespace MeasurementDetail {

constexpr float kDegree = 0.017453292f;
constexpr float kPi = boost::math::float_constants::pi;

// A fractional index x into count ≥ 2 entries: L[i]·(1 − t) + L[i + 1]·t with i ≤ count − 2 and t in [0, 1].
// Negative, NaN and huge x are clamped before any conversion.
struct Linear
{
    std::size_t i;
    float t;
};

inline Linear linear(float x, std::size_t count)
{
    if (!(x > 0.0f))
        return {0, 0.0f};
    const float last = static_cast<float>(count - 2);
    if (!(x < last + 1.0f))
        return {count - 2, 1.0f};
    const float fl = std::floor(x);
    const std::size_t i = fl > last ? count - 2 : static_cast<std::size_t>(fl);
    float t = x - static_cast<float>(i);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return {i, t};
}

// x rounded to the nearest index (halves away from zero), clamped to [0, count − 1].
inline std::size_t nearest(float x, std::size_t count)
{
    if (!(x > 0.0f))
        return 0;
    if (!(x < static_cast<float>(count - 1)))
        return count - 1;
    return static_cast<std::size_t>(std::round(x));
}

inline float lerp(float a, float b, float t)
{
    return (1.0f - t) * a + t * b;
}

// phi (rad) into the stored vertical range [VMin, VMax] degrees, measured from VMin.
template <int VMin, int VMax> float mapVertical(float phi);

template <> inline float mapVertical<0, 90>(float phi)
{
    float a = std::abs(phi);
    if (a > kPi / 2)
        a = kPi - a;
    return a;
}

template <> inline float mapVertical<-90, 90>(float phi)
{
    if (phi < -kPi / 2)
        return -kPi / 2 - phi;
    if (phi > kPi / 2)
        return 3 * kPi / 2 - phi;
    return phi + kPi / 2;
}

template <> inline float mapVertical<0, 360>(float phi)
{
    return phi < 0.0f ? phi + 2 * kPi : phi;
}

// Unwraps the phases of rows 1 … m − 1 against the row before, bin by bin; one turn at most per step.
void unwrapAcrossRows(std::vector<std::vector<float>> &rows);

// Throws MeasurementInconsistency unless 1 ≤ step ≤ limit (whole degrees).
void checkStep(const char *axis, int stepDeg, int limit);

using Rows = std::vector<std::vector<float>>;

// Reads the rows of one vertical angle: for H = 0, hStepDeg, … ≤ 180 the first channel of getter(vDeg, H), as
// phases (atan2) and magnitudes / voltage, then unwraps the phases across H. binCount 0 means "no file read
// yet": the first file sets binCount and freqStep; later files must have the same count (else mismatchMessage).
void readSpkRows(const SpkStreamGetter &getter, int vDeg, int hStepDeg, float voltage, std::size_t &binCount,
                 float &freqStep, const std::string &mismatchMessage, const std::string &tooShortMessage,
                 Rows &phases, Rows &magnitudes);

} // namespace MeasurementDetail

} // namespace Ost
