/*
 * Checks the frequency responses that filters give at a single angular frequency and over a whole
 * grid, and that both ways agree. Grids and logarithmic band axes are checked first, since they
 * set the frequencies the rest works on. Chains then combine shared member filters by product or
 * sum, and single filters are compared with their formula or with stored bins. Many comparisons
 * are exact on purpose: a faster grid path may not differ from the plain calculation even in the
 * last bit.
 */
#include "core/dsp/bypassfilter.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/logbandaxis.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/parallelfilter.h"
#include "core/dsp/serialfilter.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

// Leaves the phase at its default. The caller keeps a shared pointer, so it can still change the
// filter after appending it to a chain.
std::shared_ptr<GainDelayPhaseFilter> gainFilter(double gain, double delay)
{
    auto f = std::make_shared<GainDelayPhaseFilter>();
    f->gain = gain;
    f->delay = delay;
    return f;
}
} // namespace

TEST(FrequencyGrid, DefaultAndSampleRateGrids)
{
    const FrequencyGrid d;
    EXPECT_EQ(d.sampleRate, 48000.0);
    EXPECT_EQ(d.binCount, 8193u);
    // The step is in radians per second: 48000·π / 8192 = 18.4078, so bin 8192 lies at half the
    // sample rate.
    EXPECT_EQ(d.step, 18.407769454627694);
    EXPECT_EQ(d.offsetMs, 0.0);

    const FrequencyGrid g = FrequencyGrid::forSampleRate(96000.0);
    EXPECT_EQ(g.sampleRate, 96000.0);
    EXPECT_EQ(g.binCount, 8193u);
    EXPECT_DOUBLE_EQ(g.step * 8192.0, 96000.0 * pi); // last bin at Nyquist
}

TEST(LogBandAxis, DefaultAxisEdges)
{
    const LogBandAxis &a = defaultBandAxis();
    ASSERT_EQ(a.edges.size(), 242u);
    EXPECT_EQ(a.startIndex, -133);
    EXPECT_EQ(a.bandsPerOctave, 24);
    // Relative 1e-15: pow and the 2π factor round differently from the reference figures by an ulp or two.
    EXPECT_NEAR(a.edges[0] / (2 * pi * 21.752040340195233), 1.0, 1e-15);
    EXPECT_NEAR(a.edges[133] / (2 * pi * 1000.0), 1.0, 1e-15);
    EXPECT_NEAR(a.edges[241] / (2 * pi * 22387.21138568339), 1.0, 1e-15);
    for (std::size_t k = 0; k < a.edges.size(); ++k) {
        // indexOf() inverts the edge formula and returns a fractional position, so an edge must
        // map back to its own index.
        EXPECT_NEAR(a.indexOf(a.edges[k]), static_cast<double>(k), 1e-9) << k;
        if (k > 0) {
            EXPECT_GT(a.edges[k], a.edges[k - 1]);
        }
    }
}

// With 3 bands per octave a band spans 10^0.1 and half of one 10^0.05. Edge 4, the one with index
// 0, therefore lies half a band below 1 kHz, and 1 kHz falls midway between edges 4 and 5, at
// position 4.5.
TEST(LogBandAxis, OddBandsPerOctaveIsShiftedByHalfABand)
{
    const LogBandAxis a(10, -4, 3);
    EXPECT_NEAR(a.edges[4], 2 * pi * 1000.0 * std::pow(10.0, -0.05), 1e-9);
    EXPECT_NEAR(a.indexOf(2 * pi * 1000.0), 4.5, 1e-12);
}

TEST(LogBandAxis, CountsAndRanges)
{
    EXPECT_TRUE(LogBandAxis(0, 0, 24).edges.empty());
    EXPECT_THROW(LogBandAxis(-1, 0, 24), std::length_error);

    const LogBandAxis a(20, -5, 24);
    // The result holds the first and last position, both inclusive. An axis starting at −2 begins
    // 3 places into one starting at −5, so 5 entries cover 3 to 7. With 17 entries the end is 19,
    // the last position that exists; 18 would need 20.
    EXPECT_EQ(a.rangeOf(LogBandAxis(20, -5, 24)), std::make_optional(std::make_pair(0, 19)));
    EXPECT_EQ(a.rangeOf(LogBandAxis(5, -2, 24)), std::make_optional(std::make_pair(3, 7)));
    EXPECT_EQ(a.rangeOf(LogBandAxis(17, -2, 24)), std::make_optional(std::make_pair(3, 19)));
    EXPECT_FALSE(a.rangeOf(LogBandAxis(5, -2, 12)));  // other resolution
    EXPECT_FALSE(a.rangeOf(LogBandAxis(5, -6, 24)));  // starts below
    EXPECT_FALSE(a.rangeOf(LogBandAxis(18, -2, 24))); // ends beyond
}

