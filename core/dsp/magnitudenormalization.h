#pragma once

#include "core/dsp/frequencygrid.h"
#include "core/dsp/targetresponse.h"

#include <vector>

namespace Ost {

// Fractional-octave moving average over linear bins: out[i] is the plain mean of the bins from i/c to i·c,
// c = 2^(1/fraction), so the window is 2/fraction octaves wide; bin 0 keeps its value.
std::vector<double> smoothOctaveFraction(const std::vector<double> &values, double binWidthHz, double fraction);

// values divided by the mean magnitude of the reference band 750 … 1500 Hz (bins ⌊750/binHz⌋ up to, not
// including, ⌊1500/binHz⌋); signs kept. Throws std::out_of_range when values end inside the band.
std::vector<double> normalizeTo750to1500Hz(const std::vector<float> &values, const FrequencyGrid &grid);

// The correction curve of a measured magnitude: the inverse of its smoothed curve normalised to the reference
// band, shaped by the target of settings and limited to settings.maxBoostDb. The result has
// lround(limitHz/sampleRate·(count − 1)) + 1 entries. Throws std::out_of_range when the result does not reach the
// reference band, std::invalid_argument for a limit that gives no length; target errors propagate.
std::vector<double> normalizedMagnitudeWithTarget(const TargetResponseSettings &settings,
                                                  const std::vector<float> &values, const FrequencyGrid &grid,
                                                  double limitHz);

} // namespace Ost
