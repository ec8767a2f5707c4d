/*
 * Checks the response that a ChannelCrossoverTarget derives from a preset's crossover-fir item
 * against products of IirFilter and BiquadFilter responses designed in the tests. The fixture
 * gives each test a fresh preset with two adjacent bands, and the tests change item values before
 * they construct a target from them. The reference filters use a 48 kHz grid, except in the test
 * that sets the preset to 96000. Further tests cover the correction by a neighbouring output, an
 * extra edge filter, refused designs and a preset that no longer exists.
 */
#include "core/dsp/channelcrossovertarget.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/preset/exception.h"

#include "tests/core/dsp/itemfixture.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace Ost;
using OstTest::setChildren;

namespace {

using boost::math::double_constants::pi;

// Targets are destroyed as their concrete class; the interface cannot be deleted through.
static_assert(!std::is_destructible<CrossoverTarget>::value, "CrossoverTarget must not be deletable");
static_assert(std::is_destructible<ChannelCrossoverTarget>::value, "");

// Angular frequencies across the band, DC included.
const double kOmegas[] = {0.0, 2 * pi * 31.5, 2 * pi * 250.0, 2 * pi * 500.0, 2 * pi * 1000.0,
                          2 * pi * 4000.0, 2 * pi * 18000.0};

// Global because a Qt message handler is a plain function pointer and cannot carry state; the test
// that reads it clears it first.
QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Other message types are dropped, so unrelated debug output cannot disturb the exact
    // comparison of the joined warnings.
    if (type == QtWarningMsg)
        g_warnings << message;
}

class NanFilter : public Filter
{
public:
    NanFilter() : Filter(FrequencyGrid{}) {}
    std::complex<double> response(double) const override
    {
        // A NaN real part is enough: complex multiplication mixes both parts, so the product with
        // the target becomes NaN in its real and imaginary part.
        return {std::numeric_limits<double>::quiet_NaN(), 0.0};
    }
};

class CrossoverTargets : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The raw static pointers own the descriptions from here on, and TearDownTestSuite() has
        // to delete them.
        s_kyr = OstTest::kyrDescription().release();
        s_loose = descriptionFrom(OstTest::looseItemsXml()).release();
    }
    static void TearDownTestSuite()
    {
        // Each test's kyr is destroyed with its fixture object before this runs, so the
        // description outlives the presets built on it.
        delete s_kyr;
        delete s_loose;
    }

    void SetUp() override
    {
        kyr = std::make_unique<DPreset>(s_kyr);
        // The second output must exist before setEdges() reaches for xover(1). Indices 4 and 5,
        // used further down, stay missing on purpose.
        kyr->setChildCount({"device", 0}, "output", 2);
        // Output 0 the low band (low pass 500 Hz only), output 1 the high band (500 Hz to 5 kHz).
        setEdges(xover(0), true, {2, "4", 100.0}, {3, "4", 500.0});
        setEdges(xover(1), false, {3, "4", 500.0}, {2, "2", 5000.0});
    }

    // Characteristic 2 is compared with Butterworth and 3 with Linkwitz–Riley in the tests below.
    struct Edge
    {
        int characteristic;
        const char *order;
        double frequency;
    };
    // Stores the high-pass edge at child index 0 and the low-pass edge at index 1, the same
    // numbering readEdge() takes. With lowPassOnly the high-pass values are still written, which
    // lets a test show that they are ignored.
    static void setEdges(TreeItem *x, bool lowPassOnly, const Edge &hp, const Edge &lp)
    {
        x->setChildValue("low-pass-only", lowPassOnly);
        int side = 0;
        for (const Edge &e : {hp, lp}) {
            x->child("characteristic", side)->setValue(e.characteristic);
            x->child("order", side)->setValue(e.order);
            x->child("frequency", side)->setValue(e.frequency);
            ++side;
        }
    }
    static TIAddr xoverAddress(int output) { return TIAddr{"device", 0, "output", output, "crossover-fir", 0}; }
    // Looks the item up through kyr on each call, so it must not be used after kyr.reset().
    TreeItem *xover(int output) const { return kyr->item(xoverAddress(output)); }

    static PresetDescription *s_kyr;
    static PresetDescription *s_loose;
    std::unique_ptr<DPreset> kyr;
    const FrequencyGrid grid = FrequencyGrid::forSampleRate(48000.0);
};

PresetDescription *CrossoverTargets::s_kyr = nullptr;
PresetDescription *CrossoverTargets::s_loose = nullptr;

// The tolerance scales with the expected value b. Where b is 0, as for a high pass at DC, the
// relative part vanishes and the floor of 1e-15 decides alone.
void expectClose(std::complex<double> a, std::complex<double> b, double omega)
{
    EXPECT_LE(std::abs(a - b), 1e-12 * std::abs(b) + 1e-15) << "omega " << omega << ": " << a << " vs " << b;
}

} // namespace

