#include "core/dsp/radiatorenvironment.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Ost;

namespace {
using boost::math::double_constants::two_pi;
}

TEST(RadiatorEnvironment, SpeedOfSoundFollowsTemperature)
{
    RadiatorEnvironment env(20.0);
    EXPECT_DOUBLE_EQ(env.speedOfSound(), 343.21462268256795);
    EXPECT_EQ(env.humidity(), 60.0);
    EXPECT_FALSE(env.airAbsorption);
    env.setTemperature(0.0);
    EXPECT_DOUBLE_EQ(env.speedOfSound(), 331.3);
    EXPECT_EQ(env.temperature(), 0.0);
}

TEST(RadiatorEnvironment, AbsorptionSwitchedOffIsExactlyOne)
{
    const RadiatorEnvironment env(20.0);
    for (double omega : {0.0, 1.0, two_pi * 1000, two_pi * 20000, 1e9})
        for (double r : {0.0, 1.0, 1000.0})
            EXPECT_EQ(env.absorption(omega, r), 1.0);
}

// The figures of ISO 9613-1 at 20 °C and 60 %: about 4.8 dB/km at 1 kHz and 135 dB/km at 10 kHz.
TEST(RadiatorEnvironment, AbsorptionAtIsoFigures)
{
    RadiatorEnvironment env(20.0);
    env.setHumidity(60.0);
    env.airAbsorption = true;
    EXPECT_NEAR(env.attenuationDbPerMetre(two_pi * 1000), 0.0048, 0.00005);
    EXPECT_NEAR(env.attenuationDbPerMetre(two_pi * 10000), 0.135, 0.001);
    EXPECT_NEAR(env.absorption(two_pi * 10000, 100.0), 0.212, 0.001);
    EXPECT_EQ(env.absorption(0.0, 100.0), 1.0);
    // Drier air absorbs more at high frequencies.
    env.setHumidity(20.0);
    EXPECT_LT(env.absorption(two_pi * 10000, 100.0), 0.212);
}

// The derived values exist from construction on, so switching absorption on before any setter is harmless.
TEST(RadiatorEnvironment, AbsorptionUsableWithoutSetters)
{
    RadiatorEnvironment fresh(20.0);
    fresh.airAbsorption = true;
    RadiatorEnvironment set(0.0);
    set.setTemperature(20.0);
    set.setHumidity(60.0);
    set.airAbsorption = true;
    EXPECT_EQ(fresh.absorption(two_pi * 8000, 30.0), set.absorption(two_pi * 8000, 30.0));
    EXPECT_GT(fresh.oxygenRelaxation(), 0.0);
    EXPECT_GT(fresh.nitrogenRelaxation(), 0.0);
}
