#pragma once

#include "core/dsp/biquadfilter.h"
#include "core/dsp/frequencygrid.h"

#include <QFuture>

#include <memory>
#include <vector>

namespace Ost {

struct EqOptimizationInput
{
    std::vector<double> desiredMagnitude; // linear, one value per bin of grid, up to at least 22.55 kHz
    std::vector<double> weighting;        // linear per bin of grid, same reach; empty: no extra weighting
    FrequencyGrid grid;                   // only its step is used
    qint32 filterCount = 0;               // biquads to fit
    // 0: all types; 1: bells only; 2: bells and shelves; 3: bells and the high shelf; other: all types.
    qint32 typeSet = 0;
    double minFrequency = 20.0;           // Hz, lower bound of the frequency searches; above 0, below 24000
};

// Fits filterCount biquads (on the default grid) to the desired magnitude: greedily, one biquad at a time by
// differential evolution among the allowed types, then all together by the simplex minimiser; the error is the
// C-weighted least-squares distance in dB on 481 frequencies in 1/48 octaves from 22.5 Hz to 22.5 kHz.
// Returns at once; the fit runs on the global thread pool, seeded afresh, so one input always gives one result.
// Input that cannot be fitted (lists too short for the fitting grid, NaN or negative magnitudes, non-finite or
// negative weights, a bad grid step or lowest frequency), a lowest frequency above every allowed type's range
// and a fit that finds no finite error finish the future with an Ost::Exception; other errors of the fit arrive as QUnhandledException. The result is in signal-chain order
// (see sortEqChain).
QFuture<std::vector<std::shared_ptr<BiquadFilter>>> startEqOptimization(const EqOptimizationInput &input);

// Orders biquads for the signal chain: high passes, low shelves, bells, high shelves, low passes, all-passes;
// ascending frequency within each group.
void sortEqChain(std::vector<std::shared_ptr<BiquadFilter>> &filters);

} // namespace Ost
