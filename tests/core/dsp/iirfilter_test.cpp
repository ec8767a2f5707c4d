/*
 * Checks IIR low and high passes at three levels: the complex response over the whole grid against
 * SciPy, the normalised polynomials of the sections, and the biquad parameters and levels at the
 * cut-off. The SciPy comparisons send a table of cases to the oracle in one call and then rebuild
 * the same filters here, so both sides must use the same grid. The remaining tests fix which
 * orders are accepted and how refused ones fail.
 */
#include "core/dsp/iirfilter.h"

#include "scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

// One row of a comparison table. The characteristic comes before the filter type here, whereas the
// IirFilter constructor takes them the other way round; both are plain integers, so a mix-up would
// still compile.
struct IirCase
{
    int characteristic;
    int filterType;
    int order;
    double frequency;
    double fs;
};

// Gives the name the oracle expects. Any value without a case of its own falls through to
// Linkwitz–Riley, so a new characteristic needs its own case or it is compared with the wrong
// reference.
QString characteristicName(int c)
{
    switch (c) {
    case IirFilter::Critical: return "critical";
    case IirFilter::Bessel: return "bessel";
    case IirFilter::Butterworth: return "butterworth";
    default: return "linkwitz-riley";
    }
}

// Runs the table of cases through the oracle and hands each case's reference and our float response to check.
template <std::size_t N, typename Check>
void compareWithScipy(const IirCase (&cases)[N], Check check)
{
    QJsonArray args;
    for (const IirCase &c : cases) {
        // The bin count and step go along with the case so that the oracle evaluates the very
        // frequencies of our grid.
        const FrequencyGrid g = FrequencyGrid::forSampleRate(c.fs);
        args.append(QJsonObject{{"characteristic", characteristicName(c.characteristic)},
                                {"btype", c.filterType == IirFilter::HighPass ? "highpass" : "lowpass"},
                                {"order", c.order},
                                {"frequency", c.frequency},
                                {"fs", c.fs},
                                {"bins", static_cast<double>(g.binCount)},
                                {"step", g.step}});
    }
    const auto ref = runComplexOracle("iir", args);
    // The reference is one flat vector with 8193 values per case, so bin 5 of the third case is
    // ref[2·8193 + 5] = ref[16391]. The size is asserted first because the loop below indexes
    // without further checks.
    ASSERT_EQ(ref.size(), N * 8193);
    for (std::size_t k = 0; k < N; ++k) {
        const IirCase &c = cases[k];
        const IirFilter f(c.frequency, c.filterType, c.characteristic, c.order, FrequencyGrid::forSampleRate(c.fs));
        const CxFloatVector ours = f.responseOnGrid();
        ASSERT_EQ(ours.size(), 8193u);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "characteristic " << c.characteristic << " type " << c.filterType
                                            << " order " << c.order << " bin " << i);
            check(std::complex<double>(ours[i].real(), ours[i].imag()), ref[k * 8193 + i]);
            // A fatal assertion inside check leaves the callable but not this loop. Without the
            // return, one wrong filter could report thousands of bins.
            if (testing::Test::HasFailure())
                return;
        }
    }
}
} // namespace

// Butterworth and Linkwitz–Riley against butter(..., output='sos') and sosfreqz; critical damping against the
// bilinear transform of n equal real poles. The prototypes are exact, so only rounding separates the two:
// 1e-6 relative covers the float32 result, the absolute 1e-7 (−140 dB) the cancellation in deep stop bands.
TEST(IirFilter, ExactPrototypesMatchScipy)
{
    const IirCase cases[] = {
        {IirFilter::Butterworth, IirFilter::LowPass, 1, 1000, 48000},
        {IirFilter::Butterworth, IirFilter::LowPass, 3, 2500, 48000},
        {IirFilter::Butterworth, IirFilter::HighPass, 4, 80, 48000},
        {IirFilter::Butterworth, IirFilter::LowPass, 8, 15000, 96000},
        {IirFilter::Butterworth, IirFilter::HighPass, 7, 300, 48000},
        {IirFilter::LinkwitzRiley, IirFilter::LowPass, 2, 1200, 48000},
        {IirFilter::LinkwitzRiley, IirFilter::HighPass, 4, 1200, 48000},
        {IirFilter::LinkwitzRiley, IirFilter::LowPass, 6, 500, 48000},
        {IirFilter::LinkwitzRiley, IirFilter::HighPass, 8, 90, 96000},
        {IirFilter::Critical, IirFilter::LowPass, 2, 1000, 48000},
        {IirFilter::Critical, IirFilter::HighPass, 3, 200, 48000},
        {IirFilter::Critical, IirFilter::LowPass, 5, 8000, 48000},
    };
    compareWithScipy(cases, [](std::complex<double> ours, std::complex<double> ref) {
        // The two tolerances add up: a pass band value of 1 may be off by 1.1e-6, while a zero of
        // the response may still be off by 1e-7.
        ASSERT_LE(std::abs(ours - ref), 1e-6 * std::abs(ref) + 1e-7);
    });
}

