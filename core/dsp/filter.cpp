#include "core/dsp/filter.h"

namespace Ost {

Filter::~Filter() = default;

CxFloatVector Filter::responseOnGrid() const
{
    return responseOn(m_grid);
}

double Filter::latency() const
{
    return 0.0;
}

CxFloatVector Filter::responseOn(const FrequencyGrid &g) const
{
    std::vector<std::complex<double>> values(g.binCount);
    evaluateOn(g, values.data());
    return toFloat(values.data(), values.size());
}

void Filter::evaluateOn(const FrequencyGrid &g, std::complex<double> *out) const
{
    for (quint64 i = 0; i < g.binCount; ++i)
        out[i] = response(static_cast<double>(i) * g.step);
}

CxFloatVector Filter::toFloat(const std::complex<double> *values, std::size_t count)
{
    CxFloatVector result(count);
    for (std::size_t i = 0; i < count; ++i)
        result[i] = std::complex<float>(static_cast<float>(values[i].real()), static_cast<float>(values[i].imag()));
    return result;
}

} // namespace Ost
