#include "ui/controller/decibelscaledraw.h"

#include <qwt_text.h>

#include <QLocale>

#include <cmath>

namespace OstGui {

DecibelScaleDraw::DecibelScaleDraw(bool zeroLabel, const QColor &zeroLabelColour)
    : m_zeroLabel(zeroLabel), m_zeroLabelColour(zeroLabelColour)
{
}

QwtText DecibelScaleDraw::label(double value) const
{
    if (m_zeroLabel && std::abs(value) <= 1e-12) {
        QwtText text(QStringLiteral("0 dB"));
        if (m_zeroLabelColour.isValid())
            text.setColor(m_zeroLabelColour);
        return text;
    }
    const QString number = QLocale().toString(value, 'f', 0);
    if (value > 0)
        return QwtText(QLatin1Char('+') + number);
    return QwtText(number);
}

void DecibelScaleDraw::drawBackbone(QPainter *) const {}

} // namespace OstGui

namespace {

// a + i * step for i = 0, 1, ... while not above b, leaving out every i that is a multiple of skipEvery
// (0: none left out). Computed from a each time so that errors do not pile up.
QList<double> tickedValues(double a, double b, double step, int skipEvery)
{
    QList<double> ticks;
    for (qint64 i = 0;; ++i) {
        const double v = a + double(i) * step;
        if (v > b)
            break;
        if (skipEvery == 0 || i % skipEvery != 0)
            ticks << v;
    }
    return ticks;
}

} // namespace

QwtScaleDiv makeTickedScaleDiv(double a, double b, double step, int medium, int minor)
{
    // Any of these would never end the loops (or divide by zero).
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(a) || !std::isfinite(b) || medium < 0 ||
        minor < 0)
        return QwtScaleDiv();
    const double mediumStep = step / (medium + 1);
    const double minorStep = mediumStep / (minor + 1);
    QList<double> ticks[QwtScaleDiv::NTickTypes];
    ticks[QwtScaleDiv::MajorTick] = tickedValues(a, b, step, 0);
    ticks[QwtScaleDiv::MediumTick] = tickedValues(a, b, mediumStep, medium + 1);
    ticks[QwtScaleDiv::MinorTick] = tickedValues(a, b, minorStep, minor + 1);
    return QwtScaleDiv(a, b, ticks);
}
