#pragma once

#include "core/dsp/frequencygrid.h"

#include <memory>
#include <vector>

namespace Ost {

// cos x, sin x, cos 2x, sin 2x at x = (i·step)/sampleRate for every bin i of a grid: the unit-delay phasors that
// every biquad on that grid needs. Computed exactly as a single evaluation computes them, so responses taken from
// the table are bit-identical to point responses. Shared read-only between threads.
class PhasorTable
{
public:
    struct Entry
    {
        double cos1, sin1, cos2, sin2;
    };

    // The table of grid g for sections designed at sampleRate; made once and kept in a small process-wide cache.
    static std::shared_ptr<const PhasorTable> get(const FrequencyGrid &g, double sampleRate);

    PhasorTable(const FrequencyGrid &g, double sampleRate);

    const Entry *data() const { return m_entries.data(); }
    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;
};

} // namespace Ost
