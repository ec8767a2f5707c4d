#pragma once

#include "core/dsp/frequencygrid.h"

#include <complex>
#include <memory>

namespace Ost {

// Root of the filters: a complex transfer function of angular frequency (rad/s) that knows its grid and latency.
// Filters are shared through shared pointers and are read-only once built, so one filter may be evaluated from
// several threads at once.
class Filter
{
public:
    explicit Filter(const FrequencyGrid &grid) : m_grid(grid) {}
    virtual ~Filter();

    // Response at omega (rad/s), in double precision.
    virtual std::complex<double> response(double omega) const = 0;
    // response(i·step) for every bin of grid(), converted to single precision.
    virtual CxFloatVector responseOnGrid() const;
    // Seconds.
    virtual double latency() const;

    // Samples this filter on another grid g: response(i·g.step) for i < g.binCount, in single precision.
    CxFloatVector responseOn(const FrequencyGrid &g) const;

    // Writes response(i·g.step) in double precision to out[0 … g.binCount − 1]. Chains build their per-bin double
    // products through it; filters with precomputed tables override it with bit-identical results.
    virtual void evaluateOn(const FrequencyGrid &g, std::complex<double> *out) const;

    const FrequencyGrid &grid() const { return m_grid; }

protected:
    Filter(const Filter &) = default;
    Filter &operator=(const Filter &) = delete;

    // Converts double responses to a single-precision list.
    static CxFloatVector toFloat(const std::complex<double> *values, std::size_t count);

private:
    FrequencyGrid m_grid;
};

using FilterPtr = std::shared_ptr<Filter>;

} // namespace Ost
