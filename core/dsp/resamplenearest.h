#pragma once

#include "core/dsp/frequencygrid.h"

#include <complex>
#include <vector>

namespace Ost {

// values (on source) taken onto the bins of target: bin j gets the source bin nearest to
// p = j·target.step/source.step (halves round up). From the first p at or past the last source bin's upper half
// (values.size() − 0.5) on, and wherever p is not a number or negative, bins are 0.
std::vector<std::complex<double>> resampleNearest(const CxFloatVector &values, const FrequencyGrid &source,
                                                  const FrequencyGrid &target);

} // namespace Ost
