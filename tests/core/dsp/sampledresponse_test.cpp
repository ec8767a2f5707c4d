/*
 * Checks the two delay estimates of a sampled response, arrival and energy centroid, against a
 * synthetic pure delay, and checks that responses without usable data answer 0 instead of NaN or
 * an error.
 */
#include "core/dsp/sampledresponse.h"

#include <gtest/gtest.h>

#include <cmath>

using Ost::SampledResponse;

namespace {

// A Dirac delayed by d samples, on the bins of a transform of 2·(bins − 1) points at 48 kHz.
SampledResponse delayed(double d, std::size_t bins)
{
    SampledResponse r;
    // The step is an angular frequency: the bins span 0 to π·48000 rad/s in bins − 1 intervals.
    r.grid = Ost::FrequencyGrid{48000.0, bins, 3.14159265358979323846 * 48000.0 / double(bins - 1), 0.0};
    for (std::size_t k = 0; k < bins; ++k)
        r.values.push_back(std::polar(1.0f, float(-3.14159265358979323846 * k * d / double(bins - 1))));
    return r;
}

} // namespace

TEST(SampledResponse, EmptyDefaultAndDegenerateResponsesAnswerZero)
{
    const SampledResponse empty;
    EXPECT_EQ(empty.grid.sampleRate, 48000.0);
    EXPECT_EQ(empty.grid.binCount, 0u);
    EXPECT_TRUE(empty.values.empty());

    SampledResponse oneBin;
    oneBin.values = {{1.0f, 0.0f}};
    SampledResponse silent = delayed(0, 513);
    std::fill(silent.values.begin(), silent.values.end(), std::complex<float>());
    // Its values and step stay valid; the zero sample rate alone has to lead to the answer 0.
    SampledResponse noRate = delayed(10, 513);
    noRate.grid.sampleRate = 0.0;
    for (const SampledResponse &r : {empty, oneBin, silent, noRate}) {
        EXPECT_EQ(r.arrivalDelayMs(), 0.0);
        EXPECT_EQ(r.energyCentroidDelayMs(), 0.0);
    }
}

TEST(SampledResponse, DelaysOfADelayedDirac)
{
    const SampledResponse r = delayed(24, 1025);
    // 24 samples at 48000 Hz are 0.5 ms.
    EXPECT_NEAR(r.arrivalDelayMs(), 0.5, 1e-12);
    EXPECT_NEAR(r.energyCentroidDelayMs(), 0.5, 1e-4);
}
