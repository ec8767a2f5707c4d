#include "core/dsp/elementwisemath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Ost;

// Against the C library over the ranges the radiators use and beyond: sines and cosines within 2 ulp of 1 of
// it, exponentials within 2 ulp relative. Odd lengths take the padded tail; what xsimd cannot take (angles
// beyond 2^18·π, exponents beyond ±708, infinities, NaN) the C library takes.
TEST(ElementwiseMath, FollowsTheCLibrary)
{
    constexpr double kTwoUlp = 2 * std::numeric_limits<double>::epsilon();
    const struct
    {
        double lo, hi;
        std::size_t n;
    } trig[] = {{-1.0, 1.0, 1001}, {-100.0, 100.0, 1003}, {-2e4, 2e4, 10007}, {-8e5, 8e5, 1005}, {-1e9, 1e9, 1007}},
      exps[] = {{-1.0, 1.0, 1001}, {-60.0, 0.0, 1003}, {-700.0, 700.0, 10007}, {-745.0, 709.0, 1001}, {0.0, 0.0, 3}};
    std::mt19937_64 rng(11);
    for (const auto &r : trig) {
        std::uniform_real_distribution<double> u(r.lo, r.hi);
        std::vector<double> x(r.n), s(r.n), c(r.n);
        for (double &v : x)
            v = u(rng);
        sinCos(x.data(), s.data(), c.data(), r.n);
        for (std::size_t i = 0; i < r.n; ++i) {
            ASSERT_NEAR(s[i], std::sin(x[i]), kTwoUlp) << x[i];
            ASSERT_NEAR(c[i], std::cos(x[i]), kTwoUlp) << x[i];
        }
    }
    for (const auto &r : exps) {
        std::uniform_real_distribution<double> u(r.lo, r.hi);
        std::vector<double> x(r.n), e(r.n);
        for (double &v : x)
            v = u(rng);
        e = x;
        expInPlace(e.data(), r.n);
        for (std::size_t i = 0; i < r.n; ++i)
            ASSERT_NEAR(e[i], std::exp(x[i]), kTwoUlp * std::exp(x[i])) << x[i];
    }

    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> special{0.0, -inf, inf, nan, 800.0};
    expInPlace(special.data(), special.size());
    EXPECT_EQ(special[0], 1.0);
    EXPECT_EQ(special[1], 0.0);
    EXPECT_EQ(special[2], inf);
    EXPECT_TRUE(std::isnan(special[3]));
    EXPECT_EQ(special[4], inf);
    const double angles[] = {0.0, nan, inf};
    double s[3], c[3];
    sinCos(angles, s, c, 3);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(c[0], 1.0);
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(std::isnan(s[i]) && std::isnan(c[i])) << angles[i];
}
