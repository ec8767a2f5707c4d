/*
 * Checks how a system's context becomes part placements and then a speaker, for single components,
 * setups and arrays. partPlacements() is compared with a short Python script for the first two and
 * with the rig geometry for arrays. buildSpeaker() returns a future, which the tests wait for
 * before they read the radiators' placements, member counts and gains. A system that cannot be
 * built finishes without a result and logs a warning, whereas a radiator build that fails on its
 * data cancels the future. The parts and systems come from the rig fixture, which has to be loaded
 * first.
 */
#include "logic/speakerlib/speakerassembly.h"

#include "tests/logic/speakerlib/rigfixture.h"
#include "tests/logic/speakerlib/rigoracle.h"

#include <QFutureWatcher>

#include <cmath>

using Tav::SystemCalcContext;

namespace {

// Single components and setup elements: (rotate, ground position, turned, element position and direction) with
// the system's flip and tilt; a single component's position is its ground position, untilted.
constexpr const char *mountScript = R"PY(
import json, math, sys
rad = math.pi / 180
out = []
for c in json.load(sys.stdin):
    r, g, p, e, mu = c['rotate'], c['ground'], c['p'], c['e'], c['tilt'] * rad
    d = [p[k] - g[k] for k in range(3)]
    pos = [math.cos(mu) * d[0] + math.sin(mu) * d[2], d[1], math.cos(mu) * d[2] - math.sin(mu) * d[0]]
    if c['single']:
        pos = [-g[k] for k in range(3)]
    theta = (r[1] + e[1]) * rad; psi = (r[2] + e[2]) * rad
    if c['flipped'] == c['turned']:
        theta -= mu
    else:
        theta += mu; psi += math.pi
    out.append({'theta': theta, 'phi': (r[0] + e[0]) * rad, 'psi': psi, 'pos': pos})
print(json.dumps(out))
)PY";

class AssemblyTest : public OstTest::RigTest
{
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        ASSERT_EQ(loadRigs(), QString());
    }

    // Makes one input entry for mountScript. The script answers in input order and the results are
    // compared by index, so entries must be appended in the same order as the placements they
    // belong to.
    static QJsonObject mount(const Tav::MechanicsDescription &m, bool flipped, double tilt,
                             const Tav::Vec3 &p = {0, 0, 0}, const Tav::Vec3 &e = {0, 0, 0}, bool single = false)
    {
        return {{"rotate", OstTest::vecJson(m.rotate)}, {"ground", OstTest::vecJson(m.groundPosition)},
                {"turned", m.isTurnedOnGround},         {"flipped", flipped},
                {"tilt", tilt},                         {"p", OstTest::vecJson(p)},
                {"e", OstTest::vecJson(e)},             {"single", single}};
    }

    // The speaker, or none when the future finished without one.
    static std::optional<Ost::AudioSystem::Speaker> speakerOf(const QFuture<Ost::AudioSystem::Speaker> &future)
    {
        EXPECT_TRUE(OstTest::waitFinished(future));
        // A system that cannot be built should finish normally without a result, so a cancelled
        // future counts as an error here.
        EXPECT_FALSE(future.isCanceled());
        // The result may be taken only if there is one, so the count is looked at first.
        if (future.resultCount() == 0)
            return std::nullopt;
        return future.result();
    }

    static std::size_t membersOf(const std::shared_ptr<Ost::Radiator> &radiator)
    {
        // The cast is not checked at run time: the radiator passed in has to be a
        // CompositeRadiator. The same holds for gainOf().
        return static_cast<const Ost::CompositeRadiator &>(*radiator).members().size();
    }
    static double gainOf(const std::shared_ptr<Ost::Radiator> &radiator)
    {
        return static_cast<const Ost::CompositeRadiator &>(*radiator).gain();
    }
};

} // namespace

