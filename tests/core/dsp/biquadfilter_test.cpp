/*
 * Checks BiquadFilter from three sides: against a scipy reference, against closed-form values, and
 * by comparing its own evaluation paths with each other. design() turns type, frequency, quality
 * and gain into coefficients, response() evaluates them at one angular frequency in rad/s, and the
 * grid methods do so for every bin of a FrequencyGrid. The tests share no state and can run in any
 * order.
 */
#include "core/dsp/biquadfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/serialfilter.h"

#include "scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <QtConcurrent>

#include <functional>

#include <cmath>
#include <stdexcept>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

// One row of the scipy comparison. The type comes first here, whereas the BiquadFilter constructor
// takes the frequency first, so the fields must be passed by name.
struct BandCase
{
    int type;
    // frequency and fs are in Hz, gain is in dB.
    double frequency, quality, gain, fs;
};
} // namespace

// Every type against scipy's bilinear transform of the analogue prototype, over all bins of the grid.
// Tolerance: the float32 result rounds at 6e-8 relative; the two double evaluations differ by cancellation near
// the zeros (high pass at 0 Hz, low pass at Nyquist), which the absolute floor of 1e-7 (−140 dB) covers.
TEST(BiquadFilter, MatchesScipyBilinearForEveryType)
{
    // Covers types 0 to 10 at least once; only types 4 to 8 get a non-zero gain, each with boost
    // and cut except type 7 and 5 at one quality only.
    const BandCase cases[] = {
        {0, 1000, 1, 0, 48000},     {1, 250, 0.707, 0, 48000},   {1, 12000, 3, 0, 48000},
        {2, 80, 1, 0, 48000},       {3, 5000, 0.5, 0, 96000},    {4, 1000, 1, 6, 48000},
        {4, 1000, 1, -6, 48000},    {4, 16000, 8, 12, 48000},    {4, 40, 0.3, -15, 96000},
        {5, 200, 1, 9, 48000},      {5, 200, 1, -9, 48000},      {6, 150, 0.7, 12, 48000},
        {6, 150, 0.7, -4, 96000},   {7, 6000, 1, 3, 48000},      {7, 6000, 1, -3, 48000},
        {8, 8000, 0.9, 12, 48000},  {8, 8000, 0.9, -12, 48000},  {9, 700, 1, 0, 48000},
        {10, 2000, 2, 0, 48000},    {10, 300, 0.6, 0, 96000},
    };
    QJsonArray args;
    for (const BandCase &c : cases) {
        // Bin count and step go to the oracle too, so both sides sample the same frequencies.
        const FrequencyGrid g = FrequencyGrid::forSampleRate(c.fs);
        args.append(QJsonObject{{"type", c.type},
                                {"frequency", c.frequency},
                                {"quality", c.quality},
                                {"gain", c.gain},
                                {"fs", c.fs},
                                {"bins", static_cast<double>(g.binCount)},
                                {"step", g.step}});
    }
    const auto ref = runComplexOracle("biquad", args);
    // Both sample rates used here must give 8193 bins, so 20 cases need 163860 values. Stopping
    // here on a mismatch keeps ref[k] below from reading past the end.
    ASSERT_EQ(ref.size(), std::size(cases) * 8193);
    // Runs on across the cases, because the reference is one flat array in case order: bin 0 of
    // the second case is ref[8193].
    std::size_t k = 0;
    for (const BandCase &c : cases) {
        const BiquadFilter f(c.frequency, c.type, c.quality, c.gain, FrequencyGrid::forSampleRate(c.fs));
        const CxFloatVector ours = f.responseOnGrid();
        for (std::size_t i = 0; i < ours.size(); ++i, ++k) {
            const std::complex<double> o(ours[i].real(), ours[i].imag());
            ASSERT_LE(std::abs(o - ref[k]), 1e-6 * std::abs(ref[k]) + 1e-7)
                << "type " << c.type << " f " << c.frequency << " gain " << c.gain << " bin " << i;
        }
    }
}

