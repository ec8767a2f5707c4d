// The geometric side of the splay search against a numpy transcription: where the aim line crosses the areas,
// the audience line, the aimed rigging, the thetas around the aim and the angle guess; the angle-guess table
// and the score set that thins options out.

#include "logic/scenario/systems/riggingsummary.h"
#include "logic/speakerlib/riggeometry.h"
#include "tests/logic/simulation/autosplayfixture.h"

#include "core/preset/exception.h"

#include <QElapsedTimer>

#include <cmath>

using OstTest::frameF;
using OstTest::partA;

namespace {

// Compares the static geometry functions of AutoSplayAlgorithm with the script
// splayGeometryOracle, without running a search. The helpers collect the input for the script and
// compare lists element by element.
class AutoSplayGeometryTest : public OstTest::AutoSplayTest
{
protected:
    // Gathers the system, the areas, the theta range and the constants of the angle guess, and
    // returns the script's answers by name. The coefficients come from the algorithm itself, so
    // this comparison checks the formula, and the table behind it has its own test below.
    QJsonObject oracle(Tav::LoudspeakerSystemObject *system, const AutoSplayAlgorithm::Areas &areas,
                       const AutoSplayAlgorithm::Parameters &p)
    {
        const int n = AutoSplayAlgorithm::describedComponentCount(system);
        double pitch = 0.0;
        if (n > 0) {
            // The described components stand at the end, after the frame. For 7 components with 6
            // described, index 7 - 6 = 1 is the first cabinet.
            const Tav::MechanicsDescription m =
                system->componentAt(system->componentCount() - n)->componentDescription().mechanics;
            // The vertical step from one cabinet to the next of its own type. Without a cabinet
            // the pitch stays 0, which does no harm because the script then returns an empty guess
            // before using it.
            pitch = m.connectionPivot(m.partId, system->baseFrameDescription())[2];
        }
        QJsonArray coefficients;
        for (double c : AutoSplayAlgorithm::angleGuessCoefficients(system).c)
            coefficients.append(c);
        return OstTest::splayPython(
                   OstTest::splayGeometryOracle,
                   QJsonObject{{"system", systemJson(system)},
                               {"areas", areasJson(areas)},
                               {"parameters",
                                QJsonObject{{"min", p.thetaMin}, {"max", p.thetaMax}, {"step", p.thetaStep}}},
                               {"coefficients", coefficients},
                               {"pitch", pitch}})
            .toObject();
    }

    static void expectList(const QJsonValue &expected, const QVector<double> &actual, double tolerance,
                           const char *what)
    {
        // The size check guards the indexing below. ASSERT leaves only this helper, so the calling
        // test goes on with its next comparison.
        const QJsonArray e = expected.toArray();
        ASSERT_EQ(e.size(), actual.size()) << what;
        for (int i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], e[i].toDouble(), tolerance) << what << " " << i;
    }
    // Reduces a rigging to its mount angles in component order, with the frame at index 0, which
    // is the order of the script's lists.
    static QVector<double> anglesOf(const Tav::RiggingSummary &summary)
    {
        QVector<double> angles;
        for (const Tav::SystemPart &part : summary.parts)
            angles.append(part.mount_angle);
        return angles;
    }
};

} // namespace

