// The DSP model of a beam system from the preset its devices model made.

#include "core/dsp/biquadfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/simulation/beamsystemdsp.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "tests/logic/simulation/beamsystemfixture.h"

namespace {

using OstTest::BeamSystemTest;

// Runs for the 273 system of the fixture and for its 257 twin. Both are made of the same cabinets,
// so the same model is expected although their presets store crossovers differently.
TEST_F(BeamSystemTest, TheModelHasOneInputAndAnOutputPerChannel)
{
    const int gx = devices->addSpeakerSystem("acme.line.gx", "Gx");
    ASSERT_GT(gx, 0);
    for (const int id : {deviceId, gx}) {
        SCOPED_TRACE(id);
        auto *system = qobject_cast<Tav::BeamLoudspeakerSystemObject *>(devices->objectAt(devices->rowOfId(id)));
        ASSERT_NE(system, nullptr);
        Ost::DPreset *preset = system->dspPreset();
        ASSERT_NE(preset, nullptr);
        const std::shared_ptr<Tav::DspModel> dsp = Tav::buildBeamSystemDsp(system, true);
        ASSERT_NE(dsp, nullptr);
        EXPECT_EQ(dsp->inputFilters.size(), 1u);
        ASSERT_EQ(dsp->outputFilters.size(), 3u);
        EXPECT_EQ(dsp->routing, (std::vector<std::vector<std::size_t>>(3, {0})));
        ASSERT_EQ(dsp->limiters.size(), 3u);
        // In seconds, one per output: the two channels of the top are corrected, the channel of
        // the sub is not.
        const double corrections[] = {-1.04e-5, -1.04e-5, 0.0};
        for (int i = 0; i < 3; ++i) {
            const auto *stack = dynamic_cast<const Tav::ChannelFilterStack *>(dsp->outputFilters[size_t(i)].get());
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->baseDelay(), corrections[i]);
            // The preset holds whole samples only. Output 0 of the first system has 60, which is
            // 1.25 ms; with the correction of -0.0104 ms its stage delays by 1.2396 ms.
            const int samples = preset->deviceItem()->child("output", i)->childValue("delay").toInt();
            EXPECT_NEAR(stack->delay(), samples / 48000.0, 1e-12);
            EXPECT_NEAR(stack->stage().delay, samples / 48000.0 + corrections[i], 1e-12);
            // The library limiter's one band with its threshold: min(1000 W, 400 W) * 2 * 8 ohm.
            const auto &bands = dsp->limiters[size_t(i)];
            ASSERT_EQ(bands.size(), 2u);
            EXPECT_TRUE(bands[0].marker);
            EXPECT_NEAR(bands[0].limit, 400.0 * 2 * 8.0, 1.0);
            // The list is one longer than the library's bands, and this last entry must not carry
            // the marker.
            EXPECT_FALSE(bands[1].marker);
        }
    }
}

} // namespace
