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
    // The table of grid g for sections designed at sampleRate; made once and kept in a small process-wide cache.
    static std::shared_ptr<const PhasorTable> get(const FrequencyGrid &g, double sampleRate);

    PhasorTable(const FrequencyGrid &g, double sampleRate);

    // One array per term, so that loops over the bins vectorise.
    const double *cos1() const { return m_cos1.data(); }
    const double *sin1() const { return m_sin1.data(); }
    const double *cos2() const { return m_cos2.data(); }
    const double *sin2() const { return m_sin2.data(); }
    std::size_t size() const { return m_cos1.size(); }

    // Whether this is the table of grid g at sampleRate.
    bool isFor(const FrequencyGrid &g, double sampleRate) const
    {
        return m_step == g.step && m_cos1.size() == g.binCount && m_sampleRate == sampleRate;
    }

private:
    double m_step;
    double m_sampleRate;
    std::vector<double> m_cos1, m_sin1, m_cos2, m_sin2;
};

} // namespace Ost
