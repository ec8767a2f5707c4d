/*
 * Provides the default sampling of a transfer function over a frequency grid. Both whole-grid
 * loops go through evaluateBlock, so a subclass that overrides it speeds up each of them; without
 * an override every bin costs one virtual call to response.
 */
#include "core/dsp/filter.h"

#include <algorithm>

namespace Ost {

Filter::~Filter() = default;

CxFloatVector Filter::responseOnGrid() const
{
    return responseOn(m_grid);
}

bool Filter::appendSections(std::vector<const BiquadFilter *> &) const
{
    return false;
}

double Filter::latency() const
{
    return 0.0;
}

CxFloatVector Filter::responseOn(const FrequencyGrid &g) const
{
    const std::size_t n = g.binCount;
    CxFloatVector result(n);
    // Double values pass through this fixed buffer and are narrowed block by block; the last block
    // may be short, as 600 bins give 256, 256 and 88.
    std::complex<double> block[blockSize];
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = std::min(blockSize, n - first);
        evaluateBlock(g, first, count, block);
        for (std::size_t k = 0; k < count; ++k)
            result[first + k] = {static_cast<float>(block[k].real()), static_cast<float>(block[k].imag())};
    }
    return result;
}

void Filter::evaluateOn(const FrequencyGrid &g, std::complex<double> *out) const
{
    for (std::size_t first = 0; first < g.binCount; first += blockSize)
        evaluateBlock(g, first, std::min<std::size_t>(blockSize, g.binCount - first), out + first);
}

void Filter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                           std::complex<double> *out) const
{
    // The frequency comes from the absolute bin index, not a running sum, so block boundaries do
    // not affect it.
    for (std::size_t k = 0; k < count; ++k)
        out[k] = response(static_cast<double>(first + k) * g.step);
}

} // namespace Ost