// The expected product has no factor for the inactive 300 Hz band or for the stored 100 Hz high
// pass, so applying either would fail the comparison.
TEST_F(CrossoverTargets, LowPassOnlyTargetIsTheLowPassTimesTheActiveBands)
{
    TreeItem *x = xover(0);
    setChildren(x->addChild("eq"), {{"eqtype", 4}, {"frequency", 80.0}, {"gain", 6.0}, {"quality", 1.0},
                                    {"active", true}});
    setChildren(x->addChild("eq"), {{"eqtype", 4}, {"frequency", 300.0}, {"gain", -12.0}, {"quality", 4.0},
                                    {"active", false}});
    ChannelCrossoverTarget target(kyr.get(), xoverAddress(0));
    const IirFilter lp(500.0, IirFilter::LowPass, IirFilter::LinkwitzRiley, 4, grid);
    // The arguments run frequency, type, quality, gain, so quality comes before gain, unlike in
    // the child list above.
    const BiquadFilter bell(80.0, 4, 1.0, 6.0, grid);
    for (double w : kOmegas)
        expectClose(target.response(w), lp.response(w) * bell.response(w), w);
    // -1 marks an edge for which no neighbour update has succeeded; a weight of 0 is a real value
    // and is tested separately.
    EXPECT_EQ(target.firstEdgeWeight(), -1.0);
    EXPECT_EQ(target.secondEdgeWeight(), -1.0);

    const CrossoverEdge hp = ChannelCrossoverTarget::readEdge(x, 0);
    EXPECT_FALSE(hp.enabled);
    const CrossoverEdge lpEdge = ChannelCrossoverTarget::readEdge(x, 1);
    EXPECT_TRUE(lpEdge.enabled);
    EXPECT_EQ(lpEdge.characteristic, IirFilter::LinkwitzRiley);
    EXPECT_EQ(lpEdge.order, 4);
    EXPECT_EQ(lpEdge.frequency, 500.0);
}

TEST_F(CrossoverTargets, BandPassAtThePresetRate)
{
    kyr->setValue({"device", 0, "samplerate", 0}, "96000");
    ChannelCrossoverTarget target(kyr.get(), xoverAddress(1));
    const FrequencyGrid g96 = FrequencyGrid::forSampleRate(96000.0);
    const IirFilter hp(500.0, IirFilter::HighPass, IirFilter::LinkwitzRiley, 4, g96);
    const IirFilter lp(5000.0, IirFilter::LowPass, IirFilter::Butterworth, 2, g96);
    for (double w : kOmegas)
        expectClose(target.response(w), hp.response(w) * lp.response(w), w);
}

TEST_F(CrossoverTargets, NeighbourOverlapCorrectsTheMagnitudeOnly)
{
    ChannelCrossoverTarget high(kyr.get(), xoverAddress(1));
    ChannelCrossoverTarget low(kyr.get(), xoverAddress(0));
    // Taken before the updates, these serve as the uncorrected responses, each one as the
    // channel's own in one case and as the neighbour's in the other.
    const auto ownHigh = high.target();
    const auto ownLow = low.target();

    // The low band's low-pass edge meets the high band's high-pass edge.
    high.updateFirstEdge(xoverAddress(0), 0.5);
    low.updateSecondEdge(xoverAddress(1), 0.25);
    EXPECT_EQ(high.firstEdgeWeight(), 0.5);
    EXPECT_EQ(low.secondEdgeWeight(), 0.25);
    const IirFilter hpOfHigh(500.0, IirFilter::HighPass, IirFilter::LinkwitzRiley, 4, grid);
    const IirFilter lpOfLow(500.0, IirFilter::LowPass, IirFilter::LinkwitzRiley, 4, grid);
    for (double w : kOmegas) {
        const std::complex<double> e = hpOfHigh.response(w) * lpOfLow.response(w);
        for (const auto &c : {std::make_tuple(&high, ownHigh, ownLow, 0.5), std::make_tuple(&low, ownLow, ownHigh, 0.25)}) {
            const std::complex<double> h = std::get<1>(c)->response(w);
            const std::complex<double> n = std::get<2>(c)->response(w);
            // At 500 Hz both Linkwitz–Riley edges have magnitude 0.5, so |e| is 0.25 while |h| +
            // |n| is about 1. With weight 0.5 this gives r ≈ -0.375, and the high band drops from
            // 0.5 to about 0.125. At 1000 Hz the low band has |h| ≈ 0.06 and r ≈ -0.24; the sum
            // turns negative, the phase flips by pi, and the phase check below is skipped.
            const double r = (std::abs(e) - (std::abs(h) + std::abs(n))) * std::get<3>(c);
            const std::complex<double> expected = h + r * std::exp(std::complex<double>(0.0, std::arg(h)));
            expectClose(std::get<0>(c)->response(w), expected, w);
            // Same phase as the channel's own target wherever the correction does not flip it.
            if (std::abs(expected) > 1e-6 && std::abs(h) + r > 0) {
                EXPECT_NEAR(std::arg(std::get<0>(c)->response(w) / h), 0.0, 1e-9);
            }
        }
    }

    // Weight 0: the neighbour changes nothing.
    high.updateFirstEdge(xoverAddress(0), 0.0);
    for (double w : kOmegas)
        expectClose(high.response(w), ownHigh->response(w), w);
}

