/*
 * Checks FIR filters and taper windows against closed formulas, against properties such as
 * symmetry, and against reference windows from an external SciPy oracle. Filters are built from a
 * length, from given taps or from the product of channel responses, then read back as taps,
 * spectrum, delay or response at an angular frequency. What ties these together is the frequency
 * grid: B bins stand for a real transform of 2·B − 2 samples, which limits how many taps can
 * count. Small grids of 9 bins keep the expected numbers easy to work out by hand.
 */
#include "core/dsp/biquadfilter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/measuredfilter.h"

#include "scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Ost;

namespace {
// The step is in radians per second and puts the last bin at π·fs, half the sample rate. With 9
// bins, bin k lies at k·π/8 radians per sample. At least two bins are needed, since the step
// divides by bins − 1.
FrequencyGrid smallGrid(quint64 bins, double fs = 48000.0)
{
    FrequencyGrid g;
    g.sampleRate = fs;
    g.binCount = bins;
    g.step = boost::math::double_constants::pi * fs / static_cast<double>(bins - 1);
    return g;
}
} // namespace

TEST(FirFilter, PassThroughAndDelays)
{
    const FrequencyGrid g;
    const auto one = FirFilter::create(1, g);
    ASSERT_EQ(one->spectrum().size(), 8193u);
    for (const auto &v : one->spectrum())
        ASSERT_EQ(v, std::complex<float>(1.0f, 0.0f));
    EXPECT_EQ(one->latency(), 0.0);
    EXPECT_EQ(one->energyCentroid(), 0.0);
    EXPECT_EQ(one->peakMagnitude(), 1.0f);
    EXPECT_EQ(FirFilter::create(64, g)->taps().size(), 64u);
    // Pass-throughs on another bin count get a spectrum of their own length.
    const auto small = FirFilter::create(3, smallGrid(9));
    ASSERT_EQ(small->spectrum().size(), 9u);
    for (const auto &v : small->spectrum())
        ASSERT_EQ(v, std::complex<float>(1.0f, 0.0f));
    EXPECT_THROW(FirFilter::create(0, g), std::out_of_range);

    const std::vector<float> seven{0.1f, 0.2f, 0.3f, 1.0f, 0.3f, 0.2f, 0.1f};
    // The last argument decides whether the filter reports a delay: false gives 7 / 2 = 3 samples
    // in integer division, true gives 0 for the same taps.
    const auto delayed = FirFilter::fromTaps(seven, g, false);
    EXPECT_EQ(delayed->delaySamples(), 3);
    EXPECT_DOUBLE_EQ(delayed->latency(), 3.0 / 48000.0);
    EXPECT_EQ(FirFilter::fromTaps(seven, g, true)->delaySamples(), 0);
    EXPECT_NEAR(delayed->energyCentroid(), 3.0, 1e-6); // symmetric taps
    EXPECT_TRUE(delayed->window().empty());
}

TEST(FirFilter, SpectrumOfTheTaps)
{
    // Taps (1, −1): H = 1 − e^(−iωT); and taps beyond 2·bins − 2 are ignored.
    const FrequencyGrid g = smallGrid(9);
    const auto f = FirFilter::fromTaps({1.0f, -1.0f}, g, true);
    for (quint64 k = 0; k < g.binCount; ++k) {
        const double x = static_cast<double>(k) * g.step / g.sampleRate;
        // 1 − e^(−ix) has real part 1 − cos x and imaginary part +sin x, so a spectrum with the
        // opposite sign convention would fail here. Bin 0 gives 0 and bin 8, where x = π, gives 2.
        const std::complex<double> e(1.0 - std::cos(x), std::sin(x));
        EXPECT_NEAR(std::abs(std::complex<double>(f->spectrum()[k]) - e), 0.0, 1e-6) << k;
    }
    // Real taps have a purely real spectrum at zero and at half the sample rate, so these are
    // compared exactly instead of within a tolerance.
    EXPECT_EQ(f->spectrum().front().imag(), 0.0f);
    EXPECT_EQ(f->spectrum().back().imag(), 0.0f);
    EXPECT_EQ(f->responseOnGrid(), f->spectrum());

    std::vector<float> longTaps(20, 0.0f);
    longTaps[3] = 0.5f;
    longTaps[17] = 7.0f; // beyond the 16 samples of the transform
    std::vector<float> cut(longTaps.begin(), longTaps.begin() + 16);
    EXPECT_EQ(FirFilter::fromTaps(longTaps, g, true)->spectrum(), FirFilter::fromTaps(cut, g, true)->spectrum());
    // The surplus taps are left out of the transform but stay in the filter, so taps() and
    // spectrum() can describe different lengths.
    EXPECT_EQ(FirFilter::fromTaps(longTaps, g, true)->taps().size(), 20u);
}

