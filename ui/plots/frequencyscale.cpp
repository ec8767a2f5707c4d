/*
 * Writes the axis labels, leaves out those that would collide, and builds the tick lists. When Qwt
 * paints a label, drawLabel() asks labelShown(), which measures the text given by label() at its
 * place on the axis. Decades win over their neighbours and are drawn without a test.
 */
#include "ui/plots/frequencyscale.h"

#include <qwt_text.h>

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <cmath>

namespace OstGui {

QwtText FrequencyScaleDraw::label(double value) const
{
    const double a = value / 1000.0;
    const double b = std::trunc(a);
    // 12000 gives 12 with no remainder and becomes "12k"; 1500 leaves 0.5 and stays "1500". The
    // small tolerance absorbs rounding just above a whole kilohertz.
    if (a - b >= 0.0 && a - b < 0.001 && value != 0.0)
        return QwtText(QStringLiteral("%1k").arg(qint64(b)));
    return QwtText(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

namespace {

bool isDecade(double value)
{
    const double e = std::log10(value);
    return value > 0.0 && std::fabs(e - std::round(e)) < 1e-9;
}

} // namespace

bool FrequencyScaleDraw::labelShown(const QFont &font, double value) const
{
    if (isDecade(value))
        return true;
    // The space of a character between two labels.
    const int gap = QFontMetrics(font).averageCharWidth();
    // Qwt gives a label's rectangle relative to its position on the axis.
    const auto placed = [this, &font](double v) { return labelRect(font, v).translated(labelPosition(v)); };
    // Only this label is widened, by one character on the left and right, which is enough to keep
    // that space between the two.
    const QRectF own = placed(value).adjusted(-gap, 0, gap, 0);
    const QList<double> majors = scaleDiv().ticks(QwtScaleDiv::MajorTick);
    for (double other : majors)
        if (other != value && isDecade(other) && own.intersects(placed(other)))
            return false;
    return true;
}

void FrequencyScaleDraw::drawLabel(QPainter *painter, double value) const
{
    if (labelShown(painter->font(), value))
        QwtScaleDraw::drawLabel(painter, value);
}

} // namespace OstGui

QwtScaleDiv frequencyScaleDiv()
{
    const QList<double> major{20, 100, 1000, 10000, 20000};
    const QList<double> medium{50, 500, 5000, 15000};
    const QList<double> minor{20,   30,   40,   60,   70,   80,   90,   200,   300,   400,   600,  700,
                              800,  900,  2000, 3000, 4000, 6000, 7000, 8000, 9000, 12000, 18000};
    return QwtScaleDiv(20.0, 20000.0, minor, medium, major);
}

QwtScaleDiv frequencyScaleDivUpTo(double upper)
{
    // The loops stop below upper, which is then added once as the last major tick, even if it is
    // itself a decade.
    QList<double> medium;
    for (double v = 50.0; v < upper; v *= 10.0)
        medium.append(v);
    QList<double> major{20.0};
    for (double v = 100.0; v < upper; v *= 10.0)
        major.append(v);
    major.append(upper);
    QList<double> minor;
    double step = 10.0;
    for (double v = 30.0; v < upper;) {
        if (!medium.contains(v) && !major.contains(v))
            minor.append(v);
        v += step;
        // The step grows tenfold at each decade: 30, 40 and so on to 90 in tens, then from 100 in
        // hundreds. With upper 24000 the last minor tick is 20000.
        if (std::fabs(v - 10.0 * step) <= 1e-12 * 10.0 * step)
            step *= 10.0;
    }
    return QwtScaleDiv(20.0, upper, minor, medium, major);
}

QwtScaleDiv phaseScaleDiv()
{
    QList<double> minor;
    for (int v = -180; v <= 180; v += 10)
        minor.append(v);
    return QwtScaleDiv(-180.0, 180.0, minor, QList<double>(), QList<double>{-180, -90, 0, 90, 180});
}
