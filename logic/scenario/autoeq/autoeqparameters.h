#pragma once

// The settings of one auto-EQ as its object hands them out and takes them: the two cut-off filters, the slope,
// the smoothing, the largest boost and the biquad bands; and the model curve derived from a system response
// with them. Value types.

#include "core/dsp/frequencygrid.h"
#include "core/dsp/targetresponse.h"

#include <QVector>

namespace Tav {

// One row of "auto_eq_biquad".
struct AutoEqBand
{
    double freq = 1000.0;   // Hz, above 0
    int type = 4;           // biquad type 0 to 10
    double q = 0.577315;    // above 0
    double gain = 0.0;      // dB
    bool isActive = false;

    bool operator==(const AutoEqBand &other) const
    {
        return freq == other.freq && type == other.type && q == other.q && gain == other.gain &&
               isActive == other.isActive;
    }
    bool operator!=(const AutoEqBand &other) const { return !(*this == other); }
};

// The defaults are those of a new auto-EQ.
struct AutoEqParameters
{
    static constexpr int tapCount = 1024;

    int lowCutOffFilterChar = 2; // Ost::IirFilter characteristic
    double lowCutOffFreq = 100.0; // Hz
    int lowCutOffOrder = 4;
    int highCutOffFilterChar = 2;
    double highCutOffFreq = 20000.0; // Hz
    int highCutOffOrder = 4;
    double slopeDbOctave = 0.0;
    double logSmoothBwOctFraction = 10.0;
    double maxBoostDb = 20.0;
    int count = tapCount; // never stored
    QVector<AutoEqBand> bands;

    // The low cut-off is the target's high pass, the high cut-off its low pass; every band, active or not.
    Ost::TargetResponseSettings toTargetResponseSettings() const;
    // Both cut-offs are characteristic and order pairs that Ost::IirFilter designs.
    bool hasValidCutOffs() const;
};

// The model curve of a system response (one value per point of the grid): the correction toward the target of
// the parameters, on every point of the grid. Throws what Ost::normalizedMagnitudeWithTarget throws, among them
// std::out_of_range for a response that ends inside the reference band.
QVector<double> autoEqModelCurve(const AutoEqParameters &parameters, const QVector<double> &systemResponse,
                                 const Ost::FrequencyGrid &grid);

} // namespace Tav
