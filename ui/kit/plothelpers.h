#pragma once

// What the windows below the plot kit need of it: the vertical gradient brush and the pens of computed curves.
// The plot kit's pens by curve id (ui/plots/curvepens.h) follow the same hue and saturation rule. Logarithmic
// spacing is Ost::logSpace (core/dsp/logspace.h).

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QVector>

// A linear gradient from (0, -h) in colour0 to (0, h) in colour1.
QBrush makeVerticalGradientBrush(const QColor &colour0, const QColor &colour1, double h);

// Hue of a computed curve: 37 for an input (direction 0), 37 + 60·index for an output (direction 1), wrapped
// into 0 … 359 from output 6 on.
int curveHue(int direction, int index);

// The pen of a computed curve by its kind (the curve kinds of Tav::FullCurveId: 0 measurement … 10 room EQ),
// direction (0 input, 1 output) and index. Kinds 1 and 11 on have no pen (Qt::NoPen).
QPen curveColor(int kind, int direction, int index);
