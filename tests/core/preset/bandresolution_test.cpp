/*
 * Checks the centre frequency computed from a resolution and a band index, and the -1.0 given for
 * a resolution out of range.
 */
#include "core/preset/bandresolution.h"

#include <gtest/gtest.h>

using namespace Ost;

TEST(BandResolution, CentreFrequencies)
{
    struct Case
    {
        int resolution;
        int band;
        double hz;
    };
    // Resolution 3 steps by a factor of 10^0.1: band 0 is 10^1.4, so band 16 is 10^3. Resolution 0
    // gives 2000 Hz whatever the band, even a negative one.
    const Case cases[] = {
        {1, 0, 125.892541}, {1, 1, 1000.0},      {1, 2, 7943.282347}, {2, 0, 31.622777},
        {2, 9, 15848.931925}, {3, 0, 25.118864}, {3, 16, 1000.0},     {3, 29, 19952.623150},
        {4, 31, 944.060876}, {4, 32, 1059.253725}, {5, 64, 971.627951}, {5, 65, 1029.200527},
        {6, 130, 985.711901}, {6, 0, 23.374913}, {0, 7, 2000.0}, {0, -3, 2000.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " band " << c.band);
        // The tolerance is relative, one millionth of the expected value, so low and high bands
        // are held equally tight.
        EXPECT_NEAR(bandCentreFrequency(c.resolution, c.band), c.hz, c.hz * 1e-6);
    }
    // The octave-based centres hit 1000 Hz exactly, not merely within rounding.
    EXPECT_EQ(bandCentreFrequency(1, 1), 1000.0);
    EXPECT_EQ(bandCentreFrequency(2, 5), 1000.0);
    EXPECT_EQ(bandCentreFrequency(3, 16), 1000.0);
}

TEST(BandResolution, UnknownResolutionGivesMinusOne)
{
    EXPECT_EQ(bandCentreFrequency(7, 0), -1.0);
    EXPECT_EQ(bandCentreFrequency(-1, 3), -1.0);
}
