/*
 * Checks the tilt, edge filters and equaliser bands of TargetResponse against values worked out by
 * other means. The tests fill a TargetResponseSettings, build a target from it on a frequency grid
 * and ask for its response at angular frequencies, hence the factor 2 * pi. References are closed
 * formulas, separately built filters or, for the block evaluation, the point response.
 */
#include "core/dsp/targetresponse.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;
}

TEST(TargetResponse, TiltFactor)
{
    const FrequencyGrid g;
    TargetResponseSettings s;
    const TargetResponse flat(s, g);
    for (double w : {1.0, 2 * pi * 50, 2 * pi * 1000, 2 * pi * 20000})
        EXPECT_EQ(flat.response(w), std::complex<double>(1.0, 0.0)) << w;
    EXPECT_TRUE(flat.eqChain().members().empty());

    s.tilt = -3.0;
    const TargetResponse tilted(s, g);
    EXPECT_NEAR(tilted.magnitudeAt(2 * pi * 1000), 1.0, 1e-12);
    // The tolerance tells two octave definitions apart: 10^(-3/20) is 0.70795, while an exponent
    // of 3/6 would give 2^-0.5 = 0.70711, off by 8e-4 and so outside 1e-4.
    EXPECT_NEAR(tilted.magnitudeAt(2 * pi * 2000), std::pow(10.0, -3.0 / 20), 1e-4); // octave of 6.02 dB, not 6
    EXPECT_NEAR(tilted.magnitudeAt(2 * pi * 500), std::pow(10.0, 3.0 / 20), 1e-4);
    // Equal ratios over neighbouring octaves show a pure power of frequency whatever its exponent,
    // so this can be held to 1e-12.
    EXPECT_NEAR(tilted.magnitudeAt(2 * pi * 4000) / tilted.magnitudeAt(2 * pi * 2000),
                tilted.magnitudeAt(2 * pi * 2000) / tilted.magnitudeAt(2 * pi * 1000), 1e-12);
    // At 0 rad/s a falling tilt is infinite: the edges' product then is no number and the answer is 0.
    s.highPassOrder = 2;
    EXPECT_EQ(TargetResponse(s, g).response(0.0), std::complex<double>(0.0, 0.0));
}

TEST(TargetResponse, EdgesAndEqs)
{
    const FrequencyGrid g;
    TargetResponseSettings s;
    s.highPassCharacteristic = IirFilter::LinkwitzRiley;
    s.highPassFrequency = 80;
    s.highPassOrder = 4;
    s.lowPassCharacteristic = IirFilter::Butterworth;
    s.lowPassFrequency = 12000;
    s.lowPassOrder = 2;
    const BiquadParam bell{2500, 4, 2.0, -6.0};
    s.eqs = {{bell, false}};
    const TargetResponse withInactive(s, g);
    EXPECT_TRUE(withInactive.eqChain().members().empty());
    s.eqs = {{bell, true}};
    const TargetResponse withActive(s, g);
    ASSERT_EQ(withActive.eqChain().members().size(), 1u);

    // The references use the same grid and parameters as the target, so their product must match
    // it up to rounding.
    const IirFilter hp(80, IirFilter::HighPass, IirFilter::LinkwitzRiley, 4, g);
    const IirFilter lp(12000, IirFilter::LowPass, IirFilter::Butterworth, 2, g);
    const BiquadFilter eq(bell, g);
    // The points take in both corners and the bell's centre. The difference is complex, so a wrong
    // phase fails as well as a wrong level.
    for (double hz : {30.0, 80.0, 1000.0, 2500.0, 12000.0}) {
        const double w = 2 * pi * hz;
        const std::complex<double> edges = hp.response(w) * lp.response(w);
        EXPECT_NEAR(std::abs(withInactive.response(w) - edges), 0.0, 1e-12) << hz;
        EXPECT_NEAR(std::abs(withActive.response(w) - edges * eq.response(w)), 0.0, 1e-12) << hz;
    }
}

TEST(TargetResponse, GridBlocksAgreeWithThePointResponse)
{
    TargetResponseSettings s;
    s.highPassFrequency = 60;
    s.highPassOrder = 3;
    s.lowPassCharacteristic = IirFilter::Bessel;
    s.lowPassFrequency = 16000;
    s.lowPassOrder = 5;
    s.tilt = -1.5;
    s.eqs = {{BiquadParam{250, 5, 0.9, 4.0}, true}, {BiquadParam{3000, 4, 3.0, -5.0}, true},
             {BiquadParam{9000, 7, 0.7, 2.0}, false}};
    const TargetResponse target(s, FrequencyGrid::defaultGrid());
    // A grid of another step and length than the design grid, across several blocks.
    FrequencyGrid sampling = FrequencyGrid::forSampleRate(44100.0);
    // Three full blocks and 17 more bins make the last block a partial one.
    sampling.binCount = 3 * Filter::blockSize + 17;
    std::vector<std::complex<double>> block(sampling.binCount);
    target.evaluateOn(sampling, block.data());
    // Bin 0: the falling tilt is infinite there, so the point and the block answer 0.
    EXPECT_EQ(block[0], std::complex<double>(0.0, 0.0));
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::complex<double> point = target.response(static_cast<double>(i) * sampling.step);
        // The bound is relative, so at bin 0, where both are 0, it demands equality.
        EXPECT_LE(std::abs(block[i] - point), 1e-13 * std::abs(point)) << i;
    }
}

TEST(TargetResponse, BadEdgesOrBandsPropagate)
{
    TargetResponseSettings s;
    s.lowPassCharacteristic = IirFilter::LinkwitzRiley;
    s.lowPassOrder = 3;
    EXPECT_THROW(TargetResponse(s, FrequencyGrid{}), std::runtime_error);
    // Order 0 takes the low pass out again, so the next throw comes from the band alone.
    s.lowPassOrder = 0;
    s.eqs = {{BiquadParam{1000, 12, 1, 0}, true}};
    EXPECT_THROW(TargetResponse(s, FrequencyGrid{}), std::runtime_error);
    s.eqs = {{BiquadParam{1000, 12, 1, 0}, false}}; // inactive entries are not built
    EXPECT_NO_THROW(TargetResponse(s, FrequencyGrid{}));
}
