/*
 * Derives pens and fills from a curve id, taking the hue from curveHue so that a curve's fill and
 * coefficient pen match.
 */
#include "ui/plots/curvepens.h"

#include "ui/kit/plothelpers.h"

QPen curveColor(const Tav::FullCurveId &id)
{
    // Calls the kit's three-argument overload, so this is no recursion.
    return curveColor(id.kind, id.direction, id.index);
}

QPen curveColorByIndex(int index)
{
    return curveColor(Tav::FullCurveId{Tav::FullCurveId::Net, Tav::FullCurveId::Output, index});
}

QBrush curveBrush(const Tav::FullCurveId &id)
{
    switch (id.kind) {
    case 2: case 3: case 5: case 6: case 9: case 10: break;
    default: return QBrush();
    }
    const bool output = id.direction == Tav::FullCurveId::Output;
    return QBrush(QColor::fromHsv(curveHue(id.direction, id.index), output ? 130 : 5, 200, 40));
}

QPen coefficientCurvePen(const Tav::FullCurveId &id)
{
    const bool output = id.direction == Tav::FullCurveId::Output;
    // Inputs are nearly grey (saturation 5) and darker, 90 against 200.
    const QColor colour = QColor::fromHsv(curveHue(id.direction, id.index), output ? 130 : 5, output ? 200 : 90);
    return QPen(QBrush(colour), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