TEST(Chains, SerialAndParallelOfTwoGains)
{
    auto two = gainFilter(2.0, 0.001);
    auto three = gainFilter(3.0, 0.0025);
    // Without delays the responses are real at any frequency, so 2·3 = 6 and 2 + 3 = 5 can be
    // compared exactly.
    two->delay = 0.0;
    three->delay = 0.0;
    SerialFilter s;
    EXPECT_EQ(s.append(two), 0u);
    EXPECT_EQ(s.append(three), 1u);
    ParallelFilter p;
    p.append(two);
    p.append(three);
    for (double w : {0.0, 1.0, 1000.0, 150000.0}) {
        EXPECT_EQ(s.response(w), std::complex<double>(6.0, 0.0));
        EXPECT_EQ(p.response(w), std::complex<double>(5.0, 0.0));
    }
    // Changed after appending: the chains must see the new delays through their shared members. In
    // series the delays add up, 1 + 2.5 = 3.5 ms; in parallel the earliest path counts, 1 ms.
    two->delay = 0.001;
    three->delay = 0.0025;
    EXPECT_DOUBLE_EQ(s.latency(), 0.0035);
    EXPECT_DOUBLE_EQ(p.latency(), 0.001);

    // Copies share their members.
    SerialFilter copy(s);
    ASSERT_EQ(copy.members().size(), 2u);
    EXPECT_EQ(copy.members()[0].get(), two.get());
}

