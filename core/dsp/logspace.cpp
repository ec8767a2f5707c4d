#include "core/dsp/logspace.h"

#include <cmath>

namespace Ost {

QVector<double> logSpace(int n, double a, double b)
{
    QVector<double> values;
    if (n < 1)
        return values;
    values.reserve(n);
    // One point would divide 0 by 0.
    if (n == 1) {
        values.append(a);
        return values;
    }
    const double step = std::log(b / a) / double(n - 1);
    for (int i = 0; i < n - 1; ++i)
        values.append(a * std::exp(step * i));
    // The end exactly, not as exp's rounding gives it.
    values.append(b);
    return values;
}

} // namespace Ost
