#pragma once

// Pens and fills of computed curves by their id; the hue and saturation rule is the widget kit's curveColor.

#include "logic/curves/fullcurveid.h"

#include <QBrush>
#include <QPen>

QPen curveColor(const Tav::FullCurveId &id);
// The pen of the total (kind 4) of output index.
QPen curveColorByIndex(int index);
// Translucent fill under the filter curves (kinds 2, 3, 5, 6, 9, 10); Qt::NoBrush for the others.
QBrush curveBrush(const Tav::FullCurveId &id);
// The window curve the FIR coefficient plot draws beside the coefficients of an FIR curve.
QPen coefficientCurvePen(const Tav::FullCurveId &id);
