#include "core/dsp/measuredfilter.h"
#include "core/dsp/pistonradiator.h"

#include "tests/core/dsp/radiatortestsupport.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;
using boost::math::double_constants::two_pi;

// A point at distance r under angle theta off the +x axis, in the x–y plane.
Point atAngle(double r, double theta)
{
    return {r * std::cos(theta), r * std::sin(theta), 0.0};
}
} // namespace

TEST(PistonRadiator, OnAxisMagnitudeAndPhase)
{
    const PistonRadiator piston(0.1);
    const double omega = two_pi * 1000;
    const std::complex<double> p = piston.pressure(omega, {1.0, 0.0, 0.0});
    EXPECT_NEAR(std::abs(p), 1.5707963, 1e-7);
    EXPECT_NEAR(std::abs(p), 0.025 * omega * 0.01, 1e-12);
    // M is negative (−ω/2), so the phase is π/2 − k·r + π.
    const double c = piston.environment()->speedOfSound();
    const std::complex<double> expected = std::polar(-0.025 * omega * 0.01, pi / 2 - omega / c);
    EXPECT_NEAR(std::abs(p - expected), 0.0, 1e-12);
    // 1/r and 6 dB per octave.
    EXPECT_NEAR(std::abs(piston.pressure(omega, {2.0, 0.0, 0.0})), std::abs(p) / 2, 1e-12);
    EXPECT_NEAR(std::abs(piston.pressure(2 * omega, {1.0, 0.0, 0.0})), 2 * std::abs(p), 1e-12);
    // Without weights the weighted pressure is the bare one.
    EXPECT_EQ(piston.weightedPressure(omega, {1.0, 0.0, 0.0}), p);
}

// The directivity against scipy's Bessel function: |p(θ)|/|p(0)| = |2·J1(u)/u| with u = k·a·sin θ, and the
// first null at the first zero of J1.
TEST(PistonRadiator, DirectivityFollowsBesselJ1)
{
    const double a = 0.15;
    const double omega = two_pi * 6000;
    const PistonRadiator piston(a);
    const double k = omega / piston.environment()->speedOfSound();
    const QString script = QStringLiteral(
        "import numpy as np, sys\n"
        "from scipy.special import j1, jn_zeros\n"
        "ka=float(sys.argv[1])\n"
        "th=np.linspace(0.01, np.pi/2, 40)\n"
        "u=ka*np.sin(th)\n"
        "print(repr(jn_zeros(1,1)[0]))\n"
        "for t,d in zip(th, 2*j1(u)/u): print(repr(t), repr(d))\n");
    const std::vector<double> ref =
        RadiatorTest::numbers(RadiatorTest::python(script, {QString::number(k * a, 'g', 17)}));
    ASSERT_EQ(ref.size(), 81u);
    const double firstZero = ref[0];
    EXPECT_NEAR(firstZero, 3.8317, 1e-4);
    const double onAxis = std::abs(piston.pressure(omega, {1.0, 0.0, 0.0}));
    for (std::size_t i = 1; i < ref.size(); i += 2) {
        const double theta = ref[i];
        const std::complex<double> p = piston.pressure(omega, atAngle(1.0, theta));
        // Relative 1e-12 of the on-axis value: Boost and scipy (Cephes) agree to a few ulps on these arguments.
        EXPECT_NEAR(std::abs(p) / onAxis, std::abs(ref[i + 1]), 1e-12) << theta;
    }
    const double nullTheta = std::asin(firstZero / (k * a));
    EXPECT_LT(std::abs(piston.pressure(omega, atAngle(1.0, nullTheta))) / onAxis, 1e-12);
    // Rotational symmetry about the axis.
    const Point inXz{std::cos(0.7), 0.0, std::sin(0.7)};
    EXPECT_NEAR(std::abs(piston.pressure(omega, inXz)), std::abs(piston.pressure(omega, atAngle(1.0, 0.7))), 1e-15);
}