// A cut of the same size must be the exact reciprocal of the boost, so the product of both
// responses is 1 with no phase left. The last probe, 150000 rad/s, is about 23873 Hz, just under
// Nyquist.
TEST(BiquadFilter, BellPeakAndCutIsTheInverseBoost)
{
    const FrequencyGrid g = FrequencyGrid::forSampleRate(48000);
    const BiquadFilter boost(1000, 4, 1, 6, g);
    const BiquadFilter cut(1000, 4, 1, -6, g);
    // At the centre frequency the bell reaches its full gain: 6 dB is a factor of about 1.995.
    EXPECT_NEAR(std::abs(boost.response(2 * pi * 1000)), std::pow(10.0, 6.0 / 20.0), 1e-12);
    for (double w : {0.0, 100.0, 6283.0, 50000.0, 150000.0}) {
        const std::complex<double> p = boost.response(w) * cut.response(w);
        EXPECT_NEAR(p.real(), 1.0, 1e-12) << w;
        EXPECT_NEAR(p.imag(), 0.0, 1e-12) << w;
    }
}

// Below 0.01 dB in either direction, design() replaces the band by a constant factor, which makes
// the response independent of frequency. The comparisons are exact because these are fixed values,
// not computed ones.
TEST(BiquadFilter, FlatBandBelowAHundredthOfADecibel)
{
    const FrequencyGrid g;
    for (int type : {4, 5, 6, 7, 8}) {
        for (double gain : {0.005, -0.009, 0.0}) {
            const BiquadCoefficients c = BiquadFilter::design({1000, type, 1, gain}, g.sampleRate);
            EXPECT_EQ(c.b0, 1.000000238);
            EXPECT_EQ(c.b1, 0.0);
            EXPECT_EQ(c.b2, 0.0);
            EXPECT_EQ(c.a1, 0.0);
            EXPECT_EQ(c.a2, 0.0);
        }
        // The threshold itself is excluded: at exactly 0.01 dB the real design applies and a1 is
        // no longer zero.
        EXPECT_NE(BiquadFilter::design({1000, type, 1, 0.01}, g.sampleRate).a1, 0.0);
    }
    EXPECT_EQ(BiquadFilter(1000, 4, 1, 0.005, g).response(1234.5), std::complex<double>(1.000000238, 0.0));
}

TEST(BiquadFilter, FirstOrderLowPassCoefficients)
{
    // K is about 0.0655, which gives b0 = b1 ≈ 0.0615 and a1 ≈ -0.877. The gain at 0 Hz is then
    // (b0 + b1) / (1 + a1) = 1.
    const double K = std::tan(pi * 1000.0 / 48000.0);
    const BiquadCoefficients c = BiquadFilter::design({1000, 0, 1, 0}, 48000);
    EXPECT_DOUBLE_EQ(c.b0, K / (K + 1));
    EXPECT_DOUBLE_EQ(c.b1, K / (K + 1));
    EXPECT_DOUBLE_EQ(c.a1, (K - 1) / (K + 1));
    EXPECT_EQ(c.a2, 0.0);
    EXPECT_EQ(c.b2, 0.0);
}

