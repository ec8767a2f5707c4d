// The whole splay search: the aimed answer without optimising, theta lists, prefilters, the statistics, the
// refusals of runaway parameters, and a search whose winner equals a brute-force numpy rating of every
// option.

#include "tests/logic/simulation/autosplayfixture.h"

#include "core/preset/exception.h"
#include "core/process/stoprequest.h"
#include "logic/speakerlib/riggeometry.h"

#include <QSignalSpy>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <cmath>

using OstTest::partA;

namespace {

// Gives each test its own AutoSplayAlgorithm on top of the scene built by AutoSplayTest. The tests
// call search() for a full run with given parameters, or call run() directly when the refusal or
// the unoptimised path is the point. The static functions of AutoSplayAlgorithm serve as a second
// route to the same values, so a result can be compared with its parts.
class AutoSplayAlgorithmTest : public OstTest::AutoSplayTest
{
protected:
    void SetUp() override
    {
        // The base has to go first, because the algorithm is constructed from the manager that the
        // base sets up.
        AutoSplayTest::SetUp();
        algorithm = std::make_unique<AutoSplayAlgorithm>(manager.get());
    }
    void TearDown() override
    {
        // The algorithm holds a raw manager pointer, so it goes before the base takes the scene
        // down. In the reverse order its destructor could meet a dead manager.
        algorithm.reset();
        AutoSplayTest::TearDown();
    }
    // A small, quick search: nine bands, no prefilter.
    static AutoSplayAlgorithm::Parameters quick()
    {
        // The theta range gives five values, -2, -1, 0, 1 and 2. With three angles per joint, an
        // array of n cabinets then has 5 × 3^(n-1) options: 45 for three cabinets and 135 for
        // four. Several tests below count on these numbers, so a change of range or step changes
        // their expectations too.
        AutoSplayAlgorithm::Parameters p;
        p.bandSetType = 3;
        p.bandSetIndex = 16;
        p.octavePrefilter = 0;
        p.thetaMode = 0;
        p.thetaMin = -2.0;
        p.thetaMax = 2.0;
        p.thetaStep = 1.0;
        return p;
    }
    // Stores the parameters in the algorithm and runs with the last argument 1, which asks for the
    // optimisation. The parameters stay set for later runs on the same algorithm. The future has
    // to be finished when run() returns, with exactly one result, so result() has nothing to wait
    // for.
    AutoSplayAlgorithm::Result search(Tav::LoudspeakerSystemObject *system,
                                      const AutoSplayAlgorithm::Areas &areas,
                                      const AutoSplayAlgorithm::Parameters &p)
    {
        algorithm->setParameters(p);
        const QFuture<AutoSplayAlgorithm::Result> future = algorithm->run(system, areas, 1);
        EXPECT_TRUE(future.isFinished());
        EXPECT_EQ(future.resultCount(), 1);
        return future.result();
    }
    // Runs f and turns the expected Ost::Exception into its message, so a refusal can be compared
    // as text. If f returns normally the answer is "no refusal", which differs from the expected
    // messages and shows up clearly in the failure output. Exceptions of other types pass through
    // and fail the test.
    static std::string refusal(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Ost::Exception &e) {
            return e.what();
        }
        return "no refusal";
    }

    std::unique_ptr<AutoSplayAlgorithm> algorithm;
};

} // namespace

TEST_F(AutoSplayAlgorithmTest, WithoutOptimisingTheAimedRiggingComesBack)
{
    // Four cabinets would offer 27 joint combinations per theta, so the zero option count below
    // shows that the search was skipped and not merely empty.
    Tav::LoudspeakerSystemObject *system = array(4);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5)};
    OstTest::LogCapture log;
    const QFuture<AutoSplayAlgorithm::Result> future = algorithm->run(system, areas, 0);
    ASSERT_TRUE(future.isFinished());
    ASSERT_EQ(future.resultCount(), 1);
    // The unoptimised answer is the rigging with the last argument false, where the lead is free.
    // The search tests below build their fixed joints with true instead.
    EXPECT_EQ(future.result().first, AutoSplayAlgorithm::aimedRigging(system, areas, false));
    EXPECT_EQ(future.result().second.options, 0);
    EXPECT_EQ(future.result().second.scoreT, 0.0);
    EXPECT_EQ(log.count(QtDebugMsg, "Running AutoSplay for QVector(\"Area\")"), 1);
    // The start of the run is logged, but the line that announces the number of options belongs to
    // the optimisation and must be absent here.
    EXPECT_EQ(log.count(QtDebugMsg, "Trying total of"), 0);
}

