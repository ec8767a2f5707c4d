/*
 * Tests the steps that turn a measured magnitude into a correction curve: smoothing over a
 * fraction of an octave, scaling by the mean of the 750 to 1500 Hz band, and dividing the target
 * by the result with a limit on the boost. The inputs are synthetic lists on the default grid,
 * whose bins lie 2.9296875 Hz apart, so expected values can be worked out by hand. Lists too short
 * for the band and unusable sample rates must raise exceptions.
 */
#include "core/dsp/magnitudenormalization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

using namespace Ost;

TEST(SmoothOctaveFraction, WindowFromIOverCToITimesC)
{
    std::vector<double> v(1000);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = static_cast<double>(k * k);
    const std::vector<double> out = smoothOctaveFraction(v, 2.9296875, 3.0);
    ASSERT_EQ(out.size(), v.size());
    // For a fraction of 3, c = 2^(1/3), about 1.26, so bin 100 averages from 100/c = 79.4 to 100·c
    // = 126.0, rounded to 79 and 126. The squares make the mean about 10698 instead of 10000, so a
    // missing or shifted window would show.
    const double mean = std::accumulate(v.begin() + 79, v.begin() + 127, 0.0) / 48.0; // bins 79 … 126
    EXPECT_DOUBLE_EQ(out[100], mean);
    EXPECT_EQ(out[0], 0.0);
    // The window stops at the last bin.
    const double tail = std::accumulate(v.begin() + 793, v.end(), 0.0) / 207.0; // round(999/c) = 793
    EXPECT_DOUBLE_EQ(out[999], tail);

    const std::vector<double> constant(500, 3.25);
    // 3.25 and its sums are exact in binary, so exact equality is justified.
    for (double x : smoothOctaveFraction(constant, 2.9296875, 6.0))
        ASSERT_EQ(x, 3.25);
    EXPECT_TRUE(smoothOctaveFraction({}, 1.0, 3.0).empty());
    // Odd fractions must stay inside the list.
    for (double f : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(smoothOctaveFraction(constant, 2.9296875, f).size(), 500u);
}

TEST(NormalizeTo750to1500Hz, DividesByTheBandMean)
{
    const FrequencyGrid g;
    std::vector<float> v(8193, 5.0f);
    // The band covers bins 256 to 511, as 750 / 2.9296875 = 256 and 1500 / 2.9296875 = 512. The
    // signs alternate, so a signed mean would be 0; the expected 5 / 2 = 2.5 shows that absolute
    // values are averaged while each output keeps its sign.
    for (std::size_t i = 256; i < 512; ++i)
        v[i] = (i % 2) ? 2.0f : -2.0f;
    v[600] = -7.0f;
    const std::vector<double> out = normalizeTo750to1500Hz(v, g);
    EXPECT_EQ(out[0], 2.5);
    EXPECT_EQ(out[257], 1.0);
    EXPECT_EQ(out[256], -1.0);
    EXPECT_EQ(out[600], -3.5);
    // Bin 511 is the last one the band needs, so 512 values are the shortest list accepted.
    EXPECT_THROW(normalizeTo750to1500Hz(std::vector<float>(511, 1.0f), g), std::out_of_range);
    EXPECT_NO_THROW(normalizeTo750to1500Hz(std::vector<float>(512, 1.0f), g));
}

TEST(NormalizedMagnitudeWithTarget, FlatDipAndZeros)
{
    const FrequencyGrid g;
    TargetResponseSettings s;
    s.smoothingFraction = 3.0;
    s.maxBoostDb = 6.0;
    const std::vector<float> flat(8193, 0.5f);
    const std::vector<double> one = normalizedMagnitudeWithTarget(s, flat, g, g.sampleRate);
    ASSERT_EQ(one.size(), 8193u);
    for (double x : one)
        ASSERT_DOUBLE_EQ(x, 1.0);
    // The last argument sets the length of the result: half the rate keeps bins 0 to 4096.
    EXPECT_EQ(normalizedMagnitudeWithTarget(s, flat, g, g.sampleRate / 2).size(), 4097u);

    // A wide 12 dB dip from 4 to 12 kHz, and dead bins above 20 kHz.
    std::vector<float> v(8193, 1.0f);
    for (std::size_t i = 1365; i < 4096; ++i)
        v[i] = static_cast<float>(std::pow(10.0, -12.0 / 20));
    for (std::size_t i = 6827; i < 8193; ++i)
        v[i] = (i % 2) ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    const std::vector<double> c = normalizedMagnitudeWithTarget(s, v, g, g.sampleRate);
    const double limit = std::exp(6.0 * 0.1151292546497023); // 10^(6/20) as the correction computes it
    EXPECT_NEAR(c[2700], limit, 1e-12); // 8 kHz: capped at +6 dB instead of +12 dB
    EXPECT_NEAR(c[300], 1.0, 1e-12);
    EXPECT_NEAR(c[8000], limit, 1e-12);
    // This comparison has no tolerance, which is why the limit is formed with exp. It also fails
    // for NaN, so the dead bins can't leak through unnoticed.
    for (double x : c)
        ASSERT_LE(x, limit);

    // With a target edge the correction follows the target.
    s.highPassOrder = 2;
    s.highPassFrequency = 100;
    const std::vector<double> shaped = normalizedMagnitudeWithTarget(s, flat, g, g.sampleRate);
    const TargetResponse target(s, FrequencyGrid{});
    // Bin 20 lies at 58.6 Hz, below the 100 Hz edge, where the target clearly differs from 1.
    EXPECT_NEAR(shaped[20], target.magnitudeAt(20 * g.step), 1e-12);
}

TEST(NormalizedMagnitudeWithTarget, ShortListsAndOddLimits)
{
    const FrequencyGrid g;
    TargetResponseSettings s;
    EXPECT_THROW(normalizedMagnitudeWithTarget(s, std::vector<float>(300, 1.0f), g, g.sampleRate),
                 std::out_of_range);
    // A rate of 100 Hz ends at 50 Hz, far below the band used for scaling, so it counts as a list
    // that is too short. NaN and negative rates are refused as invalid arguments instead.
    EXPECT_THROW(normalizedMagnitudeWithTarget(s, std::vector<float>(8193, 1.0f), g, 100.0), std::out_of_range);
    EXPECT_THROW(normalizedMagnitudeWithTarget(s, std::vector<float>(8193, 1.0f), g,
                                               std::numeric_limits<double>::quiet_NaN()),
                 std::invalid_argument);
    EXPECT_THROW(normalizedMagnitudeWithTarget(s, std::vector<float>(8193, 1.0f), g, -96000.0),
                 std::invalid_argument);
}
