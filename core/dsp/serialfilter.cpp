#include "core/dsp/serialfilter.h"

namespace Ost {

unsigned int SerialFilter::append(FilterPtr filter)
{
    m_members.push_back(std::move(filter));
    return static_cast<unsigned int>(m_members.size() - 1);
}

std::complex<double> SerialFilter::response(double omega) const
{
    std::complex<double> p(1.0, 0.0);
    for (const FilterPtr &m : m_members)
        p = p * m->response(omega);
    return p;
}

double SerialFilter::latency() const
{
    double sum = 0.0;
    for (const FilterPtr &m : m_members)
        sum += m->latency();
    return sum;
}

void SerialFilter::evaluateOn(const FrequencyGrid &g, std::complex<double> *out) const
{
    // Same product per bin as response(), member by member, so results are identical.
    const std::size_t n = g.binCount;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::complex<double>(1.0, 0.0);
    if (m_members.empty())
        return;
    std::vector<std::complex<double>> member(n);
    for (const FilterPtr &m : m_members) {
        m->evaluateOn(g, member.data());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = out[i] * member[i];
    }
}

} // namespace Ost