// An empty product is 1 and an empty sum is 0. Likewise the latency of an empty parallel chain is
// the largest finite double, the neutral start of a minimum, and not 0.
TEST(Chains, EmptyChainsAreNeutral)
{
    SerialFilter s;
    ParallelFilter p;
    EXPECT_EQ(s.response(100.0), std::complex<double>(1.0, 0.0));
    EXPECT_EQ(p.response(100.0), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(s.latency(), 0.0);
    EXPECT_EQ(p.latency(), 1.7976931348623157e308);
    const CxFloatVector r = s.responseOnGrid();
    ASSERT_EQ(r.size(), 8193u);
    EXPECT_EQ(r.back(), std::complex<float>(1.0f, 0.0f));
}

TEST(Chains, GridResponseEqualsPointResponse)
{
    // Nested chains over the grid must give exactly the per-bin product and sum converted at the end.
    auto a = gainFilter(0.7, 0.0013);
    a->phase = 0.4;
    auto b = gainFilter(1.9, 0.0002);
    auto inner = std::make_shared<ParallelFilter>();
    inner->append(a);
    inner->append(b);
    SerialFilter s;
    s.append(inner);
    // The same filter object sits in the inner sum and in the outer product, giving (a + b)·a, so
    // evaluating it in one place must not disturb the other.
    s.append(a);
    const FrequencyGrid g;
    const CxFloatVector r = s.responseOnGrid();
    std::vector<std::complex<double>> d(g.binCount);
    // Writes one value per bin into memory the caller provides, which must already hold binCount
    // elements.
    s.evaluateOn(g, d.data());
    ASSERT_EQ(r.size(), g.binCount);
    for (quint64 i = 0; i < g.binCount; ++i) {
        // Equality holds only if the grid path also takes each frequency as i·step; adding up
        // steps would gather rounding errors.
        const std::complex<double> e = s.response(static_cast<double>(i) * g.step);
        ASSERT_EQ(d[i], e) << i;
        ASSERT_EQ(r[i], std::complex<float>(static_cast<float>(e.real()), static_cast<float>(e.imag()))) << i;
    }
}

// The response is gain·e^(i(phase − ω·delay)). At ω = 0 the phase π alone turns 0.5 into −0.5; the
// tolerance is there because π is rounded and its sine is not quite 0.
TEST(GainDelayPhaseFilter, PolarityInversionWithDelay)
{
    GainDelayPhaseFilter f;
    EXPECT_EQ(f.response(123.0), std::complex<double>(1.0, 0.0));
    f.gain = 0.5;
    f.phase = pi;
    f.delay = 0.001;
    EXPECT_NEAR(f.response(0.0).real(), -0.5, 1e-15);
    EXPECT_NEAR(f.response(0.0).imag(), 0.0, 1e-15);
    const double w = 2 * pi * 440.0;
    EXPECT_DOUBLE_EQ(f.response(w).real(), 0.5 * std::cos(pi - w * 0.001));
    EXPECT_DOUBLE_EQ(f.response(w).imag(), 0.5 * std::sin(pi - w * 0.001));
    EXPECT_EQ(f.latency(), 0.001);
}

// Bytes are compared because == would reject equal NaNs and would take −0.0 for 0.0. The sign of
// zero matters here: gain −2 with phase 0 gives the imaginary part −2·sin(0) = −0.0, so a shortcut
// that simply writes 0.0 would fail.
TEST(GainDelayPhaseFilter, PlainGainsAreTheFullFormulaBitForBit)
{
    const FrequencyGrid g;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double gain : {0.5, -2.0, 0.0, nan}) {
        for (double phase : {0.0, -0.0, 0.3}) {
            GainDelayPhaseFilter f;
            f.gain = gain;
            f.phase = phase;
            std::vector<std::complex<double>> d(g.binCount);
            f.evaluateOn(g, d.data());
            for (quint64 i = 0; i < g.binCount; i += 97) {
                const double theta = phase - static_cast<double>(i) * g.step * f.delay;
                const std::complex<double> full(gain * std::cos(theta), gain * std::sin(theta));
                const std::complex<double> point = f.response(static_cast<double>(i) * g.step);
                ASSERT_EQ(std::memcmp(&d[i], &full, sizeof full), 0) << gain << " " << phase << " " << i;
                ASSERT_EQ(std::memcmp(&point, &full, sizeof full), 0) << gain << " " << phase << " " << i;
            }
        }
    }
}

TEST(MeasuredFilter, NearestBinLookup)
{
    FrequencyGrid g;
    g.binCount = 4;
    g.offsetMs = 1.5;
    const CxFloatVector v{{1, 0}, {2, 0}, {3, 0}, {4, -1}};
    MeasuredFilter f(v, g);
    EXPECT_EQ(f.grid().offsetMs, 1.5);
    // Halves round up to the next bin: 2.5 steps give bin 3 and 2.4 steps give bin 2. The grid's
    // offset of 1.5 ms does not turn the phase of the value returned.
    EXPECT_EQ(f.response(2.5 * g.step), std::complex<double>(4.0, -1.0));
    EXPECT_EQ(f.response(2.4 * g.step), std::complex<double>(3.0, 0.0));
    EXPECT_EQ(f.responseOnGrid(), v);
    // 3.5 steps round to bin 4, one past the last. Converting NaN or 1e300 to an integer is
    // undefined in C++, so such frequencies must be refused while still a double.
    EXPECT_THROW(f.response(3.5 * g.step), std::out_of_range);
    EXPECT_THROW(f.response(-g.step), std::out_of_range);
    EXPECT_THROW(f.response(std::numeric_limits<double>::quiet_NaN()), std::out_of_range);
    EXPECT_THROW(f.response(1e300), std::out_of_range);
}

TEST(BypassFilter, OnesOnTheDefaultGrid)
{
    const CxFloatVector r = BypassFilter().responseOnGrid();
    ASSERT_EQ(r.size(), 8193u);
    for (const auto &v : r)
        ASSERT_EQ(v, std::complex<float>(1.0f, 0.0f));
    // Without a grid the default one applies; a grid passed in sets the number of bins.
    FrequencyGrid small;
    small.binCount = 3;
    EXPECT_EQ(BypassFilter().responseOn(small).size(), 3u);
}
