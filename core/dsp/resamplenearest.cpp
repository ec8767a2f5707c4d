#include "core/dsp/resamplenearest.h"

#include <cmath>

namespace Ost {

std::vector<std::complex<double>> resampleNearest(const CxFloatVector &values, const FrequencyGrid &source,
                                                  const FrequencyGrid &target)
{
    std::vector<std::complex<double>> result(target.binCount);
    const double ratio = target.step / source.step;
    const double end = double(values.size()) - 0.5;
    for (std::size_t j = 0; j < result.size(); ++j) {
        const double p = double(j) * ratio;
        if (p >= end)
            break;
        // NaN and negative positions (a grid without a proper step) have no source bin.
        if (!(p >= 0.0))
            continue;
        const auto k = static_cast<std::size_t>(std::floor(p + 0.5));
        result[j] = std::complex<double>(values[k]);
    }
    return result;
}

} // namespace Ost
