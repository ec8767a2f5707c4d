/*
 * Formats the mouse position, given in plot coordinates, as a two-line tracker label in the picker
 * colours.
 */
#include "ui/plots/curveplotpicker.h"

#include "ui/kit/uiconstants.h"

#include <qwt_text.h>

CurvePlotPicker::CurvePlotPicker(QWidget *canvas, const QString &xUnit, int xPrecision, const QString &yUnit,
                                 int yPrecision)
    : QwtPlotPicker(canvas), m_xUnit(xUnit), m_xPrecision(xPrecision), m_yUnit(yUnit), m_yPrecision(yPrecision)
{
    setTrackerMode(QwtPicker::AlwaysOn);
}

QwtText CurvePlotPicker::trackerTextF(const QPointF &position) const
{
    // The unit follows the number with no space: x 12.345 with precision 1 and unit "ms" becomes
    // "12.3ms". The multi-argument arg fills all markers in one pass, so a % sign in a unit is
    // left alone.
    QwtText text(QStringLiteral("%1%2\n%3%4")
                     .arg(QString::number(position.x(), 'f', m_xPrecision), m_xUnit,
                          QString::number(position.y(), 'f', m_yPrecision), m_yUnit));
    text.setBackgroundBrush(QBrush(OstGui::pickerTextBackground()));
    text.setColor(OstGui::pickerTextColour());
    text.setBorderRadius(2);
    return text;
}