TEST(PistonRadiator, AirAbsorptionScalesMagnitude)
{
    PistonRadiator piston(0.1);
    const double omega = two_pi * 10000;
    const double dry = std::abs(piston.pressure(omega, {100.0, 0.0, 0.0}));
    piston.environment()->airAbsorption = true;
    const double wet = std::abs(piston.pressure(omega, {100.0, 0.0, 0.0}));
    EXPECT_NEAR(wet / dry, piston.environment()->absorption(omega, 100.0), 1e-12);
    EXPECT_LT(wet, dry);
}

TEST(PistonRadiator, WeightsShapeToMeasuredResponse)
{
    FrequencyGrid g;
    g.binCount = 64;
    g.step = 100.0;
    auto flat = std::make_shared<MeasuredFilter>(CxFloatVector(64, {1.0f, 0.0f}), g);
    PistonRadiator piston(0.05);
    piston.setSharedParameters(flat);
    EXPECT_EQ(piston.responseStep(), 100.0);
    ASSERT_EQ(piston.weights().size(), 64u);
    EXPECT_EQ(piston.weights()[0], PistonRadiator::maxWeight);
    for (std::size_t i = 1; i < 64; ++i) {
        const double p = std::abs(piston.pressure(100.0 * i, {1.0, 0.0, 0.0}));
        const float expected = 1.0 / p < 1e6 ? float(1.0 / p) : PistonRadiator::maxWeight;
        EXPECT_EQ(piston.weights()[i], expected) << i;
    }
    // Shaped on axis at 1 m: the magnitude is the measured one, 1.
    EXPECT_NEAR(std::abs(piston.weightedPressure(100.0 * 40, {1.0, 0.0, 0.0})), 1.0, 1e-6);
    // Between bins the weight is linear.
    const float w10 = piston.weights()[10], w11 = piston.weights()[11];
    const std::complex<double> mid = piston.weightedPressure(1025.0, {1.0, 0.0, 0.0});
    EXPECT_NEAR(std::abs(mid), std::abs(piston.pressure(1025.0, {1.0, 0.0, 0.0})) * (0.75f * w10 + 0.25f * w11),
                1e-6);
    // The last bin uses the last weight.
    const double last = 100.0 * 63;
    EXPECT_NEAR(std::abs(piston.weightedPressure(last, {1.0, 0.0, 0.0})),
                std::abs(piston.pressure(last, {1.0, 0.0, 0.0})) * piston.weights()[63], 1e-9);

    // A clone shares the response and copies the weights.
    const auto copy = piston.clone();
    const auto *pc = dynamic_cast<const PistonRadiator *>(copy.get());
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->frequencyResponse(), piston.frequencyResponse());
    EXPECT_EQ(pc->weights(), piston.weights());
    EXPECT_EQ(pc->radius(), 0.05);
    EXPECT_EQ(pc->environment(), piston.environment());
}

TEST(PistonRadiator, OutsideRecordedRangeWarnsAndGivesZero)
{
    FrequencyGrid g;
    g.binCount = 8;
    g.step = 100.0;
    PistonRadiator piston(0.05);
    piston.setSharedParameters(std::make_shared<MeasuredFilter>(CxFloatVector(8, {1.0f, 0.0f}), g));
    for (double omega : {800.0, 1e6, -100.0, -250.0, std::nan("")}) {
        testing::internal::CaptureStderr();
        const std::complex<double> p = piston.weightedPressure(omega, {1.0, 0.0, 0.0});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p, std::complex<double>(0.0, 0.0)) << omega;
        EXPECT_EQ(err.rfind("WARNING: Value out of recorded frequency range (w=", 0), 0u) << err;
        EXPECT_NE(err.find(") requested! Returning 0.\n"), std::string::npos) << err;
    }
    testing::internal::CaptureStderr();
    piston.weightedPressure(800.0, {1.0, 0.0, 0.0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Value out of recorded frequency range (w=800) requested! Returning 0.\n");
    // Just inside: no warning.
    testing::internal::CaptureStderr();
    EXPECT_NE(piston.weightedPressure(700.0, {1.0, 0.0, 0.0}), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const CxDoubleVector list = piston.localResponse(std::vector<double>{100.0, 200.0}, {2.0, 0.0, 0.0});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], piston.weightedPressure(200.0, {2.0, 0.0, 0.0}));
}
