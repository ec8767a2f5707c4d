#pragma once

#include "core/dsp/frequencygrid.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace Ost {

class BiquadFilter;
class Filter;

// The response of a cascade on a block of grid bins: second-order sections and any other filters multiplied
// together. Each section's numerator and denominator are evaluated on the grid's phasors and kept as two running
// products per bin, divided once every few sections, so that a chain costs about one complex division per bin
// instead of one per section. The results stay within about 1e-14 relative of the per-point product; a
// denominator that is zero or not finite gives NaN as a section's own response does.
class SectionProduct
{
public:
    // out[k] = product of the sections' and the other filters' responses at bin first + k of g, for k < count.
    static void evaluate(const BiquadFilter *const *sections, std::size_t sectionCount,
                         const Filter *const *others, std::size_t otherCount, const FrequencyGrid &g,
                         std::size_t first, std::size_t count, std::complex<double> *out);
    // The same in single precision, as the whole-grid responses want it.
    static void evaluate(const BiquadFilter *const *sections, std::size_t sectionCount,
                         const Filter *const *others, std::size_t otherCount, const FrequencyGrid &g,
                         std::size_t first, std::size_t count, std::complex<float> *out);
};

} // namespace Ost
