/*
 * Builds gradient brushes and curve pens for plots; the direction and index choose a curve's hue,
 * and its kind chooses the shade, width and dash pattern.
 */
#include "ui/kit/plothelpers.h"

#include <QLinearGradient>

#include <cmath>

QBrush makeVerticalGradientBrush(const QColor &colour0, const QColor &colour1, double h)
{
    // Running from -h to h puts the midpoint of the two colours at y = 0.
    QLinearGradient gradient(0.0, -h, 0.0, h);
    gradient.setColorAt(0.0, colour0);
    gradient.setColorAt(1.0, colour1);
    return QBrush(gradient);
}

int curveHue(int direction, int index)
{
    if (direction != 1)
        return 37;
    // QColor refuses hues above 359.
    const long long h = 37LL + 60LL * index;
    // Adding 360 lifts a negative remainder into range: index -1 gives -23, then 337. Index 6
    // gives 397, then 37, so hues repeat every six indexes.
    return int(((h % 360) + 360) % 360);
}

QPen curveColor(int kind, int direction, int index)
{
    const bool output = direction == 1;
    const int h = curveHue(direction, index);
    // Pair A is the paler look of partial curves, pair B the saturated look of the totals.
    const QColor a = QColor::fromHsv(h, output ? 135 : 5, output ? 210 : 220);
    // Outside direction 1 the saturation is 5, so these curves are nearly grey.
    const QColor b = QColor::fromHsv(h, output ? 245 : 5, output ? 210 : 250);
    QColor colour;
    qreal width = 1;
    Qt::PenStyle style = Qt::SolidLine;
    switch (kind) {
    case 0: colour = a; width = 2; style = Qt::DotLine; break;
    case 2: colour = a; style = Qt::DashLine; break;
    case 3: colour = a; style = Qt::DashDotLine; break;
    case 4: colour = b; width = 2; break;
    case 5: colour = b; break;
    case 6: colour = b; width = 2; style = Qt::DashLine; break;
    case 7: colour = a; break;
    case 8: colour = QColor::fromHsv(217, 90, 200); width = 2; break;
    case 9: colour = a; style = Qt::DashLine; break;
    case 10: colour = QColor::fromHsv(h, a.hsvSaturation(), b.value()); style = Qt::DashLine; break;
    // Kind 1 and unknown kinds get a pen that draws nothing.
    default: return QPen(Qt::NoPen);
    }
    return QPen(QBrush(colour), width, style, Qt::SquareCap, Qt::BevelJoin);
}
