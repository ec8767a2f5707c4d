#pragma once

#include "core/dsp/fft.h"
#include "core/dsp/filter.h"

#include <memory>
#include <vector>

namespace Ost {

class CrossoverTarget;
struct FirDesignSpec;

// A grid together with the FFT set up for its bin count, so that many FIRs on one grid share one set-up.
// Used by one thread at a time, like its Fft.
struct GridFft
{
    explicit GridFft(const FrequencyGrid &g) : grid(g), fft(g.binCount) {}

    FrequencyGrid grid;
    Fft fft;
};

// FIR at the grid's sample rate. Its spectrum is computed once from the taps; frequency queries are lookups.
// Immutable once built (the FIR design sets the window before it hands the filter out).
class FirFilter : public Filter
{
public:
    // Takes over the taps. Throws std::invalid_argument when fft is not set up for the grid's bin count.
    FirFilter(const FrequencyGrid &grid, std::vector<float> taps, Fft &fft, qint32 delaySamples);

    static std::unique_ptr<FirFilter> make(const FrequencyGrid &grid, const std::vector<float> &taps,
                                           Fft &fft, qint32 delaySamples);
    static std::unique_ptr<FirFilter> make(GridFft &gridFft, const std::vector<float> &taps,
                                           qint32 delaySamples);
    // Delay 0 with zeroDelay, else half the tap count.
    static std::unique_ptr<FirFilter> fromTaps(const std::vector<float> &taps, const FrequencyGrid &grid,
                                               bool zeroDelay);
    // Pass-through of tapCount taps (1, 0, 0, …). Throws std::out_of_range for 0 taps.
    static std::unique_ptr<FirFilter> create(std::size_t tapCount, const FrequencyGrid &grid);
    // Linear-phase FIR of tapCount taps approximating the product of the filters' grid responses, centred on
    // tapCount/2 and tapered by a Tukey window. Throws std::out_of_range for no filters or a response shorter
    // than the first filter's bin count, std::logic_error for a tap count outside 0 … 2·binCount − 2.
    static std::unique_ptr<FirFilter>
    fromChannelResponses(GridFft &gridFft, const std::vector<FilterPtr> &filters, int tapCount, bool invert);

    // The FIR of a loudspeaker channel: makes the measured response follow the crossover target in magnitude
    // and gives the target a linear phase of delay designSpec.targetDelay above the frequency where its own
    // group delay stays below that delay. Designed by frequency sampling on the 16384-point grid at
    // resultGrid.sampleRate, cut to the window length and windowed, optionally refined by the simplex
    // minimiser. An empty measurement (or equalizeMeasurement false) designs from the target alone. The
    // result has zero delay (the delay lives in the taps), its spectrum on resultGrid and the window applied.
    // No state between calls; callable from any thread. Throws std::invalid_argument, before allocating, for
    // a window length outside 1 … 16384 (taps of a rectangular or built window, or the preset's window), a
    // result sample rate that is not positive and finite, and a measurement grid step that is not positive
    // and finite when a measurement is equalised. In the optimising branch a NaN error ends the design with
    // the simplex minimiser's std::logic_error. Defined in firdesign.cpp.
    static std::unique_ptr<FirFilter> design(const CxFloatVector &measurement,
                                             const FrequencyGrid &measurementGrid,
                                             const FirDesignSpec &designSpec, const CrossoverTarget &target,
                                             const FrequencyGrid &resultGrid);

    // Nearest bin; outside the spectrum a warning goes to stderr and the answer is 0.
    std::complex<double> response(double omega) const override;
    CxFloatVector responseOnGrid() const override { return m_spectrum; }
    double latency() const override;

    // The spectrum at the fractional bin omega/step, interpolated in magnitude and phase; throws
    // std::out_of_range outside the spectrum.
    std::complex<double> interpolatedResponse(double omega) const;
    float peakMagnitude() const;
    // Centre of the taps' energy in samples; 0 for all-zero taps.
    double energyCentroid() const;

    const CxFloatVector &spectrum() const { return m_spectrum; }
    const std::vector<float> &taps() const { return m_taps; }
    const std::vector<float> &window() const { return m_window; }
    void setWindow(std::vector<float> window) { m_window = std::move(window); }
    qint32 delaySamples() const { return m_delaySamples; }

private:
    // A spectrum already transformed from these taps.
    FirFilter(const FrequencyGrid &grid, std::vector<float> taps, const CxFloatVector &spectrum,
              qint32 delaySamples);
    void computeSpectrum(Fft &fft);

    CxFloatVector m_spectrum;
    std::vector<float> m_taps;
    std::vector<float> m_window;
    qint32 m_delaySamples;
};

enum TaperType
{
    CosineTaper = 0,
    PlanckTaper = 1
};

// n window values, 1 in the middle, tapered over leftFraction/2 and rightFraction/2 of the length at the
// ends. Fractions below 2^−23 (and NaN) are raised to 2^−23; fractions of 1 with cosine tapers give a Hann
// window. Any type other than cosine or Planck leaves its side at 1. n < 2 gives all ones.
std::vector<float> taperedWindow(int n, int leftType, double leftFraction, int rightType,
                                 double rightFraction);
std::vector<float> taperedWindow(int n, double fraction);

} // namespace Ost
