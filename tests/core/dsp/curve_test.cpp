/*
 * Checks, with numbers worked out by hand, how complex spectra become level, phase and group-delay
 * curves, and where an impulse's onset and centre are read from its half spectrum. The conversions
 * take either a spectrum with a FrequencyGrid, which supplies bin frequencies and a time offset,
 * or a ComplexCurve that carries its own frequencies. The timing tests build their input from
 * delaySpectrum, so the expected time is the delay in samples divided by the sample rate.
 */
#include "core/dsp/curve.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

// Spectrum of a pure delay of d samples on the 8193 bins of a 16384-point transform.
CxFloatVector delaySpectrum(double d, std::size_t bins = 8193)
{
    // A half spectrum of N/2 + 1 bins belongs to N real samples: 2·(8193 − 1) = 16384.
    const double length = 2.0 * (bins - 1);
    CxFloatVector s(bins);
    for (std::size_t k = 0; k < bins; ++k)
        s[k] = std::polar(1.0f, static_cast<float>(-2 * pi * k * d / length));
    return s;
}
} // namespace

TEST(Curve, FromSpectrumOnTheDefaultGrid)
{
    const FrequencyGrid g;
    const Curve c = Curve::fromSpectrum(CxFloatVector(g.binCount, {1.0f, 0.0f}), g);
    ASSERT_EQ(c.frequencies.size(), 8193u);
    EXPECT_DOUBLE_EQ(c.frequencies[1], 2.9296875);
    // Bin 0 reports a hundredth of the bin step, 2.9296875 / 100, in place of 0 Hz, which has no
    // logarithm.
    EXPECT_DOUBLE_EQ(c.frequencies[0], 0.029296875);
    EXPECT_DOUBLE_EQ(c.frequencies[8192], 24000.0);
    // Levels are relative to 20e-6: 20·log10(1 / 20e-6) = 93.979 dB.
    EXPECT_NEAR(c.levels[5], 93.97940008672037, 1e-12);
    EXPECT_EQ(c.phases[5], 0.0);
    EXPECT_NEAR(Curve::fromSpectrum({{0.0f, -2.0f}}, FrequencyGrid{48000, 1, 1.0, 0}).phases[0], -90.0, 1e-12);
    EXPECT_THROW(Curve::fromSpectrum(CxFloatVector(10), g), std::invalid_argument);
}

TEST(Curve, TimeOffsetAddsItsPhase)
{
    // Bins at 500 and 1000 Hz: step 2π·500 rad/s.
    const FrequencyGrid g{48000, 3, 2 * pi * 500, 1.0};
    // The offset counts in milliseconds: 1 ms is a full turn of 360 degrees at 1000 Hz and half a
    // turn at 500 Hz.
    const Curve c = Curve::fromSpectrum(CxFloatVector(3, {1.0f, 0.0f}), g);
    EXPECT_NEAR(c.phases[2], 0.0, 1e-9);     // fmod(360 + 180, 360) − 180
    EXPECT_NEAR(c.phases[1], -180.0, 1e-9);  // fmod(180 + 180, 360) − 180
    // fmod keeps the dividend's sign: a phase of −170 at 0 Hz stays −170, not wrapped upwards.
    const FrequencyGrid one{48000, 1, 1.0, 2.0};
    EXPECT_NEAR(Curve::fromSpectrum({std::polar(1.0f, static_cast<float>(-170 * pi / 180))}, one).phases[0], -170.0,
                1e-4);
}

TEST(Curve, ComplexCurveConversions)
{
    ComplexCurve cc{{{1.0, 0.0}, {0.0, 0.0}, {0.0, 20e-6}, {-3.0, 0.0}}, {100, 200, 300, 400}};
    const Curve spl = Curve::toSplDbAndPhase(cc);
    EXPECT_EQ(spl.frequencies, cc.frequencies);
    EXPECT_NEAR(spl.levels[0], 93.97940008672037, 1e-12);
    EXPECT_NEAR(spl.levels[2], 0.0, 1e-9);
    EXPECT_NEAR(spl.phases[2], 90.0, 1e-12);
    EXPECT_NEAR(spl.phases[3], 180.0, 1e-12);
    const Curve db = Curve::toDbAndPhase(cc);
    EXPECT_EQ(db.levels[0], 0.0);
    // A zero has no logarithm, so its power is floored at the smallest normal double and the level
    // stays finite.
    EXPECT_DOUBLE_EQ(db.levels[1], 10 * std::log10(2.2250738585072014e-308));
    EXPECT_NEAR(db.levels[1], -3076.5, 0.1);
    EXPECT_EQ(db.phases[1], 0.0);
    EXPECT_NEAR(db.levels[3], 20 * std::log10(3.0), 1e-12);
}

TEST(Curve, GroupDelayWithItsWrapWindow)
{
    // The delay is −Δ / (360·Δf), placed midway between the two points: −36 degrees over 100 Hz
    // gives 36 / 36000 s = 1 ms at 150 Hz.
    const struct
    {
        double f0, f1, p0, p1;
        double atHz, ms;
    } cases[] = {
        {100, 200, 0, -36, 150, 1.0},
        {1000, 1100, -170, 170, 1050, 20.0 / 36.0}, // Δ = 340 wraps to −20
        {1000, 1100, 10, 100, 1050, -2.5},          // Δ = 90 stays unwrapped: a negative group delay
        {1000, 1100, 100, -180, 1050, -80.0 / 36.0}, // Δ = −280 wraps to 80
    };
    for (const auto &c : cases) {
        Curve curve{{c.f0, c.f1}, {0, 0}, {c.p0, c.p1}};
        const auto [f, gd] = Curve::groupDelayMs(curve);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_DOUBLE_EQ(f[0], c.atHz);
        EXPECT_NEAR(gd[0], c.ms, 1e-12) << c.p0 << " " << c.p1;
    }
    EXPECT_TRUE(Curve::groupDelayMs(Curve{{100}, {0}, {0}}).first.empty());
    EXPECT_TRUE(Curve::groupDelayMs(Curve{}).second.empty());
}

TEST(ImpulseTiming, PureDelay)
{
    const CxFloatVector s = delaySpectrum(48);
    EXPECT_NEAR(impulseOnsetMs(s, 48000), 1.0, 1e-12);
    EXPECT_NEAR(impulseCentreMs(s, 48000), 1.0, 1e-4);

    // Two impulses 40 dB apart: the onset is the louder one, the centre lies just after the quieter first one.
    const CxFloatVector early = delaySpectrum(10), late = delaySpectrum(100);
    CxFloatVector two(8193);
    for (std::size_t k = 0; k < two.size(); ++k)
        two[k] = 0.01f * early[k] + late[k];
    EXPECT_NEAR(impulseOnsetMs(two, 48000), 100.0 / 48.0, 1e-12);
    // The centre weights by energy: amplitude 0.01 counts 1e-4, so the mean is 100.001 / 1.0001 =
    // 99.991 samples, or 2.0831 ms.
    EXPECT_NEAR(impulseCentreMs(two, 48000), (10 * 1e-4 + 100) / (1 + 1e-4) / 48.0, 1e-4);
}

TEST(ImpulseTiming, TooFewBins)
{
    try {
        impulseOnsetMs({{1.0f, 0.0f}}, 48000);
        ADD_FAILURE();
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "Mat::max(): object has no elements");
    }
    EXPECT_THROW(impulseOnsetMs({}, 48000), std::logic_error);
    // With no bins the onset throws but the centre returns NaN, which a caller has to test for.
    EXPECT_TRUE(std::isnan(impulseCentreMs({}, 48000)));
}