TEST_F(AutoSplayGeometryTest, AgreesWithTheTranscriptionOverOneAndTwoAreas)
{
    struct Case
    {
        const char *what;
        double z;
        bool stacked;
        bool second;  // a balcony behind the floor
        double front; // x of the first area's front edge; negative: around the system
    };
    // The floor runs from x = 5 to 25 and the balcony from 28 to 40, so two areas do not overlap.
    // A front edge at -4 puts the system inside the area, where the aim line crosses the outline
    // only once.
    const Case cases[] = {
        {"flown, one area", 8.0, false, false, 5.0},
        {"flown, two areas in a row", 8.0, false, true, 5.0},
        {"flown, area around the system", 8.0, false, false, -4.0},
        {"stacked, two areas", 0.5, true, true, 5.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Systems and areas of earlier rows stay in the scene. They do not disturb later rows,
        // because the functions under test are given their system and areas explicitly.
        Tav::LoudspeakerSystemObject *system = array(6, c.z, c.stacked);
        // Six cabinets and the frame. If the fixture built something else, the lists below would
        // differ for reasons outside the geometry, so the row ends here.
        ASSERT_EQ(system->componentCount(), 7);
        ASSERT_EQ(AutoSplayAlgorithm::describedComponentCount(system), 6);
        ASSERT_EQ(system->isGroundStacked(), c.stacked);
        AutoSplayAlgorithm::Areas areas{rect(c.front, 20.0, 10.0, 0.0, 1.5)};
        if (c.second)
            areas.append(rect(28.0, 12.0, 10.0, 4.0, 2.0, "Balcony"));
        AutoSplayAlgorithm::Parameters p;
        const QJsonObject expected = oracle(system, areas, p);

        const QLineF line = AutoSplayAlgorithm::audienceLine(system, areas);
        const QJsonArray l = expected["line"].toArray();
        // The coordinates pass through single precision, hence a tolerance of 1e-5 instead of
        // equality.
        EXPECT_NEAR(line.x1(), l[0].toArray()[0].toDouble(), 1e-5);
        EXPECT_NEAR(line.y1(), l[0].toArray()[1].toDouble(), 1e-5);
        EXPECT_NEAR(line.x2(), l[1].toArray()[0].toDouble(), 1e-5);
        EXPECT_NEAR(line.y2(), l[1].toArray()[1].toDouble(), 1e-5);
        // Each area contributes exactly two points, near and far, even when the aim line hits just
        // one edge.
        EXPECT_EQ(expected["points"].toArray().size(), 2 * areas.size());
        if (c.front < 0.0) {
            // One edge hit: the section starts under the system.
            const auto section =
                AutoSplayAlgorithm::areaSection(qobject_cast<Tav::ListenerAreaObject *>(areas[0]), system);
            EXPECT_EQ(section.first.x(), 0.0);
            // The area starts at -4 and is 20 deep, so its far edge lies at -4 + 20 = 16.
            EXPECT_NEAR(section.second.x(), 16.0, 1e-4);
        }

        // True keeps the lead fixed and lets the first cabinet's step set the frame angle as well.
        // False leaves a stacked frame's own mount in place. For a flown system the script treats
        // both alike.
        expectList(expected["fixed"], anglesOf(AutoSplayAlgorithm::aimedRigging(system, areas, true)), 1e-4,
                   "fixed");
        expectList(expected["free"], anglesOf(AutoSplayAlgorithm::aimedRigging(system, areas, false)), 1e-4,
                   "free");
        // Thetas are whole steps around the rounded aim. Both sides have to round the aim to the
        // same step, or the entire list would shift by one step.
        expectList(expected["thetas"], AutoSplayAlgorithm::thetasAroundAim(system, areas, p), 1e-9, "thetas");
        expectList(expected["guess"], AutoSplayAlgorithm::guessAngles(system, areas), 1e-5, "guess");
        EXPECT_FALSE(AutoSplayAlgorithm::aimedRigging(system, areas, true).isManualPinpoint);
    }
}

TEST_F(AutoSplayGeometryTest, AStackedArrayCountsTheFrameMountWhenTheLeadIsFree)
{
    Tav::LoudspeakerSystemObject *system = array(6, 0.5, true);
    // A value other than 0 makes the frame's part in the sum visible. At 0 the free and the fixed
    // rigging could not be told apart by it.
    system->componentAt(0)->setMountAngle(3.0);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5)};
    const QJsonObject expected = oracle(system, areas, AutoSplayAlgorithm::Parameters());
    // With a free lead the running sum starts at the frame's 3 degrees, and the first cabinet's
    // joint only has to supply the rest of its aim.
    const QVector<double> free = anglesOf(AutoSplayAlgorithm::aimedRigging(system, areas, false));
    // With a fixed lead the sum starts at 0. The first cabinet's joint takes its nearest allowed
    // angle, and the frame then takes over what is left, which overwrites the 3 degrees.
    const QVector<double> fixed = anglesOf(AutoSplayAlgorithm::aimedRigging(system, areas, true));
    expectList(expected["free"], free, 1e-4, "free");
    expectList(expected["fixed"], fixed, 1e-4, "fixed");
    // Free: joint 0 keeps the frame's mount; fixed: the first box's loop sets it too.
    EXPECT_EQ(free[0], 3.0);
    EXPECT_NE(fixed[0], 3.0);
}

