#include "core/dsp/logspace.h"
#include "core/dsp/resamplenearest.h"
#include "scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>

using Ost::FrequencyGrid;

namespace {

// A response whose bins all differ, so that a neighbouring bin never passes for the right one.
Ost::CxFloatVector distinctValues(std::size_t n)
{
    Ost::CxFloatVector v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = {float(1.0 + 0.001 * double(i)), float(std::sin(0.37 * double(i)))};
    return v;
}

FrequencyGrid linearGrid(double fs, quint64 bins)
{
    return FrequencyGrid{fs, bins, boost::math::double_constants::pi * fs / double(bins - 1), 0.0};
}

} // namespace

// Against numpy's nearest-bin take of the same values: coarser, finer and equal steps, target grids that reach
// past the source's end (bins there are 0), and a source shorter than its grid.
TEST(ResampleNearest, TakesTheNearestSourceBinAndZerosPastTheEnd)
{
    struct Case
    {
        FrequencyGrid source;
        std::size_t values;
        FrequencyGrid target;
    };
    const Case cases[] = {
        {linearGrid(48000, 8193), 8193, linearGrid(96000, 16385)}, // same step, twice the range
        {linearGrid(48000, 8193), 8193, linearGrid(44100, 1000)},
        {linearGrid(48000, 8193), 8193, linearGrid(48000, 2049)},  // every fourth bin
        {linearGrid(96000, 16385), 16385, linearGrid(48000, 32769)},
        {linearGrid(48000, 513), 513, linearGrid(192000, 4097)},
        {linearGrid(48000, 8193), 100, linearGrid(48000, 8193)},   // fewer values than bins
    };
    QJsonArray args;
    for (const Case &c : cases) {
        QJsonArray re, im;
        for (const auto &v : distinctValues(c.values)) {
            re.append(double(v.real()));
            im.append(double(v.imag()));
        }
        args.append(QJsonObject{{"re", re},
                                {"im", im},
                                {"bins", double(c.target.binCount)},
                                {"source_step", c.source.step},
                                {"target_step", c.target.step}});
    }
    const std::vector<std::complex<double>> expected = runComplexOracle("resample_nearest", args);
    std::size_t at = 0;
    for (const Case &c : cases) {
        const std::vector<std::complex<double>> got = Ost::resampleNearest(distinctValues(c.values), c.source, c.target);
        ASSERT_EQ(got.size(), c.target.binCount);
        ASSERT_LE(at + got.size(), expected.size());
        std::size_t zeros = 0;
        for (std::size_t j = 0; j < got.size(); ++j) {
            ASSERT_EQ(got[j], expected[at + j]) << "bin " << j << " of a target of " << c.target.binCount;
            zeros += got[j] == std::complex<double>() ? 1 : 0;
        }
        at += got.size();
        // No value of the source is 0: the zeros are exactly the bins past its end.
        const double last = double(c.target.binCount - 1) * c.target.step / c.source.step;
        EXPECT_EQ(zeros > 0, last >= double(c.values) - 0.5) << c.target.binCount;
    }
    EXPECT_EQ(at, expected.size());
}

// Grids without a usable step have no nearest bin: nothing is read outside the values.
TEST(ResampleNearest, WithoutValuesOrAProperStepBinsAreZero)
{
    const FrequencyGrid g = linearGrid(48000, 65);
    const Ost::CxFloatVector values = distinctValues(65);
    FrequencyGrid flat = g;
    flat.step = 0.0;
    FrequencyGrid backwards = g;
    backwards.step = -g.step;
    for (const auto &got : {Ost::resampleNearest({}, g, g), Ost::resampleNearest(values, flat, g),
                            Ost::resampleNearest(values, g, backwards)}) {
        ASSERT_EQ(got.size(), 65u);
        for (std::size_t j = 1; j < got.size(); ++j)
            EXPECT_EQ(got[j], std::complex<double>()) << j;
    }
    EXPECT_EQ(Ost::resampleNearest(values, g, backwards)[0], std::complex<double>(values[0]));
}

// The frequency grids of the plots and curves.
TEST(LogSpace, EndsAndRatiosAndShortLengths)
{
    EXPECT_TRUE(Ost::logSpace(0, 20, 20000).isEmpty());
    EXPECT_TRUE(Ost::logSpace(-3, 20, 20000).isEmpty());
    // One point has no step: it is the start, not 0/0.
    EXPECT_EQ(Ost::logSpace(1, 20, 20000), QVector<double>{20.0});
    EXPECT_EQ(Ost::logSpace(2, 1, 100), (QVector<double>{1.0, 100.0}));
    const QVector<double> decades = Ost::logSpace(4, 10, 10000);
    ASSERT_EQ(decades.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(decades[i], std::pow(10.0, i + 1), 1e-9 * decades[i]);
    const QVector<double> plot = Ost::logSpace(1000, 20, 24000);
    EXPECT_EQ(plot.first(), 20.0);
    EXPECT_EQ(plot.last(), 24000.0);
}