TEST(BiquadFilter, AllpassesAndShelfEnds)
{
    const FrequencyGrid g;
    const BiquadFilter ap1(700, 9, 1, 0, g), ap2(2000, 10, 2, 0, g);
    // Geometric steps spread the probes evenly over the octaves up to Nyquist at 48 kHz.
    for (double f = 10; f < 24000; f *= 1.37) {
        EXPECT_NEAR(std::abs(ap1.response(2 * pi * f)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(ap2.response(2 * pi * f)), 1.0, 1e-12);
    }
    const double A = std::pow(10.0, 12.0 / 20.0);
    const BiquadFilter low(300, 6, 0.7, 12, g), high(3000, 8, 0.7, 12, g);
    EXPECT_NEAR(std::abs(low.response(0)), A, 1e-9);
    // pi * 48000 is 2 * pi * 24000, the Nyquist frequency, where the low shelf must have returned
    // to unity; the high shelf mirrors this.
    EXPECT_NEAR(std::abs(low.response(pi * 48000)), 1.0, 1e-9);
    EXPECT_NEAR(std::abs(high.response(0)), 1.0, 1e-9);
    EXPECT_NEAR(std::abs(high.response(pi * 48000)), A, 1e-9);
}

// The constructor itself must throw, for a type just above the range and for a negative one, so
// ADD_FAILURE is reached only if it returns normally.
TEST(BiquadFilter, IllegalTypeThrowsAStandardError)
{
    for (int type : {11, -1}) {
        try {
            BiquadFilter(1000, type, 1, 0, FrequencyGrid{});
            ADD_FAILURE() << "no throw for " << type;
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Illegal Biquad Type");
        }
    }
}

TEST(BiquadFilter, GridResponseIsBitIdenticalToPointResponse)
{
    // The precomputed phasors and the vectorised division must not change a single bit, also on a grid that
    // differs from the filter's (chains: see SectionProduct).
    const BiquadFilter f(3150, 4, 2.5, -7.5, FrequencyGrid::forSampleRate(96000));
    for (const FrequencyGrid &g : {f.grid(), FrequencyGrid{}}) {
        const CxFloatVector r = f.responseOn(g);
        // evaluateOn() writes into the caller's buffer, which must already hold binCount elements.
        std::vector<std::complex<double>> d(g.binCount);
        f.evaluateOn(g, d.data());
        for (quint64 i = 0; i < g.binCount; ++i) {
            // The frequency has to be formed as index times step; accumulating the step would
            // round differently and break the exact comparison.
            const std::complex<double> e = f.response(static_cast<double>(i) * g.step);
            ASSERT_EQ(d[i], e) << i;
            // The float result must equal the double result rounded once at the end, so no
            // intermediate step may run in single precision.
            ASSERT_EQ(r[i], std::complex<float>(static_cast<float>(e.real()), static_cast<float>(e.imag()))) << i;
        }
    }
}

// A frequency of 0 is accepted without an exception. For type 0 the NaN reaches the caller through
// response(), while type 1 yields a number at the same point.
TEST(BiquadFilter, ZeroFrequencyFirstOrderGivesNaN)
{
    const BiquadFilter f(0, 0, 1, 0, FrequencyGrid{});
    EXPECT_TRUE(std::isnan(f.response(100.0).real()));
    const BiquadFilter second(0, 1, 1, 0, FrequencyGrid{});
    EXPECT_FALSE(std::isnan(second.response(100.0).real()));
}

TEST(BiquadFilter, ChainSharedByPoolThreads)
{
    // Filters are evaluated read-only from many tasks at once, on their own grid and on another.
    auto chain = std::make_shared<SerialFilter>();
    for (int i = 0; i < 8; ++i)
        chain->append(std::make_shared<BiquadFilter>(50.0 * (i + 1), 4, 1.5, 3.0, FrequencyGrid::forSampleRate(96000)));
    const FrequencyGrid other = FrequencyGrid::forSampleRate(96000);
    // Both references are computed on this thread before the pool starts, so any later difference
    // comes from concurrent evaluation.
    const CxFloatVector expectedDefault = chain->responseOnGrid();
    const CxFloatVector expectedOther = chain->responseOn(other);
    QList<int> jobs;
    for (int i = 0; i < 32; ++i)
        jobs.append(i);
    // Odd jobs use the chain's own grid, even jobs the passed one, so both paths overlap.
    // Capturing by reference works because blockingMapped returns only after every job has
    // finished.
    const std::function<bool(const int &)> evaluate = [&](const int &i) {
        return i % 2 ? chain->responseOnGrid() == expectedDefault : chain->responseOn(other) == expectedOther;
    };
    for (bool ok : QtConcurrent::blockingMapped(jobs, evaluate))
        EXPECT_TRUE(ok);
}
