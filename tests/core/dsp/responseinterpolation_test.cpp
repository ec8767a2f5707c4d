/*
 * Checks three numerical helpers on inputs small enough to work out by hand: interpolation between
 * neighbouring complex bins, the mean of a power vector, and a rating built from a level and a
 * flatness term. Rounded results are compared within a tolerance, values returned unchanged with
 * exact equality.
 */
#include "core/dsp/responseinterpolation.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;
using C = std::complex<float>;
} // namespace

TEST(ResponseInterpolation, MagnitudeGeometricPhaseOnTheShorterArc)
{
    // With two bins the index is the fraction itself. The magnitude follows |z0|^(1 −
    // frac)·|z1|^frac: a quarter of the way from 1 to 4 is 4^0.25 = √2, where a linear blend would
    // give 1.75.
    const struct
    {
        C z0, z1;
        double frac;
        double magnitude, phase;
    } cases[] = {
        {{1, 0}, {-1, 0}, 0.5, 1.0, -pi / 2}, // float phase of −1 lies above π: unwrapped
        {{1, 0}, {0, 1}, 0.5, 1.0, pi / 4},
        {{1, 0}, {4, 0}, 0.5, 2.0, 0.0},
        {{1, 0}, {4, 0}, 0.25, std::sqrt(2.0), 0.0},
        {std::polar(1.0f, 3.0f), std::polar(1.0f, -3.0f), 0.5, 1.0, pi}, // stays near ±π, not 0
    };
    for (const auto &c : cases) {
        const C r = interpolateResponse({c.z0, c.z1}, c.frac);
        EXPECT_NEAR(std::abs(r), c.magnitude, 1e-6) << c.z0 << c.z1;
        // phase compared on the circle, so π and −π agree
        EXPECT_NEAR(std::abs(std::remainder(std::arg(r) - c.phase, 2 * pi)), 0.0, 1e-6) << c.z0 << c.z1;
    }
}

TEST(ResponseInterpolation, StoredValuesZerosAndTheLastBin)
{
    const CxFloatVector v{{0.3f, -0.2f}, {2.0f, 1.0f}, {-0.5f, 0.25f}};
    for (std::size_t k = 0; k < v.size(); ++k) {
        EXPECT_NEAR(std::abs(interpolateResponse(v, static_cast<double>(k)) - v[k]), 0.0, 1e-6) << k;
    }
    // The last bin has no right-hand neighbour, so indices from 2 to just below 3 return it
    // unchanged.
    for (double frac : {0.0, 0.3, 0.99})
        EXPECT_EQ(interpolateResponse(v, 2.0 + frac), v[2]);

    // A zero has no logarithm to blend, so the nearer bin is taken; the tie at 0.5 goes to the
    // upper one.
    const CxFloatVector z{{0, 0}, {5, 0}};
    EXPECT_EQ(interpolateResponse(z, 0.4), C(0, 0));
    EXPECT_EQ(interpolateResponse(z, 0.5), C(5, 0));
    // Tiny and huge magnitudes must not overflow in the logarithm.
    const CxFloatVector extreme{{1e-38f, 1e-38f}, {3e38f, 0.0f}};
    EXPECT_TRUE(std::isfinite(std::abs(interpolateResponse(extreme, 0.5))));
}

TEST(ResponseInterpolation, IndexOutsideTheValuesThrows)
{
    const CxFloatVector v{{1, 0}, {2, 0}};
    // Valid indices run from 0 up to, but not including, the number of values, so 2.0 is already
    // outside for two bins.
    for (double index : {2.0, 2.5, -0.5, 1e30, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(interpolateResponse(v, index), std::out_of_range) << index;
    EXPECT_THROW(interpolateResponse({}, 0.0), std::out_of_range);
}

TEST(MeanPower, MeanPlusTheSmallestNormal)
{
    EXPECT_EQ(meanPower(arma::vec{1.0, 3.0}), 2.0 + 2.2250738585072014e-308);
    EXPECT_EQ(meanPower(arma::vec{}), 0.0);
}

TEST(ResponseRating, LevelAndFlatnessTerms)
{
    ResponseRating rating;
    rating.levelWeight = 2.0;
    rating.flatnessWeight = 0.5;
    rating.referenceShape = arma::zeros(3);
    // The level term is 8 over the mean power 4, so the total is 2·2 + 0.5·0 = 4.
    const auto flat = rating.rate(arma::vec{4, 4, 4}, 8.0);
    EXPECT_DOUBLE_EQ(flat.levelTerm, 2.0);
    EXPECT_EQ(flat.flatnessTerm, 0.0);
    EXPECT_EQ(flat.unusedTerm, 0.0);
    EXPECT_DOUBLE_EQ(flat.total, 4.0);

    // Powers 1, 10, 100 are 0, 10, 20 dB: deviations −10, 0, 10 around the mean; against a shape of
    // (−10, 0, 0) the remaining deviations are 0, 0, 10, mean square 100/3.
    rating.referenceShape = arma::vec{-10, 0, 0};
    const auto r = rating.rate(arma::vec{1, 10, 100}, 37.0);
    EXPECT_DOUBLE_EQ(r.levelTerm, 1.0);
    EXPECT_NEAR(r.flatnessTerm, 100.0 / 3.0, 1e-9);
    EXPECT_NEAR(r.total, 2.0 + 0.5 * 100.0 / 3.0, 1e-9);

    // No powers give zero terms even against a shape of three entries; two powers against three
    // entries throw.
    const auto empty = rating.rate(arma::vec{}, 1.0);
    EXPECT_EQ(empty.total, 0.0);
    EXPECT_EQ(empty.levelTerm, 0.0);
    EXPECT_THROW(rating.rate(arma::vec{1, 2}, 1.0), std::logic_error);
}