TEST_F(CrossoverTargets, ExtraFilterAndNotANumber)
{
    ChannelCrossoverTarget target(kyr.get(), xoverAddress(1));
    auto bell = std::make_shared<BiquadFilter>(2000.0, 4, 2.0, -3.0, grid);
    // The extra filter multiplies response() but does not enter target(), which is why the
    // expected value is built from both.
    target.setEdgeFilter(bell);
    for (double w : kOmegas)
        expectClose(target.response(w), target.target()->response(w) * bell->response(w), w);
    target.setEdgeFilter(std::make_shared<NanFilter>());
    // A response that is not a number is reported as zero instead of being passed on.
    EXPECT_EQ(target.response(1000.0), std::complex<double>(0.0, 0.0));
    target.setEdgeFilter(nullptr);
    expectClose(target.response(1000.0), target.target()->response(1000.0), 1000.0);
}

TEST_F(CrossoverTargets, UnknownCharacteristicIsLoggedAndReadAsButterworth)
{
    DPreset loose(s_loose);
    const TIAddr addr{"device", 0, "output", 0, "crossover-fir", 0};
    TreeItem *x = loose.item(addr);
    x->child("characteristic", 0)->setValue(7);
    x->child("order", 0)->setValue(3);
    x->child("frequency", 0)->setValue(200.0);
    x->child("characteristic", 1)->setValue(-1);
    x->child("order", 1)->setValue(2);
    x->child("frequency", 1)->setValue(2000.0);
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&collect);
    std::unique_ptr<ChannelCrossoverTarget> target;
    // EXPECT_NO_THROW catches an exception and goes on, so the previous handler is restored even
    // if construction fails; ASSERT_TRUE then stops before the null target is used.
    EXPECT_NO_THROW(target = std::make_unique<ChannelCrossoverTarget>(&loose, addr));
    qInstallMessageHandler(previous);
    // The joined text also fixes the number of warnings and their order, high-pass edge first.
    EXPECT_EQ(g_warnings.join(" | ").toStdString(),
              "Unknown filter type encountered: 7 | Unknown filter type encountered: -1");
    ASSERT_TRUE(target);
    const IirFilter hp(200.0, IirFilter::HighPass, IirFilter::Butterworth, 3, grid);
    const IirFilter lp(2000.0, IirFilter::LowPass, IirFilter::Butterworth, 2, grid);
    for (double w : kOmegas)
        expectClose(target->response(w), hp.response(w) * lp.response(w), w);
}

TEST_F(CrossoverTargets, RefusedOrdersAndMissingItems)
{
    // The descriptions offer Bessel orders above 10 and odd Linkwitz–Riley orders; the IIR design refuses them.
    xover(1)->child("characteristic", 0)->setValue(1);
    xover(1)->child("order", 0)->setValue("12");
    EXPECT_THROW(ChannelCrossoverTarget(kyr.get(), xoverAddress(1)), std::runtime_error);
    // Both fields are overwritten, so the refused order 12 has no part in the second case; the
    // low-pass edge stays a valid second-order Butterworth throughout.
    xover(1)->child("characteristic", 0)->setValue(3);
    xover(1)->child("order", 0)->setValue("5");
    EXPECT_THROW(ChannelCrossoverTarget(kyr.get(), xoverAddress(1)), std::runtime_error);

    EXPECT_THROW(ChannelCrossoverTarget(kyr.get(), xoverAddress(5)), ChildNotFoundError);
    ChannelCrossoverTarget low(kyr.get(), xoverAddress(0));
    EXPECT_THROW(low.updateSecondEdge(xoverAddress(4), 0.5), ChildNotFoundError);
    // The failed update threw before it changed the weight.
    EXPECT_EQ(low.secondEdgeWeight(), -1.0);
}

TEST_F(CrossoverTargets, UpdatesAfterThePresetIsGoneDoNothing)
{
    ChannelCrossoverTarget high(kyr.get(), xoverAddress(1));
    const std::complex<double> before = high.response(2 * pi * 1000.0);
    kyr.reset();
    // With the preset destroyed the address cannot be resolved, yet the updates must return
    // quietly, not throw as they do for a missing output.
    high.updateFirstEdge(xoverAddress(0), 0.5);
    high.updateSecondEdge(xoverAddress(0), 0.5);
    EXPECT_EQ(high.firstEdgeWeight(), -1.0);
    EXPECT_EQ(high.response(2 * pi * 1000.0), before);

    const ChannelCrossoverTarget none(nullptr, xoverAddress(0));
    EXPECT_EQ(none.response(1000.0), std::complex<double>(0.0, 0.0));
}