TEST_F(AutoSplayGeometryTest, ASystemWithoutADescribedComponentEnds)
{
    Tav::LoudspeakerSystemObject *system = array(0);
    ASSERT_EQ(system->componentCount(), 1);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0)};
    EXPECT_EQ(AutoSplayAlgorithm::describedComponentCount(system), 0);
    // With only a frame there is no cabinet to aim, so the list is the single value 0 and the
    // range from the parameters is not applied.
    EXPECT_EQ(AutoSplayAlgorithm::thetasAroundAim(system, areas, AutoSplayAlgorithm::Parameters()),
              QVector<double>{0.0});
    EXPECT_TRUE(AutoSplayAlgorithm::guessAngles(system, areas).isEmpty());
    // The frame is still a part of the rigging, so one angle comes back rather than an empty list.
    EXPECT_EQ(anglesOf(AutoSplayAlgorithm::aimedRigging(system, areas, true)), QVector<double>{0.0});
}

TEST_F(AutoSplayGeometryTest, NoAreaGivesTheZeroLine)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    // Without areas there are no points to span, and the line collapses to the origin.
    EXPECT_EQ(AutoSplayAlgorithm::audienceLine(system, {}), QLineF());
    // The guess still has one angle per cabinet. Its length follows the system and not the areas,
    // which code that indexes it by cabinet relies on.
    EXPECT_EQ(AutoSplayAlgorithm::guessAngles(system, {}).size(), 3);
}

