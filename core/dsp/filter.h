#pragma once

#include "core/dsp/frequencygrid.h"

#include <algorithm>
#include <complex>
#include <memory>
#include <vector>

namespace Ost {

class BiquadFilter;

// Root of the filters: a complex transfer function of angular frequency (rad/s) that knows its grid and
// latency. Filters are shared through shared pointers and are read-only once built, so one filter may be
// evaluated from several threads at once.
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

    // Writes response(i·g.step) in double precision to out[0 … g.binCount − 1].
    void evaluateOn(const FrequencyGrid &g, std::complex<double> *out) const;

    // Writes response((first + k)·g.step) in double precision to out[k] for k < count (bins of g). Chains
    // build their per-bin double products through it block by block; filters with precomputed tables override
    // it with bit-identical results.
    virtual void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                               std::complex<double> *out) const;

    // A filter that is a product of biquad sections (each on its own grid's sample rate) appends them and
    // answers true, so that a chain multiplies all its sections in one pass; any other filter answers false and
    // leaves the list as it was.
    virtual bool appendSections(std::vector<const BiquadFilter *> &sections) const;

    // Bins per block of the grid loops: small enough that a chain's buffers stay in the first-level cache.
    static constexpr std::size_t blockSize = 256;

    const FrequencyGrid &grid() const { return m_grid; }

protected:
    Filter(const Filter &) = default;
    Filter &operator=(const Filter &) = delete;

    // For chains: out[k] = start, then out[k] = combine(out[k], member response) member by member, block by
    // block.
    template<typename Members, typename Combine>
    static void combineMemberBlocks(const Members &members, const FrequencyGrid &g, std::size_t first,
                                    std::size_t count, std::complex<double> start, std::complex<double> *out,
                                    Combine combine)
    {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = start;
        std::complex<double> member[blockSize];
        for (std::size_t done = 0; done < count; done += blockSize) {
            const std::size_t m = std::min(blockSize, count - done);
            for (const auto &f : members) {
                f->evaluateBlock(g, first + done, m, member);
                for (std::size_t k = 0; k < m; ++k)
                    out[done + k] = combine(out[done + k], member[k]);
            }
        }
    }

private:
    FrequencyGrid m_grid;
};

using FilterPtr = std::shared_ptr<Filter>;

// The plain complex product (ac − bd, ad + bc). Chains use it both per point and over a grid, so the two
// agree bit for bit, and it vectorises where the library product with its infinity recovery does not.
inline std::complex<double> complexProduct(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace Ost