TEST_F(AutoSplayAlgorithmTest, ThetaModesAndTheLimitWarning)
{
    // Three cabinets have two joints between them with three angles each, hence the factor 3 × 3 =
    // 9 in the option counts.
    Tav::LoudspeakerSystemObject *system = array(3);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5)};
    struct Case
    {
        // Shown by SCOPED_TRACE, so a failure names its row.
        const char *what;
        int mode;
        // Used as thetaMin and thetaMax. In mode 1 they are offsets around the aim, in mode 0 they
        // are the angles themselves.
        double first, last;
        int options;      // thetas (or pin points) × 3 × 3
        bool settingLine; // "Setting thetas to"
        int hitsLimit;    // -1: either
    };
    // The first row expects 30 × 9 = 270 options and the pin points 2 × 9 = 18. An options value
    // of 0 means that the count is worked out from the theta list in the loop. The two far grids
    // lie some 40 degrees off the audience on either side, so the best theta is expected at an end
    // of the list, which has to raise the limit warning.
    const Case cases[] = {
        {"fixed grid of thirty", 0, -4.0, 2.0, 30 * 9, true, -1},
        {"grid around the aim", 1, -1.0, 1.0, 0, true, -1},
        {"grid far below the aim", 0, 40.0, 40.4, 0, true, 1},
        {"grid far above the aim", 0, -40.4, -40.0, 0, true, 1},
        {"pin points", 2, 0.0, 0.0, 2 * 9, false, 0},
        {"unknown mode: no theta list", 5, 0.0, 0.0, 9, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AutoSplayAlgorithm::Parameters p = quick();
        p.thetaMode = c.mode;
        p.thetaMin = c.first;
        p.thetaMax = c.last;
        p.thetaStep = 0.2;
        // Created anew for each row, so the counts below refer to one search only.
        OstTest::LogCapture log;
        const AutoSplayAlgorithm::Result r = search(system, areas, p);
        // The grid around the aim depends on the rigging and the areas, so its length is asked
        // from thetasAroundAim(). Rows with a fixed option count do not use this value and get 0.
        const int thetas = c.mode == 1 ? AutoSplayAlgorithm::thetasAroundAim(system, areas, p).size()
                           : c.options ? 0
                                       : AutoSplayAlgorithm::thetaList(c.first, c.last, p.thetaStep).size();
        EXPECT_EQ(r.second.options, c.options ? c.options : thetas * 9);
        EXPECT_EQ(log.count(QtDebugMsg, "Setting thetas to"), c.settingLine ? 1 : 0);
        // For the rows marked -1 the position of the winner is left open, and only the agreement
        // between flag and warning is checked further down.
        if (c.hitsLimit >= 0) {
            EXPECT_EQ(r.second.thetaHitsLimit, c.hitsLimit == 1);
            EXPECT_EQ(log.count(QtWarningMsg, "thetaIdx hits limit:"), c.hitsLimit);
        }
        // Holds for all rows: the warning appears once when the flag is set and not at all
        // otherwise, so the log and the statistics cannot drift apart.
        EXPECT_EQ(log.count(QtWarningMsg, "thetaIdx hits limit:"), r.second.thetaHitsLimit ? 1 : 0);
        // Pins the text of the logged list for the first row, including how its values are
        // printed: -4 and then -3.8.
        if (c.mode == 0 && c.first == -4.0)
            EXPECT_EQ(log.count(QtDebugMsg, "Setting thetas to QVector(-4, -3.8,"), 1);
    }
}

