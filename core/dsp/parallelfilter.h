#pragma once

#include "core/dsp/filter.h"

#include <vector>

namespace Ost {

// Sum of its members' responses; latency is the smallest of theirs. Members are shared, not copied.
class ParallelFilter : public Filter
{
public:
    explicit ParallelFilter(const FrequencyGrid &grid = FrequencyGrid::defaultGrid()) : Filter(grid) {}
    ParallelFilter(const ParallelFilter &) = default;

    // Adds a member at the end; returns its index.
    unsigned int append(FilterPtr filter);
    const std::vector<FilterPtr> &members() const { return m_members; }

    std::complex<double> response(double omega) const override;
    // The largest finite double when there are no members.
    double latency() const override;
    void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                       std::complex<double> *out) const override;

private:
    std::vector<FilterPtr> m_members;
};

} // namespace Ost
