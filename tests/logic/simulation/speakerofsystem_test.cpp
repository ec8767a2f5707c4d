// The speaker a scenario's loudspeaker system becomes: its parts placed as the rigging sees them, its own and
// its components' gains, its position and direction; a system of nothing but its frame gives no speaker.

#include "logic/scenario/systems/componentplacements.h"
#include "logic/simulation/speakerofsystem.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <cmath>

using OstTest::partA;

namespace {

class SpeakerOfSystemTest : public OstTest::SpeakerSystemTest
{
protected:
    static double gainOf(const std::shared_ptr<Ost::Radiator> &radiator)
    {
        // The cast is unchecked: a radiator that is not a CompositeRadiator would be undefined
        // behaviour here, not a failed expectation.
        return static_cast<const Ost::CompositeRadiator &>(*radiator).gain();
    }
};

} // namespace

TEST_F(SpeakerOfSystemTest, AnArrayBecomesOneRadiatorPerCabinetWhereTheRiggingPlacesIt)
{
    // The entry is edited through a reference into the library's tables, so this must come before
    // addSpeakerSystem makes a system of that part.
    Tav::SpeakerComponentDescription &a = OstTest::SpeakerLibraryTables::components(*speakers)[partA];
    a.inputs = {{0}};
    a.mechanics.nextPivot = {0.05, 0.0, -0.4};
    Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
    ASSERT_EQ(system->componentCount(), 4);
    // Component 0 is the frame, so the cabinets are components 1 to 3, and component 2 here is
    // radiator 1 of the speaker.
    system->componentAt(2)->setMountAngle(4.0);
    system->componentAt(3)->setMountAngle(2.0);
    system->componentAt(2)->setValue("gain", -6.0);
    system->setValue("ls.gain", 3.0);
    system->setValue("ls.pos_x", 2.0);
    system->setValue("ls.pos_y", -1.0);
    system->setValue("ls.pos_z", 4.5);
    system->setValue("ls.dir_phi", 30.0);

    const QFuture<Ost::AudioSystem::Speaker> future = Tav::buildSpeakerOfSystem(system);
    ASSERT_TRUE(OstTest::waitFinished(future));
    ASSERT_FALSE(future.isCanceled());
    ASSERT_EQ(future.resultCount(), 1);
    const Ost::AudioSystem::Speaker speaker = future.result();
    const QVector<Ost::Placement> placements = Tav::systemComponentPlacements(system);
    ASSERT_EQ(placements.size(), 4);
    // The frame has a placement but gives no radiator, so radiator i is compared with placement i
    // + 1.
    ASSERT_EQ(speaker.radiators.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Ost::Placement &p = speaker.radiators[std::size_t(i)]->placement;
        EXPECT_EQ(p.position.x, placements[i + 1].position.x) << i;
        EXPECT_EQ(p.position.z, placements[i + 1].position.z) << i;
        EXPECT_EQ(p.rotY, placements[i + 1].rotY) << i;
        // Only the second cabinet was given -6 dB, a factor of about 0.501. The system's 3 dB must
        // not show up here: speaker.internal carries it, and it would count twice.
        EXPECT_NEAR(gainOf(speaker.radiators[std::size_t(i)]), i == 1 ? std::pow(10.0, -6.0 / 20) : 1.0,
                    1e-12);
    }
    // The angles reach the placements: the third cabinet stands turned by the 4 and 2 degrees above it.
    EXPECT_NEAR(placements[3].rotY, 6.0 * M_PI / 180, 1e-12);
    const Ost::Placement &whole = speaker.internal->placement;
    EXPECT_EQ(whole.position.x, 2.0);
    EXPECT_EQ(whole.position.y, -1.0);
    EXPECT_EQ(whole.position.z, 4.5);
    // dir_phi is in degrees and turns the whole speaker about the z axis: 30 gives a sine of 0.5.
    EXPECT_NEAR(whole.sinZ, std::sin(30.0 * M_PI / 180), 1e-6);
    EXPECT_NEAR(whole.cosZ, std::cos(30.0 * M_PI / 180), 1e-6);
    EXPECT_NEAR(speaker.internal->gain, std::pow(10.0, 3.0 / 20), 1e-12);
}

TEST_F(SpeakerOfSystemTest, AFrameAloneFinishesWithoutASpeaker)
{
    Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
    system->setValue("calc.n_components_wo_baseframe", 0);
    ASSERT_EQ(system->componentCount(), 1);
    OstTest::LogCapture log;
    const QFuture<Ost::AudioSystem::Speaker> future = Tav::buildSpeakerOfSystem(system);
    ASSERT_TRUE(OstTest::waitFinished(future));
    // Having no speaker is not a cancelation: the future finishes normally with no result, so a
    // caller must look at resultCount() before it takes result().
    EXPECT_FALSE(future.isCanceled());
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_EQ(log.count(QtWarningMsg, "No speaker component in system Array"), 1);
}