// A stop asked during a search ends it at its next check, with or without the geometric prefilter. The
// request is process-wide and cannot be taken back, so the search runs in a process of its own.
TEST_F(AutoSplayAlgorithmTest, AStopEndsTheSearchAtItsNextCheck)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5)};
    // The threadsafe style starts the test binary again for the child instead of only forking. A
    // plain fork copies just the calling thread, and the child would lack other threads that the
    // search may need.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool geometric : {false, true}) {
        SCOPED_TRACE(geometric);
        AutoSplayAlgorithm::Parameters p = quick();
        p.prefilterGeom = geometric;
        // The statement runs in the child, so the stop request never reaches the parent and the
        // second pass of the loop starts without one. The parent only sees the exit code, 128 + 15
        // = 143 for SIGTERM on Linux, and the text on stderr.
        EXPECT_EXIT(
            {
                Ost::requestStop(SIGTERM);
                try {
                    // The request is already pending when the search starts, so its first check
                    // has to throw. If the search ran to its end instead, the child would leave
                    // with code 1 and the expectation would fail.
                    search(system, areas, p);
                } catch (const Ost::StopRequested &e) {
                    // EXPECT_EXIT matches its pattern against the child's stderr, so the message
                    // of the exception has to be printed there.
                    std::fprintf(stderr, "%s\n", e.what());
                    // Leaves at once with the code carried by the exception, without running
                    // static destructors or exit handlers in a child whose search was cut short.
                    std::_Exit(e.exitCode());
                }
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(128 + SIGTERM), "Stopped during the splay search");
    }
}

TEST_F(AutoSplayAlgorithmTest, PrefiltersAndTheStatistics)
{
    Tav::LoudspeakerSystemObject *system = array(4);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5),
                                          rect(28.0, 12.0, 10.0, 4.0, 2.0, "Balcony")};
    AutoSplayAlgorithm::Parameters p = quick();
    const AutoSplayAlgorithm::Result plain = search(system, areas, p);
    // Five thetas times 3 × 3 × 3 joint angles make 135 options. Without a prefilter all of them
    // reach the main rating, and the prefilter figures stay 0.
    EXPECT_EQ(plain.second.options, 5 * 27);
    EXPECT_EQ(plain.second.optionsPrefiltered, 5 * 27);
    EXPECT_EQ(plain.second.topSolPreFiltDev, 0.0);
    EXPECT_EQ(plain.second.geomScoreBest, 0.0);
    // The total is the level deviation plus the weighted loudness term. The search and the numpy
    // oracle in the last test both follow this sum.
    EXPECT_NEAR(plain.second.scoreT, plain.second.scoreD + p.loudnessWeight * plain.second.scoreL, 1e-9);
    EXPECT_GT(plain.second.scoreL, 0.0);
    EXPECT_LE(plain.second.duration_prefilter_ms, plain.second.duration_ms);

    // A threshold of 1e9 lies far above the squared angle errors that occur here, so it thins out
    // nothing. The upper size of the set is then the only limit that bites, and 20 of the 135
    // options remain.
    p.prefilterGeom = true;
    p.geomScoresMin = 3;
    p.geomScoresMax = 20;
    p.geomThreshold = 1e9;
    const AutoSplayAlgorithm::Result geom = search(system, areas, p);
    EXPECT_EQ(geom.second.options, 5 * 27);
    EXPECT_EQ(geom.second.optionsPrefiltered, 20);
    EXPECT_GT(geom.second.geomScoreWorst, geom.second.geomScoreBest);

    // The geometric filter is switched off again so that the counts below come from the coarse
    // rating alone.
    p.prefilterGeom = false;
    p.prefilterTolerance = 0.0;
    // Starts after the two searches above, so the frequency counts cover just the three runs of
    // the loop.
    OstTest::LogCapture log;
    for (int octaves : {1, 2, 3}) {
        p.octavePrefilter = octaves;
        const AutoSplayAlgorithm::Result coarse = search(system, areas, p);
        // With no tolerance only the coarse winner (and its equals) reaches the main rating.
        EXPECT_GE(coarse.second.optionsPrefiltered, 1) << octaves;
        EXPECT_LT(coarse.second.optionsPrefiltered, 5 * 27) << octaves;
        // An option that passes with zero tolerance equals the coarse best, so the final winner
        // has no deviation from it.
        EXPECT_EQ(coarse.second.topSolPreFiltDev, 0.0) << octaves;
    }
    // Three runs log one coarse rating with 2 frequencies and two with 8. Two of the settings
    // therefore share a band set, and the searches below show that these are 2 and 3.
    EXPECT_EQ(log.count(QtDebugMsg, "Rating for set of 2 frequencies"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "Rating for set of 8 frequencies"), 2);
    p.octavePrefilter = 2;
    const AutoSplayAlgorithm::Result two = search(system, areas, p);
    p.octavePrefilter = 3;
    const AutoSplayAlgorithm::Result three = search(system, areas, p);
    // With equal coarse bands the same options pass, so rigging and score have to agree exactly
    // and not just within a tolerance.
    EXPECT_EQ(two.first, three.first);
    EXPECT_EQ(two.second.scoreT, three.second.scoreT);
}

