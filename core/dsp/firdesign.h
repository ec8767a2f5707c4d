#pragma once

#include "core/dsp/crossovertarget.h"
#include "core/dsp/firdesignspec.h"
#include "core/dsp/firfilter.h"

#include <complex>
#include <memory>
#include <vector>

namespace Ost {

// FirFilter::design is defined beside these steps (firdesign.cpp).

// The steps of the design, exposed for their tests. Spectra on the design grid have 8193 bins.
namespace FirDesignSteps {

using Spectrum = std::vector<std::complex<double>>;

// The design grid at fs: 8193 bins, step fs·π/8192 rad/s.
FrequencyGrid designGrid(double fs);
// The target with its phase replaced by −ω·tau from the first bin c above which its group delay stays ≤ tau;
// below c its own phase, shifted to join continuously. c is returned through joinBin when given.
Spectrum linearizeTargetPhase(const Spectrum &target, const FrequencyGrid &design, double tau,
                              int *joinBin = nullptr);
// Nearest-bin resampling of a measurement onto the design grid; bins beyond the measurement stay 0.
Spectrum resampleMeasurement(const CxFloatVector &measurement, const FrequencyGrid &measurementGrid,
                             const FrequencyGrid &design);
// The 2N − 2 values of the full spectrum whose first N bins are x.
Spectrum hermitianSpectrum(const Spectrum &x);
// Centre of energy, in samples, of the impulse response of the bins x.
double impulseCentroid(const Spectrum &x);
// window[i]·Re(IFFT(full)[i]) for i below the window's length.
std::vector<float> frequencySamplingTaps(const Spectrum &full, const std::vector<float> &window);
// sqrt(Σ w·(dB A − dB |H|)² + 1000·Σ w·(group delay of H·G − tau)²), w = |G|·max(A, |H|)/f, f clamped to 20 …
// 20000 Hz.
double firDesignError(const std::vector<double> &a, const Spectrum &h, const Spectrum &g,
                      const FrequencyGrid &design, double tau);

} // namespace FirDesignSteps

} // namespace Ost