TEST_F(AutoSplayGeometryTest, ThetaListsAndTheirRefusals)
{
    // The range looks like 31 values, but 0.2 has no exact binary form and the last step lands
    // just above 2.0. The list therefore ends near 1.8 after 30 values.
    const QVector<double> thirty = AutoSplayAlgorithm::thetaList(-4.0, 2.0, 0.2);
    ASSERT_EQ(thirty.size(), 30);
    EXPECT_EQ(thirty.first(), -4.0);
    EXPECT_NEAR(thirty.last(), 1.8, 1e-12);
    // The first value is taken before the end is compared, so a reversed range still gives one
    // theta and the list is not empty.
    EXPECT_EQ(AutoSplayAlgorithm::thetaList(3.0, 2.0, 0.2), QVector<double>{3.0});
    // Whole steps are exact, so the end value is included: 0 to 9999 gives 10000 values, the
    // largest list allowed. The range up to 10000 in the table below is one too many.
    EXPECT_EQ(AutoSplayAlgorithm::thetaList(0.0, 9999.0, 1.0).size(), 10000);

    struct Refusal
    {
        double first, last, step;
        const char *message;
    };
    // The nan row matters because every ordered comparison with nan is false. A test for "step <=
    // 0" would let it through, so the step has to be required to be above 0.
    const Refusal refusals[] = {
        {-4.0, 2.0, 0.0, "thetaStep 0 must be above 0"},
        {-4.0, 2.0, -0.2, "thetaStep -0.2 must be above 0"},
        {-4.0, 2.0, std::nan(""), "thetaStep nan must be above 0"},
        {-1e9, 1e9, 0.2, "Theta list of 10000000001 values refused (at most 10000)"},
        {0.0, 10000.0, 1.0, "Theta list of 10001 values refused (at most 10000)"},
    };
    for (const Refusal &r : refusals) {
        try {
            AutoSplayAlgorithm::thetaList(r.first, r.last, r.step);
            // Reached only when thetaList() returned normally, which is a failure for each of
            // these rows.
            ADD_FAILURE() << r.message;
        } catch (const Ost::Exception &e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

TEST_F(AutoSplayGeometryTest, CoefficientRowsByTheMechanicsOfTheLookedUpComponent)
{
    struct Case
    {
        bool stacked;
        // An id of "x" stands for a part that has no row in the table. It is replaced below by a
        // full id of its own.
        const char *frameId;
        const char *boxId;
        std::array<double, 7> c;
    };
    // A stacked system is looked up by its frame and a flown one by its cabinet. When nothing
    // matches, the coefficients are 0 except the last, which is 1. That last one is only a decay
    // rate multiplied by another coefficient, so with the others at 0 the script's guess aims the
    // cabinets at even steps between the near and far end of the audience.
    const Case cases[] = {
        {true,
         "zo.tursk.spa_gnd",
         "x",
         {4.32315082, 6.95118618, -0.21445653, -4.18358333, 4.43986277, 0.72441445, 0.43919302}},
        {true,
         "zo.tursk.ground",
         "x",
         {4.11122563, 2.41019836, -0.3124469, -2.57527155, 3.18732985, 0.66676948, 0.84816107}},
        {false,
         "x",
         "zo.tursk.sat",
         {8.94094724, 0.89902052, -0.09258778, -3.59989648, 16.32728948, -0.15893838, 0.57244556}},
        {false,
         "x",
         "zo.tursk.col",
         {7.3785533, 0.9798347, -0.13506586, -3.35070203, 12.64203675, -0.26066361, 0.53784365}},
        // A flown key under a stacked system matches nothing.
        {true, "zo.tursk.sat", "x", {0, 0, 0, 0, 0, 0, 1.0}},
        {false, "x", "x", {0, 0, 0, 0, 0, 0, 1.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.frameId) + " " + c.boxId);
        // A frame and a box of those ids, and a system of them.
        auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
        auto &frames = OstTest::SpeakerLibraryTables::frames(*speakers);
        // Used only to form the id of the system, which keeps the ids of the rows apart. The part
        // itself gets the id held in frame.
        const QString frameId = QStringLiteral("acme.line.frame.") + c.frameId;
        const QString boxId =
            QString::fromLatin1(c.boxId) == "x" ? QStringLiteral("acme.line.box.x") : QString(c.boxId);
        const QString frame =
            QString::fromLatin1(c.frameId) == "x" ? QStringLiteral("acme.line.frame.x") : QString(c.frameId);
        // A copy of frame F under a new id. The old connections are cleared so that the frame
        // leads to this row's cabinet alone.
        Tav::FrameDescription f = frames[frameF];
        f.mechanics.partId = frame;
        f.mechanics.connections.clear();
        f.frameCategory = c.stacked ? 1 : 0;
        // The empty list gives the joint between frame and cabinet no choice of angles.
        link(f.mechanics, boxId, {});
        frames[frame] = f;
        Tav::SpeakerComponentDescription b = components[partA];
        b.mechanics.partId = boxId;
        b.mechanics.connections.clear();
        // The cabinet connects to its own type, which the second of the two cabinets needs.
        link(b.mechanics, boxId, {0.0, 2.0});
        components[boxId] = b;
        Tav::SpeakerSystemDescription &s = addSystem(frameId + "." + boxId, 0);
        s.m_frameIds = QStringList{frame};
        s.m_componentIds = QStringList{boxId};
        Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem(s.id, "Z"));
        ASSERT_NE(system, nullptr);
        system->setValue("calc.n_components_wo_baseframe", 2);
        // Index 0 is the frame, so index 1 is the first cabinet. This check and the next make sure
        // that the lookup really sees the intended part and mounting.
        ASSERT_EQ(system->componentAt(1)->componentType(), boxId);
        ASSERT_EQ(system->isGroundStacked(), c.stacked);
        // The values are copied from a table and not calculated, so they are compared without a
        // tolerance.
        EXPECT_EQ(AutoSplayAlgorithm::angleGuessCoefficients(system).c, c.c);
    }
}

TEST_F(AutoSplayGeometryTest, TheScoreSetKeepsTheBestFewAndThoseBelowTheThreshold)
{
    struct Case
    {
        QVector<double> scores;
        int least, most;
        // One entry per score, telling whether the option is still in the set at the end. An
        // option that entered and was evicted later counts as false.
        QVector<bool> pass;
        // Pairs of score and option index in the order of the set, best score first.
        std::vector<std::pair<double, int>> kept;
    };
    // The rows use the default geomThreshold, which has to lie between 10 and 30 for the first two
    // to hold. In the fourth row 1 enters, and 2 and 3 are dropped at the smallest size. Then 0.5
    // enters while 1 stays because it is below the threshold. The set now exceeds its smallest
    // size, so 2.5 may join as the third and last.
    const Case cases[] = {
        // 30 is evicted above the threshold; 25 is not below the largest kept (5).
        {{5, 30, 4, 25}, 2, 10000, {true, false, true, false}, {{4, 2}, {5, 0}}},
        // 10 is below the threshold and stays; 12 then joins.
        {{5, 10, 4, 12}, 2, 10000, {true, true, true, true}, {{4, 2}, {5, 0}, {10, 1}, {12, 3}}},
        // Equal scores: the earlier option sorts first; an equal newcomer at the smallest size is dropped.
        {{7, 7, 7}, 2, 10000, {true, true, false}, {{7, 0}, {7, 1}}},
        // Worse scores than the one kept are dropped while the set is at its smallest size.
        {{1, 2, 3, 0.5, 2.5}, 1, 3, {true, false, false, true, true}, {{0.5, 3}, {1, 0}, {2.5, 4}}},
        // At the largest size only better scores enter, each evicting the worst.
        {{1, 0.5, 3, 0.7}, 1, 2, {false, true, false, true}, {{0.5, 1}, {0.7, 3}}},
    };
    for (const Case &c : cases) {
        AutoSplayAlgorithm::Parameters p;
        p.geomScoresMin = c.least;
        p.geomScoresMax = c.most;
        AutoSplayAlgorithm::GeometricScores kept;
        EXPECT_EQ(AutoSplayAlgorithm::geometricSelection(c.scores, p, &kept), c.pass);
        // Copied into a vector so that the order of the set is compared as well as its content.
        const std::vector<std::pair<double, int>> actual(kept.begin(), kept.end());
        EXPECT_EQ(actual, c.kept);
    }
}

TEST_F(AutoSplayGeometryTest, ThePrefilterScoresRunningAnglesAgainstTheGuess)
{
    Tav::LoudspeakerSystemObject *system = array(6);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5)};
    Tav::SystemCalcContext context;
    system->configureAssembly(context);
    // Three thetas and five joints with three angles each give 3 × 243 = 729 options.
    context.setThetas({-1.0, 0.0, 1.0});
    // Not const, because the prefilter removes options from this list in place.
    QVector<SplayingOption> options = context.splayOptions();
    ASSERT_EQ(options.size(), 3 * 243);
    Tav::SplayAngleTable table = context.jointAngleChoices();
    const QVector<double> guess = AutoSplayAlgorithm::guessAngles(system, areas);
    ASSERT_EQ(guess.size(), 6);
    QVector<double> scores;
    for (const SplayingOption &o : qAsConst(options)) {
        // Part 0 is the frame (no guess), parts 1..6 the boxes.
        const std::vector<double> angles = table.anglesForOption(o);
        // Joint angles are relative to the part above, while the guess gives each cabinet's
        // absolute angle. The angles are therefore summed down the array before the comparison:
        // joints of 1, 2 and 2 degrees stand for absolute angles of 1, 3 and 5.
        double run = 0.0, score = 0.0;
        for (int k = 0; k < 7; ++k) {
            run += angles[std::size_t(k)];
            // The frame adds its angle to the sum but has no guess of its own, so guess[k - 1]
            // belongs to part k.
            if (k >= 1)
                score += (run - guess[k - 1]) * (run - guess[k - 1]);
        }
        scores.append(score);
    }
    AutoSplayAlgorithm::Parameters p;
    p.geomScoresMin = 5;
    p.geomScoresMax = 40;
    AutoSplayAlgorithm::GeometricScores kept;
    // The selection has its own test above, so it can serve here to turn the hand-made scores into
    // the expected list.
    const QVector<bool> pass = AutoSplayAlgorithm::geometricSelection(scores, p, &kept);
    // Filled in the original order, since the prefilter must thin the options without rearranging
    // them.
    QVector<SplayingOption> expected;
    for (int i = 0; i < options.size(); ++i)
        if (pass[i])
            expected.append(options[i]);
    QElapsedTimer timer;
    timer.start();
    const AutoSplayAlgorithm::GeometricRange range =
        AutoSplayAlgorithm::geometricPrefilter(options, table, system, areas, p, &timer);
    EXPECT_EQ(options, expected);
    EXPECT_LE(options.size(), 40);
    // Compared without a tolerance, so adding the squares in another order on one side could break
    // these two lines through rounding alone.
    EXPECT_EQ(range.best, kept.begin()->first);
    // The set is sorted by score, so its last element is the worst that was kept. It cannot be
    // empty here, with at least 5 of 729 options retained.
    EXPECT_EQ(range.worst, std::prev(kept.end())->first);
}