TEST_F(AutoSplayAlgorithmTest, WithoutAreasAllScoresTieAndTheFirstOptionWins)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    // Without areas every option scores 0. Only a strictly better score may replace the current
    // best, so the first option has to stay the winner. A comparison that accepted equal scores
    // would end at the last one.
    const AutoSplayAlgorithm::Result r = search(system, {}, quick());
    EXPECT_EQ(r.second.scoreT, 0.0);
    // Option 0: theta -2, every joint at its first candidate.
    Tav::SystemCalcContext context;
    // Rebuilds the enumeration of options by hand: assembly, thetas, then the angles of the aimed
    // rigging for joints that offer no choice.
    system->configureAssembly(context);
    context.setThetas(AutoSplayAlgorithm::thetaList(-2.0, 2.0, 1.0));
    context.setPartAngles(AutoSplayAlgorithm::aimedRigging(system, {}, true).partAngles());
    const std::vector<double> first =
        context.jointAngleChoices().anglesForOption(context.splayOptions().first());
    EXPECT_EQ(r.first.partAngles(), first);
    // The first option uses the first theta, -2, which is an end of the list and so counts as
    // hitting the limit.
    EXPECT_TRUE(r.second.thetaHitsLimit);
}

TEST_F(AutoSplayAlgorithmTest, OnlyMovedListenerAreasMayChangeTheOutcome)
{
    Tav::ListenerAreaRect *area = rect(5.0, 20.0, 10.0, 0.0);
    Tav::LoudspeakerSystemObject *system = array(3);
    // Installed after the area and the system exist, because creating them may itself emit the
    // signal.
    QSignalSpy spy(algorithm.get(), &AutoSplayAlgorithm::availabilityMayHaveChanged);
    // A new name does not move the area and a moved system is not a listener area, so neither may
    // emit.
    area->setValue("name", "Floor");
    system->setValue("ls.pos_x", 1.0);
    EXPECT_EQ(spy.count(), 0);
    int expected = 0;
    for (const char *key : {"dir_phi", "pos_x", "pos_y", "rect.pos_x", "rect.pos_y"}) {
        // Adding 1 guarantees a real change of value. Each key has to emit exactly once, which is
        // why the expected count rises by one per pass.
        area->setValue(key, area->value(key).toDouble() + 1.0);
        EXPECT_EQ(spy.count(), ++expected) << key;
    }
    // The helper creates an area and then sets several of its values, so the number of signals is
    // not fixed and only an increase is required.
    rect(40.0, 5.0, 5.0, 0.0);
    EXPECT_GT(spy.count(), expected);
}

TEST_F(AutoSplayAlgorithmTest, ResetAnglesSnapsEveryJointNearZero)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    // An angle and the manual pin point are set first, so the checks below can tell a reset from a
    // system that was never touched.
    system->componentAt(2)->setMountAngle(4.0);
    system->setValue("ls.is_manual_pinpoint", true);
    // The joints of the test library allow 0, 2 and 4 degrees, so the nearest choice to zero is 0
    // itself. The loop below also covers component 0, the frame.
    AutoSplayAlgorithm::resetAngles(system);
    EXPECT_FALSE(system->isManualPinpoint());
    for (int i = 0; i < system->componentCount(); ++i)
        EXPECT_EQ(system->componentAt(i)->mountAngle(), 0.0) << i;
}

