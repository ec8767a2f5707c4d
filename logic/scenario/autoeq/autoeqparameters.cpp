/*
 * Translates the stored auto-EQ settings into those of the DSP library and applies them to a
 * system response. autoEqModelCurve makes the translation itself, while hasValidCutOffs lets a
 * caller test the cut-off filters beforehand.
 */
#include "logic/scenario/autoeq/autoeqparameters.h"

#include "core/dsp/iirfilter.h"
#include "core/dsp/magnitudenormalization.h"

#include <vector>

namespace Tav {

Ost::TargetResponseSettings AutoEqParameters::toTargetResponseSettings() const
{
    Ost::TargetResponseSettings settings;
    // The low cut-off removes what lies below it and so becomes the high pass: the defaults keep
    // the range from 100 to 20000 Hz.
    settings.highPassCharacteristic = lowCutOffFilterChar;
    settings.highPassFrequency = lowCutOffFreq;
    settings.highPassOrder = lowCutOffOrder;
    settings.lowPassCharacteristic = highCutOffFilterChar;
    settings.lowPassFrequency = highCutOffFreq;
    settings.lowPassOrder = highCutOffOrder;
    settings.tilt = slopeDbOctave;
    settings.smoothingFraction = logSmoothBwOctFraction;
    settings.maxBoostDb = maxBoostDb;
    settings.tapCount = count;
    settings.eqs.reserve(size_t(bands.size()));
    for (const AutoEqBand &band : bands) {
        Ost::TargetEq eq;
        eq.param.frequency = band.freq;
        eq.param.type = band.type;
        eq.param.quality = band.q;
        eq.param.gain = band.gain;
        // Inactive bands are passed on with their flag, so the n-th band stays the n-th target EQ.
        eq.active = band.isActive;
        settings.eqs.push_back(eq);
    }
    return settings;
}

bool AutoEqParameters::hasValidCutOffs() const
{
    return Ost::IirFilter::isValidOrder(lowCutOffFilterChar, lowCutOffOrder) &&
           Ost::IirFilter::isValidOrder(highCutOffFilterChar, highCutOffOrder);
}

QVector<double> autoEqModelCurve(const AutoEqParameters &parameters, const QVector<double> &systemResponse,
                                 const Ost::FrequencyGrid &grid)
{
    // The values are narrowed to float for this call only; the caller's response keeps its double
    // precision for the next derivation.
    const std::vector<float> values(systemResponse.cbegin(), systemResponse.cend());
    // The sample rate as limit keeps every point of the grid.
    const std::vector<double> curve = Ost::normalizedMagnitudeWithTarget(parameters.toTargetResponseSettings(),
                                                                         values, grid, grid.sampleRate);
    return QVector<double>(curve.cbegin(), curve.cend());
}

} // namespace Tav
