#pragma once

// What the windows below the plot kit need of it: the vertical gradient brush and the curve pens. The plot kit
// completes curveColor in place. Logarithmic spacing is Ost::logSpace (core/dsp/logspace.h).

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QVector>

// A linear gradient from (0, -h) in colour0 to (0, h) in colour1.
QBrush makeVerticalGradientBrush(const QColor &colour0, const QColor &colour1, double h);

// The pen of a curve of a kind (0 to 4) and an index within the kind; other kinds get the pen of kind 0.
QPen curveColor(int kind, int index);
