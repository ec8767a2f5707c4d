#include "core/dsp/biquadfilter.h"
#include "core/dsp/eqfitpower.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

struct FitPointsFixture
{
    std::vector<double> omegas, phi, target, weights;

    FitPointsFixture()
    {
        for (int k = -264; k <= 216; ++k) {
            const double f = 1000.0 * std::pow(10.0, 0.3 * (k + 0.5) / 48.0);
            omegas.push_back(2.0 * pi * f);
            const double half = std::sin(0.5 * omegas.back() / 48000.0);
            phi.push_back(4.0 * half * half);
            target.push_back(12.0 * std::sin(0.01 * k));
            weights.push_back(0.2 + 0.001 * (k + 264));
        }
    }
    EqFitPoints points() const { return {phi.data(), target.data(), weights.data(), phi.size()}; }
};
} // namespace

// The closed-form power of a chain on the fitting points against |response|² of its biquads, point by point
// and as the weighted dB error: a steep high pass near the lowest point, a low pass near the top, sharp bells
// far below 0 dB at 20 Hz (tiny denominators, several groups of the running products) and a starting power.
TEST(EqFitPower, MatchesThePointResponses)
{
    const FitPointsFixture fx;
    const struct
    {
        const char *name;
        std::vector<BiquadParam> params;
        bool withBase;
    } cases[] = {
        {"one bell", {{1000, 4, 1.0, 6.0}}, false},
        {"passes at the ends", {{25, 3, 0.7, 0}, {20000, 1, 0.7, 0}, {3000, 8, 0.7, -4}}, false},
        {"twelve sections",
         {{20, 4, 100, -80},
          {21, 4, 100, 20},
          {20, 3, 10, 0},
          {22000, 1, 5, 0},
          {100, 6, 0.7, 12},
          {500, 8, 0.3, -20},
          {1000, 4, 3, 5},
          {2000, 4, 8, -7},
          {23000, 4, 100, 20},
          {30, 4, 0.1, -80},
          {8000, 1, 0.1, 0},
          {40, 3, 0.1, 0}},
         false},
        {"on a starting power", {{700, 4, 2.0, -9.0}, {5000, 6, 1.0, 3.0}}, true},
    };
    for (const auto &c : cases) {
        std::vector<EqFitSection> sections;
        std::vector<BiquadFilter> filters;
        for (const BiquadParam &p : c.params) {
            filters.emplace_back(p, FrequencyGrid{});
            sections.push_back(EqFitSection::of(filters.back().coefficients()));
        }
        std::vector<double> base(fx.phi.size(), 1.0), power(fx.phi.size());
        for (std::size_t j = 0; c.withBase && j < base.size(); ++j)
            base[j] = 0.5 + 0.01 * double(j);
        power = base;
        eqFitMultiplyPower(fx.points(), sections.data(), sections.size(), power.data());

        double want = 0.0;
        for (std::size_t j = 0; j < fx.phi.size(); ++j) {
            double p = base[j];
            for (const BiquadFilter &f : filters)
                p *= std::norm(f.response(fx.omegas[j]));
            // A sharp section just above DC has a1 ≈ −2 and a2 ≈ 1: both forms lose digits to cancellation
            // there, the closed form up to about 2e-9 of the power (1e-8 dB) against an exact evaluation of
            // the same coefficients; elsewhere both agree to 1e-13.
            ASSERT_NEAR(power[j], p, 1e-8 * p) << c.name << " point " << j;
            const double d = 10.0 * std::log10(std::max(p, 1e-8)) - fx.target[j];
            want += fx.weights[j] * d * d;
        }
        const double got =
            eqFitError(fx.points(), c.withBase ? base.data() : nullptr, sections.data(), sections.size());
        EXPECT_NEAR(got, want, 1e-11 * want) << c.name;
    }
}
