#pragma once

// What the windows below the plot kit need of it: logarithmic spacing, the vertical gradient brush and the
// curve pens. The plot kit completes curveColor in place.

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QVector>

// n values a * exp(ln(b / a) * i / (n - 1)), i = 0 .. n - 1: from a to b; {a} for n = 1, empty for n < 1.
QVector<double> logSpace(int n, double a, double b);

// A linear gradient from (0, -h) in colour0 to (0, h) in colour1.
QBrush makeVerticalGradientBrush(const QColor &colour0, const QColor &colour1, double h);

// The pen of a curve of a kind (0 to 4) and an index within the kind; other kinds get the pen of kind 0.
QPen curveColor(int kind, int index);