TEST_F(AssemblyTest, SingleComponentsAndSetupsArePlacedByTheirMechanics)
{
    const Tav::MechanicsDescription top = library.mechanics("acme.line.top");
    const Tav::MechanicsDescription bot = library.mechanics("acme.line.bot");
    // The cases below need one part of each kind; if the fixture's parts changed, the expected
    // rolls would no longer test both branches of the script.
    ASSERT_TRUE(top.isTurnedOnGround);
    ASSERT_FALSE(bot.isTurnedOnGround);

    QJsonArray input;
    QVector<Ost::Placement> actual;
    for (const bool flipped : {true, false}) { // as turned on the ground, and the other way up
        SystemCalcContext single = context("single", {"top"}, {6.0});
        single.setPlacement(QVector3D(), 0.0, flipped);
        const QVector<Ost::Placement> p = Tav::partPlacements(single);
        ASSERT_EQ(p.size(), 1);
        actual += p;
        // For a single component the script takes the negated ground position as it is, so the 6
        // degrees change the angle but not the position.
        input.append(mount(top, flipped, 6.0, {}, {}, true));
    }
    // A setup tilted by 10 degrees: one element turned on the ground, one not.
    SystemCalcContext setups = context("setups", {"top", "bot"}, {10.0, 0.0}, "pair");
    const Tav::SetupDescription setup = setups.clusterSetup();
    ASSERT_EQ(setup.elements.size(), 2);
    const QVector<Ost::Placement> elements = Tav::partPlacements(setups);
    ASSERT_EQ(elements.size(), 2);
    actual += elements;
    // The system is not flipped. The top is turned on the ground, so the two differ: 10 degrees
    // are added to its angle and half a turn to its roll. The bottom is not turned, so 10 degrees
    // are taken off and its roll stays. Both use 10 although the second part's own angle is 0,
    // because the first angle tilts the whole setup.
    input.append(mount(top, false, 10.0, setup.elements[0].position, setup.elements[0].direction));
    input.append(mount(bot, false, 10.0, setup.elements[1].position, setup.elements[1].direction));

    const QJsonArray expected = OstTest::runPython(mountScript, QJsonDocument(input)).array();
    ASSERT_EQ(expected.size(), actual.size());
    for (int i = 0; i < actual.size(); ++i)
        OstTest::expectPlacement(actual[i], expected[i].toObject(), "case " + std::to_string(i));
    // Checks the roll against plain numbers too, without the script: half a turn added to 0.5
    // degrees reverses the sign of the sine.
    EXPECT_NEAR(actual[0].sinX, std::sin(0.5 * M_PI / 180), 1e-12); // not rolled
    EXPECT_NEAR(actual[1].sinX, -std::sin(0.5 * M_PI / 180), 1e-12); // rolled by pi

    // Arrays take the rig's placements.
    const SystemCalcContext line = context("line", {"fly", "top", "bot"}, {-2.0, 3.0, 1.0});
    const QVector<Ost::Placement> rig = Tav::rigGeometry(line).placements();
    const QVector<Ost::Placement> parts = Tav::partPlacements(line);
    ASSERT_EQ(parts.size(), 3);
    // Exact equality is asked for, since both lists should come from the same calculation on the
    // same context.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parts[i].position.z, rig[i].position.z);

    OstTest::LogCapture log;
    // The identity still names the setup system, but without a library and a repository it cannot
    // be looked up. The result is an empty list and a critical log line, not an exception.
    SystemCalcContext noLibrary(nullptr, nullptr, setups.identity());
    EXPECT_TRUE(Tav::clusterSetupPlacements(noLibrary).isEmpty());
    EXPECT_EQ(log.count(QtCriticalMsg, "ClusterSetup for -- unknown -- couldn't be identified"), 1);
}

