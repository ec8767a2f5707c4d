#include "ui/kit/plothelpers.h"

#include <QLinearGradient>

#include <cmath>

QBrush makeVerticalGradientBrush(const QColor &colour0, const QColor &colour1, double h)
{
    QLinearGradient gradient(0.0, -h, 0.0, h);
    gradient.setColorAt(0.0, colour0);
    gradient.setColorAt(1.0, colour1);
    return QBrush(gradient);
}

QPen curveColor(int kind, int index)
{
    // Hues per kind, stepped by index; widths tell the kinds apart where hues are close.
    static const int baseHue[] = {217, 127, 37, 0, 54};
    const int k = kind >= 0 && kind < 5 ? kind : 0;
    QPen pen(QColor::fromHsv((baseHue[k] + 97 * std::max(index, 0)) % 360, 200, 220));
    pen.setWidthF(k == 4 ? 2.0 : 1.5);
    pen.setCosmetic(true);
    return pen;
}