TEST_F(AutoSplayAlgorithmTest, RunawayParametersAndSearchesAreRefused)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0)};
    struct Case
    {
        const char *what;
        // Applied to a fresh copy of quick(), so a row states only what differs from a search that
        // works.
        std::function<void(AutoSplayAlgorithm::Parameters &)> change;
        std::string message;
    };
    // The refused counts are the range divided by the step, plus one. For -1e9 to 1e9 a step of
    // 0.2 gives 10000000001, which no longer fits in 32 bits, and the step of 1 from quick() gives
    // 2000000001. The count has to be known before the list is built, or the memory would run out
    // first.
    const std::vector<Case> cases{
        {"thetaStep 0", [](auto &p) { p.thetaStep = 0.0; }, "thetaStep 0 must be above 0"},
        {"thetaStep inf", [](auto &p) { p.thetaStep = INFINITY; }, "thetaStep inf must be above 0"},
        {"sampleSpacing 0", [](auto &p) { p.sampleSpacing = 0.0; }, "sampleSpacing 0 must be above 0"},
        {"thetas over a giant range",
         [](auto &p) {
             p.thetaMode = 0;
             p.thetaMin = -1e9;
             p.thetaMax = 1e9;
             p.thetaStep = 0.2;
         },
         "Theta list of 10000000001 values refused (at most 10000)"},
        {"thetas around the aim over a giant range",
         [](auto &p) {
             p.thetaMode = 1;
             p.thetaMin = -1e9;
             p.thetaMax = 1e9;
         },
         "Theta list of 2000000001 values refused (at most 10000)"},
    };
    for (const Case &c : cases) {
        AutoSplayAlgorithm::Parameters p = quick();
        c.change(p);
        // Stands outside refusal(), so the parameters must be accepted here and the refusal has to
        // come from run().
        algorithm->setParameters(p);
        EXPECT_EQ(refusal([&] { algorithm->run(system, areas, 1); }), c.message) << c.what;
    }

    // Eight boxes with five angles per joint and a thousand thetas: 78 million options.
    Tav::SpeakerComponentDescription &a = OstTest::SpeakerLibraryTables::components(*speakers)[partA];
    // Five angles per joint replace the usual three. The link is made before the array is built
    // from this library entry.
    link(a.mechanics, partA, {0.0, 1.0, 2.0, 3.0, 4.0});
    Tav::LoudspeakerSystemObject *big = array(8);
    AutoSplayAlgorithm::Parameters p = quick();
    p.thetaMin = -4.0;
    p.thetaMax = 2.0;
    p.thetaStep = 0.006;
    // Rounding decides whether the last step still falls inside the range, so the length is taken
    // from the list. About a thousand values stay below the limit of 10000, and the refusal below
    // comes from the option count instead: seven joints give 5^7 = 78125 combinations per theta.
    const int thetas = AutoSplayAlgorithm::thetaList(p.thetaMin, p.thetaMax, p.thetaStep).size();
    algorithm->setParameters(p);
    EXPECT_EQ(refusal([&] { algorithm->run(big, areas, 1); }),
              QStringLiteral("Splay search of %1 options refused (at most 50000000)")
                  .arg(qint64(thetas) * 78125)
                  .toStdString());
}

TEST_F(AutoSplayAlgorithmTest, ASystemWithoutADescribedComponentEndsTheSearch)
{
    Tav::LoudspeakerSystemObject *system = array(0);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0)};
    AutoSplayAlgorithm::Parameters p = quick();
    p.thetaMode = 1;
    algorithm->setParameters(p);
    // The thetas end at the frame; the search has nothing to rate.
    OstTest::LogCapture log;
    // The theta list is finished before the search fails, as the log line checked next shows. The
    // failure arrives as an Ost::Exception like the refusals above.
    EXPECT_EQ(refusal([&] { algorithm->run(system, areas, 1); }), "SpeakerPromise not running");
    EXPECT_EQ(log.count(QtDebugMsg, "Setting thetas to QVector(0)"), 1);
}