// Bessel against bessel(norm='mag'): the section table carries four or five digits, which moves the analogue
// response by at most 0.0025 dB and 3.4e-4 rad against besselap (any order, down to −100 dB); 0.01 dB and
// 0.002 rad leave room for that and nothing more.
TEST(IirFilter, BesselMatchesScipyWithinTablePrecision)
{
    const IirCase cases[] = {
        {IirFilter::Bessel, IirFilter::LowPass, 1, 1000, 48000},  {IirFilter::Bessel, IirFilter::LowPass, 2, 1000, 48000},
        {IirFilter::Bessel, IirFilter::HighPass, 3, 400, 48000},  {IirFilter::Bessel, IirFilter::LowPass, 4, 3000, 48000},
        {IirFilter::Bessel, IirFilter::HighPass, 5, 100, 48000},  {IirFilter::Bessel, IirFilter::LowPass, 6, 2000, 96000},
        {IirFilter::Bessel, IirFilter::HighPass, 7, 700, 48000},  {IirFilter::Bessel, IirFilter::LowPass, 8, 5000, 48000},
        {IirFilter::Bessel, IirFilter::HighPass, 9, 250, 48000},  {IirFilter::Bessel, IirFilter::LowPass, 10, 1500, 48000},
    };
    compareWithScipy(cases, [](std::complex<double> ours, std::complex<double> ref) {
        // Bins below −100 dB are skipped, which also keeps the logarithm and the division away
        // from a reference of exactly 0.
        if (std::abs(ref) < 1e-5)
            return;
        ASSERT_NEAR(20 * std::log10(std::abs(ours)), 20 * std::log10(std::abs(ref)), 0.01);
        // The phase of the quotient stays near 0 even where the phases themselves wrap.
        // Subtracting π − 0.001 and −π + 0.001 would give almost 2π instead of −0.002.
        ASSERT_NEAR(std::arg(ours / ref), 0.0, 0.002);
    });
}

TEST(IirFilter, SectionPolynomials)
{
    using P = std::pair<double, double>;
    // Two equal sections 1 + c·s have magnitude 1 / (1 + c²) at s = i. Setting this to 1/√2 gives
    // c² = √2 − 1, so c is about 0.6436.
    const double c2 = std::sqrt(std::sqrt(2.0) - 1.0);
    const struct
    {
        int characteristic, order;
        // A pair (a, b) stands for the denominator 1 + a·s + b·s², with the cut-off at s = i; b =
        // 0 marks a first-order section, which comes first in odd orders. Linkwitz–Riley is a
        // squared Butterworth of half the order: order 6 squares (1 + s)(1 + s + s²), which yields
        // {2, 1} and {1, 1} twice.
        std::vector<P> sections;
    } cases[] = {
        {IirFilter::Butterworth, 4, {{2 * std::cos(pi / 8), 1}, {2 * std::cos(3 * pi / 8), 1}}},
        {IirFilter::Butterworth, 3, {{1, 0}, {1, 1}}},
        {IirFilter::LinkwitzRiley, 2, {{2, 1}}},
        {IirFilter::LinkwitzRiley, 4, {{std::sqrt(2.0), 1}, {std::sqrt(2.0), 1}}},
        {IirFilter::LinkwitzRiley, 6, {{2, 1}, {1, 1}, {1, 1}}},
        {IirFilter::Critical, 2, {{2 * c2, c2 * c2}}},
        {IirFilter::Bessel, 3, {{0.756, 0}, {0.9996, 0.4772}}},
    };
    for (const auto &c : cases) {
        for (std::size_t i = 0; i < c.sections.size(); ++i) {
            // Sections are numbered from 1, hence the + 1.
            const P p = IirFilter::sectionCoefficients(c.order, static_cast<int>(i) + 1, c.characteristic);
            EXPECT_NEAR(p.first, c.sections[i].first, 1e-14) << c.characteristic << "/" << c.order << "/" << i;
            EXPECT_NEAR(p.second, c.sections[i].second, 1e-14) << c.characteristic << "/" << c.order << "/" << i;
        }
    }
}

