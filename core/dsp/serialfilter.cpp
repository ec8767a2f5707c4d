#include "core/dsp/serialfilter.h"

#include "core/dsp/biquadfilter.h"

#include <algorithm>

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
        p = complexProduct(p, m->response(omega));
    return p;
}

double SerialFilter::latency() const
{
    double sum = 0.0;
    for (const FilterPtr &m : m_members)
        sum += m->latency();
    return sum;
}

void SerialFilter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                                 std::complex<double> *out) const
{
    // Same product per bin as response(), member by member, so results are identical.
    combineMemberBlocks(m_members, g, first, count, {1.0, 0.0}, out,
                        [](std::complex<double> p, std::complex<double> m) { return complexProduct(p, m); });
}

std::unique_ptr<SerialFilter>
SerialFilter::fromBiquads(const std::vector<std::shared_ptr<BiquadFilter>> &biquads)
{
    auto chain = std::make_unique<SerialFilter>(FrequencyGrid::defaultGrid());
    for (const std::shared_ptr<BiquadFilter> &b : biquads)
        chain->append(b);
    return chain;
}

} // namespace Ost
