#pragma once

#include "core/dsp/frequencygrid.h"

#include <complex>
#include <utility>
#include <vector>

namespace Ost {

// A complex response with its own frequencies (Hz), one per value.
struct ComplexCurve
{
    std::vector<std::complex<double>> values;
    std::vector<double> frequencies;
};

// A response as the plots show it: frequency in Hz, level in dB, phase in degrees (−180 … 180 unless a time
// offset was applied). The three lists have equal length.
struct Curve
{
    std::vector<double> frequencies;
    std::vector<double> levels;
    std::vector<double> phases;

    // Levels in dB SPL. values must hold grid.binCount entries (std::invalid_argument otherwise). A non-zero
    // offsetMs of the grid adds the phase of that time advance; the 0 Hz bin is shown at a hundredth of bin 1.
    static Curve fromSpectrum(const CxFloatVector &values, const FrequencyGrid &grid);
    // Levels in dB SPL (re 20 µPa).
    static Curve toSplDbAndPhase(const ComplexCurve &curve);
    // Levels in dB re 1.
    static Curve toDbAndPhase(const ComplexCurve &curve);
    // (frequencies in Hz, group delay in ms) between neighbouring points, one entry shorter than the curve; empty
    // for fewer than two points.
    static std::pair<std::vector<double>, std::vector<double>> groupDelayMs(const Curve &curve);
};

// Timing of the impulse response whose spectrum (N bins from 0 Hz to fs/2) is given, in milliseconds: the first
// sample within 30 dB of the energy peak, and the centre of the energy. impulseOnsetMs throws std::logic_error
// for fewer than two bins; impulseCentreMs then returns NaN.
double impulseOnsetMs(const CxFloatVector &spectrum, double sampleRate);
double impulseCentreMs(const CxFloatVector &spectrum, double sampleRate);

} // namespace Ost
