#pragma once

// The frequency axis of the response plots: its labels and the fixed divisions of the frequency and phase axes.

#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

namespace OstGui {

// Labels whole kilohertz as "1k", "12k"; every other value (0 too) in the shortest general format.
class FrequencyScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

} // namespace OstGui

// 20 Hz to 20 kHz with fixed ticks.
QwtScaleDiv frequencyScaleDiv();
// 20 Hz to upper: decade ticks, 50·10^n as medium ticks, the other multiples of each decade as minor ticks.
QwtScaleDiv frequencyScaleDivUpTo(double upper);
// -180° to 180°: minor ticks every 10°, major ticks every 90°.
QwtScaleDiv phaseScaleDiv();