TEST(IirFilter, SectionsAndLevelsAtTheCutOff)
{
    const FrequencyGrid g;
    const double wc = 2 * pi * 1000;
    const IirFilter bw4(1000, IirFilter::LowPass, IirFilter::Butterworth, 4, g);
    EXPECT_NEAR(std::abs(bw4.response(wc)), 1 / std::sqrt(2.0), 1e-12);
    const IirFilter lr4(1000, IirFilter::HighPass, IirFilter::LinkwitzRiley, 4, g);
    // Linkwitz–Riley passes two Butterworth halves in series, so the level at the cut-off is
    // (1/√2)² = 0.5, or −6 dB, against −3 dB for the others.
    EXPECT_NEAR(std::abs(lr4.response(wc)), 0.5, 1e-12);
    const IirFilter crit(1000, IirFilter::LowPass, IirFilter::Critical, 2, g);
    EXPECT_NEAR(std::abs(crit.response(wc)), 1 / std::sqrt(2.0), 1e-12);

    const IirFilter bw3(1000, IirFilter::LowPass, IirFilter::Butterworth, 3, g);
    ASSERT_EQ(bw3.sections().size(), 2u);
    // An odd order begins with its first-order section, type 0 for this low pass, followed by the
    // second-order type 1.
    EXPECT_EQ(bw3.sections()[0].param().type, 0);
    EXPECT_NEAR(bw3.sections()[0].param().frequency, 1000, 1e-9);
    EXPECT_EQ(bw3.sections()[1].param().type, 1);

    const IirFilter lr2(1000, IirFilter::HighPass, IirFilter::LinkwitzRiley, 2, g);
    ASSERT_EQ(lr2.sections().size(), 1u);
    EXPECT_EQ(lr2.sections()[0].param().type, 3);
    // For 1 + a·s + b·s² the quality is √b / a, here 1 / 2. The critical section below has c /
    // (2c), the same value.
    EXPECT_DOUBLE_EQ(lr2.sections()[0].param().quality, 0.5);

    // Critical sections sit where the analogue section lies after warping; low and high pass mirror each other.
    const double K = std::tan(pi * 1000 / 48000);
    const double c = std::sqrt(std::sqrt(2.0) - 1.0);
    const IirFilter critHp(1000, IirFilter::HighPass, IirFilter::Critical, 2, g);
    // For a 1000 Hz edge the low-pass section sits at about 1551 Hz and the high-pass one at about
    // 644 Hz. Two equal sections each lose level at the edge, so their own frequency must lie
    // further into the stop band to keep the total at −3 dB.
    EXPECT_NEAR(crit.sections()[0].param().frequency, std::atan(K / c) * 48000 / pi, 1e-9);
    EXPECT_NEAR(critHp.sections()[0].param().frequency, std::atan(K * c) * 48000 / pi, 1e-9);
    EXPECT_DOUBLE_EQ(crit.sections()[0].param().quality, 0.5);
}

TEST(IirFilter, ValidOrders)
{
    // The characteristic comes first, then the order. Bessel ends at 10, characteristic 3 rejects
    // the odd order 3, and an order of 0 or an unknown characteristic such as 4 is not valid.
    EXPECT_TRUE(IirFilter::isValidOrder(1, 10));
    EXPECT_FALSE(IirFilter::isValidOrder(1, 11));
    EXPECT_FALSE(IirFilter::isValidOrder(3, 3));
    EXPECT_TRUE(IirFilter::isValidOrder(3, 4));
    EXPECT_FALSE(IirFilter::isValidOrder(0, 0));
    EXPECT_TRUE(IirFilter::isValidOrder(2, 16));
    EXPECT_FALSE(IirFilter::isValidOrder(4, 2));
}

TEST(IirFilter, RefusedOrdersAndCharacteristicsThrowStandardErrors)
{
    const FrequencyGrid g;
    // A Bessel order of 11–16 would read past the table; refused orders fail before any section is built.
    for (const auto &[characteristic, order] : {std::pair{1, 11}, {1, 16}, {3, 3}, {3, 1}})
        EXPECT_THROW(IirFilter(1000, 0, characteristic, order, g), std::runtime_error) << characteristic << order;
    // Orders below 1 have no sections: a flat edge.
    for (const auto &[characteristic, order] : {std::pair{2, 0}, {0, -2}, {7, 0}}) {
        // An invalid order is not always an error: isValidOrder() rejects 0, yet the constructor
        // accepts it. Even the unknown characteristic 7 passes, since no section asks for its
        // coefficients.
        const IirFilter flat(1000, 1, characteristic, order, g);
        EXPECT_TRUE(flat.sections().empty());
        EXPECT_EQ(flat.response(5000.0), std::complex<double>(1.0, 0.0));
    }
    try {
        // The arguments are order, section number and characteristic, so the last 4 is the unknown
        // one. ADD_FAILURE catches the case where nothing is thrown.
        IirFilter::sectionCoefficients(4, 1, 4);
        ADD_FAILURE();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Logical error: Unknown filter type!");
    }
    try {
        // With order 2 there is a section to build, so characteristic 7 now fails, with the same
        // message as the direct call.
        IirFilter(1000, 0, 7, 2, g);
        ADD_FAILURE();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Logical error: Unknown filter type!");
    }
    // The coefficient lookup refuses a Bessel order beyond its table by itself, without relying on
    // the constructor's check.
    EXPECT_THROW(IirFilter::sectionCoefficients(12, 1, IirFilter::Bessel), std::runtime_error);
}
