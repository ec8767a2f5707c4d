#pragma once

// The frequency axis of the response plots: its labels and the fixed divisions of the frequency and phase axes.

#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

namespace OstGui {

// Labels whole kilohertz as "1k", "12k"; every other value (0 too) in the shortest general format. On a short
// axis a label that would touch a decade's ("100", "1k", "10k") is left out, so that "10k" and "20k" never run
// together.
class FrequencyScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
    // Whether the label of a major tick is drawn with this font at the scale's current length.
    bool labelShown(const QFont &font, double value) const;

protected:
    void drawLabel(QPainter *painter, double value) const override;
};

} // namespace OstGui

// 20 Hz to 20 kHz with fixed ticks.
QwtScaleDiv frequencyScaleDiv();
// 20 Hz to upper: decade ticks, 50·10^n as medium ticks, the other multiples of each decade as minor ticks.
QwtScaleDiv frequencyScaleDivUpTo(double upper);
// -180° to 180°: minor ticks every 10°, major ticks every 90°.
QwtScaleDiv phaseScaleDiv();
