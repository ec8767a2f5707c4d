#pragma once

#include "core/dsp/biquadfilter.h"

#include <utility>
#include <vector>

namespace Ost {

// High or low pass of a crossover: the low-pass prototype of a characteristic factored into first- and
// second-order sections, each a BiquadFilter pre-warped so that the cascade is the bilinear transform of the
// analogue prototype with its cut-off in place. Immutable after construction.
class IirFilter : public Filter
{
public:
    enum FilterType
    {
        LowPass = 0,
        HighPass = 1
    };
    enum Characteristic
    {
        Critical = 0,
        Bessel = 1,
        Butterworth = 2,
        LinkwitzRiley = 3
    };

    // frequency in Hz. An order below 1 gives no sections (response 1). For higher orders throws
    // std::runtime_error "Logical error: Unknown filter type!" for an unknown characteristic, and a
    // std::runtime_error for an order that isValidOrder refuses (before any table read).
    IirFilter(double frequency, int filterType, int characteristic, int order, const FrequencyGrid &grid);

    // Section i (from 1) of the low-pass prototype of order n as the polynomial 1 + a·s + b·s²; b = 0 marks a
    // first-order section.
    static std::pair<double, double> sectionCoefficients(int order, int section, int characteristic);
    static bool isValidOrder(int characteristic, int order);

    std::complex<double> response(double omega) const override;
    void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                       std::complex<double> *out) const override;

    bool appendSections(std::vector<const BiquadFilter *> &sections) const override;
    CxFloatVector responseOnGrid() const override;

    const std::vector<BiquadFilter> &sections() const { return m_sections; }
    double frequency() const { return m_frequency; }
    int filterType() const { return m_filterType; }
    int characteristic() const { return m_characteristic; }
    int order() const { return m_order; }

    // Stores the parameters into a "filter" item and sets it active; each changed child reports its change.
    // Defined with the other item conversions (itemfilters.cpp).
    void writeToItem(TreeItem *item) const;

private:
    std::vector<BiquadFilter> m_sections;
    double m_frequency;
    int m_filterType;
    int m_characteristic;
    int m_order;
};

} // namespace Ost
