/*
 * Combines filters by adding their complex responses, either at one frequency or over a block of
 * bins; the block path passes combineMemberBlocks the same zero start and addition that response
 * uses.
 */
#include "core/dsp/parallelfilter.h"

#include <algorithm>
#include <limits>

namespace Ost {

unsigned int ParallelFilter::append(FilterPtr filter)
{
    // Stored unchecked and dereferenced later by response and latency, so filter must not be null.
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

void ParallelFilter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                                   std::complex<double> *out) const
{
    combineMemberBlocks(m_members, g, first, count, {0.0, 0.0}, out,
                        [](std::complex<double> sum, std::complex<double> m) { return sum + m; });
}

} // namespace Ost
