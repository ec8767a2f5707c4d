#pragma once

#include <QVector>

namespace Ost {

// n values a·exp(ln(b/a)·i/(n − 1)), i = 0 … n − 1: from a to exactly b; {a} for n = 1, empty for n < 1.
QVector<double> logSpace(int n, double a, double b);

} // namespace Ost