TEST_F(AssemblyTest, SpeakerHasOneRadiatorPerDrivenGroup)
{
    // A hung array: the frame is placed but has no radiator.
    SystemCalcContext line = context("line", {"fly", "top", "bot"}, {-2.0, 3.0, 1.0});
    // One pair per part, the gain in dB and the index of a filter setting. The frame has an entry
    // as well, with -1 for no setting, so that the others keep the index of their part.
    line.setComponentValues({{0.0, -1}, {-6.0, 1}, {2.5, 0}});
    line.setGain(-3.0);
    line.setPlacement(QVector3D(1.25f, -2.5f, 4.125f), 30.0, false);
    const QVector<Ost::Placement> placements = Tav::partPlacements(line);
    const QFuture<Ost::AudioSystem::Speaker> building = Tav::buildSpeaker(line);
    // Its progress is that of the two component builds, each counted as one step.
    EXPECT_EQ(building.progressMinimum(), 0);
    // Read before the wait: the range has to be set when buildSpeaker() returns, so that a
    // progress display is right from the start.
    EXPECT_EQ(building.progressMaximum(), 2);
    const std::optional<Ost::AudioSystem::Speaker> speaker = speakerOf(building);
    EXPECT_EQ(building.progressValue(), 2);
    ASSERT_TRUE(speaker);
    ASSERT_EQ(speaker->radiators.size(), 2u);
    // The frame has a placement but no radiator, so radiator 0 goes with placement 1 and radiator
    // 1 with placement 2.
    EXPECT_EQ(speaker->radiators[0]->placement.position.z, placements[1].position.z);
    EXPECT_EQ(speaker->radiators[0]->placement.rotY, placements[1].rotY);
    EXPECT_EQ(speaker->radiators[1]->placement.rotY, placements[2].rotY);
    // -6 dB is a factor of about 0.501 and 2.5 dB one of about 1.334. The system's -3 dB are not
    // mixed in here; they appear once, in the speaker's own gain, as about 0.708.
    EXPECT_NEAR(gainOf(speaker->radiators[0]), std::pow(10.0, -6.0 / 20), 1e-12);
    EXPECT_NEAR(gainOf(speaker->radiators[1]), std::pow(10.0, 2.5 / 20), 1e-12);
    const Ost::AudioSystem::Speaker::Internal &in = *speaker->internal;
    // The three coordinates are sums of powers of two, so they pass through the float vector
    // unchanged and can be compared exactly.
    EXPECT_EQ(in.placement.position.x, 1.25);
    EXPECT_EQ(in.placement.position.y, -2.5);
    EXPECT_EQ(in.placement.position.z, 4.125);
    EXPECT_NEAR(in.placement.sinZ, 0.5, 1e-12);
    EXPECT_NEAR(in.placement.cosZ, std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(in.gain, std::pow(10.0, -3.0 / 20), 1e-12);

    // Three inputs over five members: {0, 1}, {2}, {3}; member 4 is dropped.
    SystemCalcContext five = context("line", {"fly", "five"});
    five.setComponentValues({{0.0, -1}, {-4.0, 0}});
    const std::optional<Ost::AudioSystem::Speaker> grouped = speakerOf(Tav::buildSpeaker(five));
    ASSERT_TRUE(grouped);
    // Five members make three radiators. Each one gets the component's full -4 dB, a factor of
    // about 0.631, however many members it has.
    ASSERT_EQ(grouped->radiators.size(), 3u);
    EXPECT_EQ(membersOf(grouped->radiators[0]), 2u);
    EXPECT_EQ(membersOf(grouped->radiators[1]), 1u);
    EXPECT_EQ(membersOf(grouped->radiators[2]), 1u);
    for (const auto &r : grouped->radiators)
        EXPECT_NEAR(gainOf(r), std::pow(10.0, -4.0 / 20), 1e-12);

    // With its own DSP: one radiator per member, without the component gain.
    SystemCalcContext own = context("plain", {"fly", "five"});
    own.setComponentValues({{0.0, -1}, {-4.0, 0}});
    const std::optional<Ost::AudioSystem::Speaker> members = speakerOf(Tav::buildSpeaker(own));
    ASSERT_TRUE(members);
    // The same part gave three radiators above. Here the system type decides, so the members are
    // not grouped and member 4, dropped there, is driven as well.
    ASSERT_EQ(members->radiators.size(), 5u);
    for (const auto &r : members->radiators) {
        EXPECT_EQ(membersOf(r), 1u);
        EXPECT_EQ(gainOf(r), 1.0);
    }

    // A setup system with its own DSP: the setup's placements, no component gain.
    SystemCalcContext ownSetup = context("own4", {"top", "bot"}, {10.0, 0.0}, "pair");
    ownSetup.setComponentValues({{-4.0, 0}, {-4.0, 0}});
    const QVector<Ost::Placement> elements = Tav::partPlacements(ownSetup);
    const std::optional<Ost::AudioSystem::Speaker> setupSpeaker = speakerOf(Tav::buildSpeaker(ownSetup));
    ASSERT_TRUE(setupSpeaker);
    ASSERT_EQ(setupSpeaker->radiators.size(), 2u);
    ASSERT_EQ(elements.size(), 2);
    // A setup has no frame among its parts, so radiator and placement have the same index here.
    EXPECT_EQ(setupSpeaker->radiators[1]->placement.position.x, elements[1].position.x);
    EXPECT_EQ(gainOf(setupSpeaker->radiators[1]), 1.0);
}

TEST_F(AssemblyTest, SystemsThatCannotBeBuiltFinishWithoutSpeaker)
{
    OstTest::LogCapture log;
    // A filter setting one past the component's settings, next to a valid part.
    SystemCalcContext bad = context("line", {"fly", "bot", "top"});
    // The top has the settings 0 and 1, so 2 is just past the end. The bottom's entry is valid,
    // yet one bad part is enough for the whole system to get no speaker.
    bad.setComponentValues({{0.0, -1}, {0.0, 0}, {0.0, 2}});
    EXPECT_FALSE(speakerOf(Tav::buildSpeaker(bad)));
    EXPECT_EQ(log.count(QtWarningMsg, "Reference to non-existant filterSetting 2 encountered"), 1);

    // Only a frame, or only parts the library does not know: no speaker, and the others still build.
    const QFuture<Ost::AudioSystem::Speaker> frameOnly = Tav::buildSpeaker(context("line", {"fly"}));
    const QFuture<Ost::AudioSystem::Speaker> unknownOnly = Tav::buildSpeaker(context("nosuch", {"gone.part"}));
    const QFuture<Ost::AudioSystem::Speaker> valid = Tav::buildSpeaker(context("line", {"fly", "top"}));
    // With no radiator to build there is nothing to wait for, so the future is already finished
    // when it is returned.
    EXPECT_TRUE(frameOnly.isFinished());
    EXPECT_FALSE(speakerOf(frameOnly));
    EXPECT_FALSE(speakerOf(unknownOnly));
    EXPECT_EQ(log.count(QtWarningMsg, "No speaker component in system line"), 1);
    // The system type is not known either, so the log has the placeholder for unknown systems in
    // place of a name.
    EXPECT_EQ(log.count(QtWarningMsg, "No speaker component in system -- unknown --"), 1);
    const std::optional<Ost::AudioSystem::Speaker> built = speakerOf(valid);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->radiators.size(), 1u);

    // Setup systems need a placement for every component part.
    EXPECT_FALSE(speakerOf(Tav::buildSpeaker(context("setups", {}, {}, "pair"))));
    EXPECT_EQ(log.count(QtWarningMsg, "No placement for part 0 of setups"), 1);
    // The setup has two elements, so the third component, part 2, has no place to go and the whole
    // build is given up.
    EXPECT_FALSE(speakerOf(Tav::buildSpeaker(context("setups", {"top", "bot", "top"}, {}, "pair"))));
    EXPECT_EQ(log.count(QtWarningMsg, "No placement for part 2 of setups"), 1);
    const std::optional<Ost::AudioSystem::Speaker> pair =
        speakerOf(Tav::buildSpeaker(context("setups", {"top", "bot"}, {}, "pair")));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->radiators.size(), 2u);
}

