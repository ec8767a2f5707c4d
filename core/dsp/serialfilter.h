#pragma once

#include "core/dsp/filter.h"

#include <memory>
#include <vector>

namespace Ost {

class BiquadFilter;

// Product of its members' responses. Members are shared, not copied; a chain is assembled completely before
// it is shared, and must not grow while it is evaluated.
class SerialFilter : public Filter
{
public:
    explicit SerialFilter(const FrequencyGrid &grid = FrequencyGrid::defaultGrid()) : Filter(grid) {}
    SerialFilter(const SerialFilter &) = default;

    // The chain of the given biquads on the default grid, members shared (not copied) and in list order.
    static std::unique_ptr<SerialFilter>
    fromBiquads(const std::vector<std::shared_ptr<BiquadFilter>> &biquads);

    // Adds a member at the end; returns its index.
    unsigned int append(FilterPtr filter);
    const std::vector<FilterPtr> &members() const { return m_members; }

    std::complex<double> response(double omega) const override;
    double latency() const override;
    void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                       std::complex<double> *out) const override;
    bool appendSections(std::vector<const BiquadFilter *> &sections) const override;
    CxFloatVector responseOnGrid() const override;

protected:
    // Puts the filter in place of member index; std::out_of_range when index is not below the member count.
    void replaceMember(std::size_t index, FilterPtr filter);

private:
    // The members' biquad sections, and the members that are none.
    void splitMembers(std::vector<const BiquadFilter *> &sections, std::vector<const Filter *> &others) const;

    std::vector<FilterPtr> m_members;
};

} // namespace Ost