TEST_F(AutoSplayAlgorithmTest, TheWinnerIsTheBruteForceWinnerOfNumpy)
{
    Tav::LoudspeakerSystemObject *system = array(4);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5),
                                          rect(28.0, 12.0, 10.0, 4.0, 2.0, "Balcony")};
    const AutoSplayAlgorithm::Parameters p = quick();
    const AutoSplayAlgorithm::Result result = search(system, areas, p);

    // Every option's powers at the sample points, from a new speaker each time.
    Tav::SystemCalcContext context;
    // From here the test repeats the enumeration of the search: same thetas, same fixed joints and
    // therefore the same order of options, so an index found by the script points at the right
    // angles.
    system->configureAssembly(context);
    context.setThetas(AutoSplayAlgorithm::thetaList(p.thetaMin, p.thetaMax, p.thetaStep));
    // Joints without a choice stand as the aimed rigging has them, in the rating and in the result.
    context.setPartAngles(AutoSplayAlgorithm::aimedRigging(system, areas, true).partAngles());
    const QVector<SplayingOption> options = context.splayOptions();
    Tav::SplayAngleTable table = context.jointAngleChoices();
    AutoSplayAlgorithm::OptionRater rater =
        AutoSplayAlgorithm::mainRater(AutoSplayAlgorithm::sampleCuts(system, areas, p.targetKind), p);
    // Taken while the context still holds the angles of the aimed rigging. The loop below
    // overwrites them, so the reference cannot be fetched later.
    const Ost::AudioSystem reference = AutoSplayAlgorithm::waitForSpeakers(context);
    rater.prepare(reference);
    // Turns the powers into nested arrays, one inner array per band with one value per sample
    // point. The script relies on this layout when it averages over axis 1.
    const auto columns = [](const std::vector<std::vector<double>> &powers) {
        QJsonArray json;
        for (const auto &column : powers) {
            QJsonArray c;
            for (double v : column)
                c.append(v);
            json.append(c);
        }
        return json;
    };
    QJsonArray optionPowers;
    QVector<std::vector<double>> optionAngles;
    for (const SplayingOption &option : options) {
        // The angles are kept as well as applied, so the winner's rigging can be compared after
        // the script has chosen an index.
        optionAngles.append(table.anglesForOption(option));
        context.setPartAngles(optionAngles.last());
        optionPowers.append(columns(AutoSplayAlgorithm::pointPowers(
            AutoSplayAlgorithm::waitForSpeakers(context), rater.bands(), rater.samplePoints())));
    }
    QJsonArray target, omega;
    for (double t : rater.settings().target)
        target.append(t);
    for (double w : rater.bands().edges)
        omega.append(w);
    // The script repeats the rating from the powers alone. For each band the level in dB loses its
    // mean over the points and the target, and the weighted mean square of the rest is D. L weighs
    // the reference's mean power against the option's, and S = D + lw × L. The value tiny keeps
    // the logarithm and the division finite at zero power. The strict comparison keeps the earlier
    // option on a tie, as the search does.
    const QJsonObject expected =
        OstTest::splayPython(R"PY(
import json, sys
import numpy as np
d = json.load(sys.stdin)["in"]
tiny = 2.2250738585072014e-308
t = np.array(d["target"]); w = np.array(d["omega"]); f = w / 2 / np.pi
cw = f**2 * 12194.0**2 / ((f**2 + 20.6**2) * (f**2 + 12194.0**2)) / len(f)
ref = np.array(d["reference"]).mean(axis=1) + tiny
best = None
for i, P in enumerate(d["options"]):
    P = np.array(P); m = P.mean(axis=1)
    lev = 10 * np.log10(P + tiny); lev = lev - lev.mean(axis=1)[:, None] - t[None, :]
    D = cw @ (lev ** 2).mean(axis=1); L = cw @ (ref / (m + tiny)); S = D + d["lw"] * L
    if best is None or S < best[0]: best = (S, L, D, i)
print(json.dumps({"out": {"S": best[0], "L": best[1], "D": best[2], "index": best[3]}}))
)PY",
                             QJsonObject{{"options", optionPowers},
                                         {"reference", columns(AutoSplayAlgorithm::pointPowers(
                                                           reference, rater.bands(), rater.samplePoints()))},
                                         {"target", target},
                                         {"omega", omega},
                                         {"lw", p.loudnessWeight}})
            .toObject();
    const int index = expected["index"].toInt();
    // The index goes straight into optionAngles, so a value out of range has to end the test here.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, options.size());
    EXPECT_EQ(result.first.partAngles(), optionAngles[index]);
    EXPECT_NEAR(result.second.scoreT, expected["S"].toDouble(), 1e-9 * expected["S"].toDouble());
    EXPECT_NEAR(result.second.scoreL, expected["L"].toDouble(), 1e-9 * expected["L"].toDouble());
    // The extra 1e-12 leaves room for rounding when the deviation is close to 0 and a purely
    // relative tolerance would shrink to nothing.
    EXPECT_NEAR(result.second.scoreD, expected["D"].toDouble(), 1e-9 * expected["D"].toDouble() + 1e-12);
    // The winner is not simply the aimed rigging.
    EXPECT_EQ(result.second.options, options.size());
}
