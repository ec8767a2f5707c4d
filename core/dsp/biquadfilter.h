#pragma once

#include "core/dsp/biquadparam.h"
#include "core/dsp/filter.h"

namespace Ost {

class PhasorTable;
class TreeItem;

// One second-order section designed from an EQ band by the bilinear transform at the grid's sample rate.
// Immutable after construction.
class BiquadFilter : public Filter
{
public:
    // Throw std::runtime_error("Illegal Biquad Type") for a type outside 0 … 10.
    BiquadFilter(const BiquadParam &param, const FrequencyGrid &grid);
    BiquadFilter(double frequency, int type, double quality, double gain, const FrequencyGrid &grid);
    // Reads the other's table pointer atomically: a copy may be made while the original is evaluated.
    BiquadFilter(const BiquadFilter &other);
    BiquadFilter &operator=(const BiquadFilter &) = delete;

    static BiquadCoefficients design(const BiquadParam &param, double sampleRate);

    std::complex<double> response(double omega) const override;
    void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                       std::complex<double> *out) const override;
    CxFloatVector responseOnGrid() const override;

    bool appendSections(std::vector<const BiquadFilter *> &sections) const override;

    // The unit-delay phasors of grid g at this filter's sample rate; the last table is kept by the filter.
    std::shared_ptr<const PhasorTable> phasors(const FrequencyGrid &g) const;

    const BiquadParam &param() const { return m_param; }
    const BiquadCoefficients &coefficients() const { return m_coefficients; }

    // Stores the parameters into an "eq" item and sets it active; each changed child reports its change.
    // Defined with the other item conversions (itemfilters.cpp).
    void writeToItem(TreeItem *item) const;

private:
    // The phasors of the last grid this filter was evaluated on, kept so that block after block of a chain
    // does not go through the process-wide cache and its lock. Read and written atomically.
    mutable std::shared_ptr<const PhasorTable> m_table;
    BiquadParam m_param;
    BiquadCoefficients m_coefficients;
};

} // namespace Ost
