#pragma once

// The decibel scales of the controller window: a scale draw without backbone whose labels are whole numbers,
// positive ones with a plus sign, and optionally "0 dB" at zero; and the tick layout those scales use.

#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

#include <QColor>

namespace OstGui {

class DecibelScaleDraw : public QwtScaleDraw
{
public:
    explicit DecibelScaleDraw(bool zeroLabel = true, const QColor &zeroLabelColour = QColor());

    // "0 dB" for |value| <= 1e-12 while the zero label is on, "+6", "-12", else the value without decimals
    // in the default locale.
    QwtText label(double value) const override;

    bool zeroLabel() const { return m_zeroLabel; }
    QColor zeroLabelColour() const { return m_zeroLabelColour; }

protected:
    void drawBackbone(QPainter *painter) const override;

private:
    bool m_zeroLabel;
    // Invalid: the scale's own text colour.
    QColor m_zeroLabelColour;
};

} // namespace OstGui

// Major ticks a, a + step, ... up to b; medium ticks every step / (medium + 1) and minor ticks every
// step / (medium + 1) / (minor + 1) from a, leaving out those whose count is a multiple of the coarser level.
// A step that is not a positive finite number, a bound that is not finite or a negative subdivision count
// gives an empty division.
QwtScaleDiv makeTickedScaleDiv(double a, double b, double step, int medium, int minor);