TEST_F(AssemblyTest, AFailedRadiatorBuildCancelsTheSpeaker)
{
    // A per-angle file of the balloon is damaged: the load's check does not read it, the build does.
    OstTest::ZipEntries files;
    // Two vertical angles, 0 and 90, times three horizontal ones, 0, 90 and 180, make the six
    // files that 90 degree steps need here. All of them exist; one has unreadable content.
    for (const char *name : {"V000H000", "V000H090", "V000H180", "V090H000", "V090H090", "V090H180"})
        files.append({QStringLiteral("bal/%1.spk").arg(name),
                      QByteArray(name) == "V090H090" ? QByteArray("damaged") : OstTest::spkFileBytes()});
    const QJsonObject balloon{{"measurement_id", "bal"},    {"symmetry", "quarter"},      {"spk_dir", "bal"},
                              {"angle_step_v_deg", 90},     {"angle_step_h_deg", 90},     {"angle_v_deg", 0},
                              {"measurement_voltage", 2.0}};
    const QJsonObject box = OstTest::componentObject(
        "~.box", {{"type", "single_radiator"}, {"element", OstTest::elementObject("measured", {{"measurement", "bal"}})}});
    // The load has to succeed, or the failure would come from the library and the build would not
    // be tested at all.
    ASSERT_EQ(load(writePackage("bad.wbx",
                                {{"wbx_id", "acme.bad"}, {"measurements", QJsonArray{balloon}},
                                 {"speaker_components", QJsonArray{box}}},
                                files)),
              QString());
    Tav::SystemCalcContext::Identity identity;
    identity.systemType = "acme.line.line";
    // The frame comes from the rig package and the box from the damaged one. The box was written
    // as "~.box", where the tilde stands for the id of its package.
    identity.components = {{"acme.line.fly", 0.0}, {"acme.bad.box", 0.0}};
    const QFuture<Ost::AudioSystem::Speaker> future =
        Tav::buildSpeaker(SystemCalcContext(&library, &OstTest::rigRepository(), identity));
    // Waits directly, because speakerOf() would report the cancelled future as an error.
    ASSERT_TRUE(OstTest::waitFinished(future));
    // Being cancelled is what tells this failure from a system with nothing to build, which has no
    // result either.
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(future.resultCount(), 0);
}