TEST(FirFilter, NearestBinInterpolationAndOutOfRange)
{
    const FrequencyGrid g = smallGrid(9);
    const auto f = FirFilter::fromTaps({0.25f, 1.0f, -0.5f}, g, true);
    EXPECT_EQ(f->response(g.step * 8), std::complex<double>(f->spectrum()[8]));
    // Halfway between two bins rounds up: 2.5 steps reads bin 3, while 2.4 steps reads bin 2.
    EXPECT_EQ(f->response(g.step * 2.5), std::complex<double>(f->spectrum()[3]));
    EXPECT_EQ(f->response(g.step * 2.4), std::complex<double>(f->spectrum()[2]));
    testing::internal::CaptureStderr();
    EXPECT_EQ(f->response(g.step * 9), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(f->response(-g.step), std::complex<double>(0.0, 0.0));
    // NaN compares false with everything and 1e300 fits no integer type, so the range has to be
    // settled in floating point before a bin index is formed.
    EXPECT_EQ(f->response(std::numeric_limits<double>::quiet_NaN()), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(f->response(1e300), std::complex<double>(0.0, 0.0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: requested filter frequency "), std::string::npos);
    EXPECT_NE(err.find(" out of range."), std::string::npos);

    EXPECT_NEAR(std::abs(f->interpolatedResponse(g.step * 3) - std::complex<double>(f->spectrum()[3])), 0.0, 1e-6);
    const std::complex<double> mid = f->interpolatedResponse(g.step * 3.5);
    // Halfway between bins the magnitude is the geometric mean of the neighbours, which means
    // interpolation is linear in log magnitude. Unlike response(), which warns and returns 0, this
    // call throws beyond the last bin.
    EXPECT_NEAR(std::abs(mid), std::sqrt(std::abs(f->spectrum()[3]) * std::abs(f->spectrum()[4])), 1e-5);
    EXPECT_THROW(f->interpolatedResponse(g.step * 9.5), std::out_of_range);
}

TEST(FirFilter, FromChannelResponses)
{
    GridFft gf(FrequencyGrid{});
    const FrequencyGrid &g = gf.grid;
    auto gain = std::make_shared<GainDelayPhaseFilter>(g);
    gain->gain = 0.5;
    auto eq = std::make_shared<BiquadFilter>(2000, 4, 1.0, 6.0, g);
    // Here the last argument inverts polarity, unlike the one of fromTaps(). The delay of 256 is
    // half the 512 taps.
    const auto f = FirFilter::fromChannelResponses(gf, {gain, eq}, 512, false);
    ASSERT_EQ(f->taps().size(), 512u);
    EXPECT_EQ(f->delaySamples(), 256);
    // The linear-phase FIR reproduces the magnitude of the product well above its resolution of fs/512.
    for (double hz : {1000.0, 2000.0, 5000.0, 12000.0}) {
        // Responses take angular frequency. The lowest probe, 1000 Hz, is more than ten times the
        // resolution of 48000 / 512 = 93.75 Hz.
        const double w = boost::math::double_constants::two_pi * hz;
        EXPECT_NEAR(std::abs(f->response(w)), std::abs(0.5 * eq->response(w)), 0.02) << hz;
    }
    const auto inverted = FirFilter::fromChannelResponses(gf, {gain, eq}, 512, true);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_EQ(inverted->taps()[i], -f->taps()[i]) << i;

    // Pure gain: the centred impulse sits at tap n/2 (and the window is 1 there).
    const auto impulse = FirFilter::fromChannelResponses(gf, {gain}, 64, false);
    EXPECT_NEAR(impulse->taps()[32], 0.5f, 1e-6f);
    EXPECT_NEAR(impulse->taps()[31], 0.0f, 1e-6f);

    // An empty list is refused, and so is a channel whose bin count (100) differs from the 8193 of
    // the transform's grid.
    EXPECT_THROW(FirFilter::fromChannelResponses(gf, {}, 512, false), std::out_of_range);
    FrequencyGrid shortGrid = g;
    shortGrid.binCount = 100;
    auto shortMeasured = std::make_shared<MeasuredFilter>(CxFloatVector(100, {1, 0}), shortGrid);
    EXPECT_THROW(FirFilter::fromChannelResponses(gf, {gain, shortMeasured}, 512, false), std::out_of_range);
    // The 8193 bins allow at most 2·8193 − 2 = 16384 taps, so 16385 is one too many.
    EXPECT_THROW(FirFilter::fromChannelResponses(gf, {gain}, 16385, false), std::logic_error);
    EXPECT_THROW(FirFilter::fromChannelResponses(gf, {gain}, -2, false), std::logic_error);
}

TEST(FirFilter, FftOfAnotherSizeIsRefused)
{
    Fft fft(17);
    // The default grid needs a transform of 16384 samples, so one made for 17 cannot serve it.
    EXPECT_THROW(FirFilter(FrequencyGrid{}, {1.0f}, fft, 0), std::invalid_argument);
}

// Windows against scipy.signal.windows (Tukey, Hann) and the Planck taper against its formula in numpy.
// Tolerance 1e-7: the values are computed in double and rounded to float (half an ulp of 1 is 6e-8).
TEST(TaperedWindow, MatchesScipyWindows)
{
    struct Case
    {
        // The type selects the taper under test and the kind names its reference, so the two must
        // agree within a row. A cosine taper of fraction 1 is compared with Hann because a Tukey
        // window becomes Hann there.
        int n;
        int type;
        double fraction;
        QString kind;
    };
    const Case cases[] = {
        {64, CosineTaper, 0.5, "tukey"}, {101, CosineTaper, 0.5, "tukey"}, {512, CosineTaper, 0.25, "tukey"},
        {33, CosineTaper, 1.0, "hann"},  {1000, CosineTaper, 1.0, "hann"}, {64, PlanckTaper, 0.5, "planck"},
        {257, PlanckTaper, 0.1, "planck"}, {10, PlanckTaper, 1.0, "planck"},
    };
    QJsonArray args;
    for (const Case &c : cases)
        args.append(QJsonObject{{"n", c.n}, {"kind", c.kind}, {"alpha", c.fraction}, {"fraction", c.fraction}});
    const std::vector<double> ref = runOracle("window", args);
    // The oracle returns the windows joined end to end, and k runs on across cases. The second
    // case therefore starts at ref[64], and the lengths add up to 2041 values.
    std::size_t k = 0;
    for (const Case &c : cases) {
        const std::vector<float> w = taperedWindow(c.n, c.type, c.fraction, c.type, c.fraction);
        ASSERT_EQ(w.size(), static_cast<std::size_t>(c.n));
        ASSERT_LE(k + w.size(), ref.size());
        for (std::size_t i = 0; i < w.size(); ++i, ++k)
            ASSERT_NEAR(w[i], ref[k], 1e-7) << c.kind.toStdString() << " n " << c.n << " i " << i;
    }
    EXPECT_EQ(k, ref.size());
    EXPECT_EQ(taperedWindow(64, 0.5), taperedWindow(64, CosineTaper, 0.5, CosineTaper, 0.5));
}

TEST(TaperedWindow, OddArgumentsStayInsideTheWindow)
{
    // Lengths of zero or less give an empty window and a single sample stays at 1.
    EXPECT_TRUE(taperedWindow(0, 0.5).empty());
    EXPECT_TRUE(taperedWindow(-3, 0.5).empty());
    EXPECT_EQ(taperedWindow(1, 0.5), std::vector<float>{1.0f});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double fraction : {2.5, 7.0, inf, nan, -1.0, 0.0}) {
        for (int type : {CosineTaper, PlanckTaper}) {
            const std::vector<float> w = taperedWindow(16, type, fraction, type, fraction);
            ASSERT_EQ(w.size(), 16u);
            for (float v : w)
                EXPECT_FALSE(std::isnan(v)) << fraction;
        }
    }
    // Tiny fractions leave the window at 1 except its last value; unknown types leave their side alone.
    const std::vector<float> tiny = taperedWindow(16, CosineTaper, 0.0, 2, 0.5);
    EXPECT_EQ(tiny[0], 0.0f);
    EXPECT_EQ(tiny[1], 1.0f);
    EXPECT_EQ(tiny[15], 1.0f);
    const std::vector<float> rightOnly = taperedWindow(16, 5, 0.5, CosineTaper, 0.5);
    EXPECT_EQ(rightOnly[0], 1.0f);
    EXPECT_NEAR(rightOnly[15], 0.0f, 1e-7f);
}
