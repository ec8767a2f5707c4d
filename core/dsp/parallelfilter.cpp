#include "core/dsp/parallelfilter.h"

#include <algorithm>
#include <limits>

namespace Ost {

unsigned int ParallelFilter::append(FilterPtr filter)
{
    m_members.push_back(std::move(filter));
    return static_cast<unsigned int>(m_members.size() - 1);
}

std::complex<double> ParallelFilter::response(double omega) const
{
    std::complex<double> s(0.0, 0.0);
    for (const FilterPtr &m : m_members)
        s = s + m->response(omega);
    return s;
}

double ParallelFilter::latency() const
{
    double smallest = std::numeric_limits<double>::max();
    for (const FilterPtr &m : m_members)
        smallest = std::min(smallest, m->latency());
    return smallest;
}

void ParallelFilter::evaluateOn(const FrequencyGrid &g, std::complex<double> *out) const
{
    const std::size_t n = g.binCount;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::complex<double>(0.0, 0.0);
    if (m_members.empty())
        return;
    std::vector<std::complex<double>> member(n);
    for (const FilterPtr &m : m_members) {
        m->evaluateOn(g, member.data());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = out[i] + member[i];
    }
}

} // namespace Ost
