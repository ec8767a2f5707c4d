// Rating a splay option: sample counts and points along the area cuts, the band sets, the C-weighted loudness
// and deviation terms against a numpy transcription, independence of the thread count, and a speaker that
// cannot be built.

#include "tests/logic/simulation/autosplayfixture.h"

#include "core/preset/exception.h"

#include <QThreadPool>

#include <cmath>

using OstTest::partA;

namespace {

// The fixture adds helpers to the shared auto splay fixture. pieceUnder() builds line cut pieces
// of a known angle and length for the counting test, contextOf() configures a fresh calculation
// context from a system, and json() turns the rater's vectors into input for the Python reference.
// The counting and point tests use hand-made pieces, while the rating tests run real systems
// through sampleCuts(), mainRater() and then rate() or evaluateOptions().
class AutoSplayRatingTest : public OstTest::AutoSplayTest
{
protected:
    // A piece seen from the origin under the angle, of the chord length, in the x-z plane.
    static Tav::AreaLineCutSegment pieceUnder(double angle, double length)
    {
        // Both ends lie at distance r from the origin, so the chord is 2 r sin(angle / 2), solved
        // here for r. An angle of 0.3 and a length of 1.2 give r = 0.6 / 0.1494, about 4.015. The
        // angle must not be 0, which would divide by zero.
        const double r = length / 2 / std::sin(angle / 2);
        return Tav::AreaLineCutSegment{QPointF(r, 0.0),      0.0, QPointF(r * std::cos(angle), 0.0),
                                       -r * std::sin(angle), 1.0, 2.0};
    }
    static Tav::SystemCalcContext contextOf(Tav::LoudspeakerSystemObject *system)
    {
        Tav::SystemCalcContext context;
        system->configureAssembly(context);
        return context;
    }
    static QJsonArray json(const std::vector<double> &v) { return QJsonArray::fromVariantList(toList(v)); }
    static QVariantList toList(const std::vector<double> &v)
    {
        QVariantList list;
        for (double x : v)
            list.append(x);
        return list;
    }
};

} // namespace

TEST_F(AutoSplayRatingTest, SampleCountsFollowTheLargerOfAngleAndLength)
{
    struct Case
    {
        double angle, length;
        int count;
    };
    // The spacing below is 0.15 along the length, and the angle cases work out as steps of 0.015
    // rad for the value 15.0. The first row thus gives 1.2 / 0.15 = 8 by length and 0.3 / 0.015 =
    // 20 by angle, and the larger one counts. Results are held between 3 and 500.
    const Case cases[] = {
        {0.3, 1.2, 20},    // by angle: 20 against 8
        {0.01, 0.3, 3},    // max(1, 2) is raised to 3
        {1.5, 100.0, 500}, // max(100, 667) is limited
        {0.3, 3.0, 20},    // 20 each way
    };
    for (const Case &c : cases) {
        const auto counted = Tav::countSamplePoints({pieceUnder(c.angle, c.length)}, Ost::Point{},
                                                    Tav::SampleSpacing{0.15, 15.0});
        ASSERT_EQ(counted.size(), 1);
        EXPECT_EQ(counted[0].count, c.count) << c.angle << " " << c.length;
    }
    // A vanishing spacing is limited, not overflowed; an end at the apex counts by length.
    EXPECT_EQ(
        Tav::countSamplePoints({pieceUnder(0.3, 1.2)}, Ost::Point{}, Tav::SampleSpacing{0.0, 0.0})[0].count,
        500);
    // The start coincides with the viewing point, so it has no direction and no angle can be
    // formed with the end. Only the length is left: 1.5 / 0.15 = 10.
    const Tav::AreaLineCutSegment fromApex{QPointF(0, 0), 0.0, QPointF(1.5, 0), 0.0, 0.0, 0.0};
    EXPECT_EQ(Tav::countSamplePoints({fromApex}, Ost::Point{}, Tav::SampleSpacing{0.15, 15.0})[0].count, 10);
}

TEST_F(AutoSplayRatingTest, SamplePointsRunFromStartToEndWithTheCentredTarget)
{
    // The last two numbers of a piece are its target at the start and the drop towards the end.
    // The first piece runs from 2.0 down to -1.0 and the second from -1.0 to -1.5.
    QVector<Tav::CountedLineCutSegment> pieces{
        {Tav::AreaLineCutSegment{QPointF(5, 1), 0.5, QPointF(9, 3), 1.5, 2.0, 3.0}, 5},
        {Tav::AreaLineCutSegment{QPointF(12, 0), 2.0, QPointF(15, 0), 2.0, -1.0, 0.5}, 3}};
    const Tav::SamplePointsAndTarget s = Tav::samplePointsAndTarget(pieces);
    // Each piece is divided into n - 1 equal steps with both ends included, so x runs 5, 6, 7, 8,
    // 9 on the first. The target is centred by one mean over all eight points, not piece by piece,
    // which keeps the difference between the pieces. The raw targets sum to -1.25, the mean is
    // -0.15625, and the first value becomes 2.15625.
    const QJsonArray expected = OstTest::splayPython(R"PY(
import json, sys
import numpy as np
pts = []; tgt = []
for (a, b, t0, dt, n) in [((5, 1, 0.5), (9, 3, 1.5), 2.0, 3.0, 5), ((12, 0, 2.0), (15, 0, 2.0), -1.0, 0.5, 3)]:
    f = np.arange(n) / (n - 1)
    pts += (np.array(a) + f[:, None] * (np.array(b) - np.array(a))).tolist(); tgt += (t0 - f * dt).tolist()
tgt = np.array(tgt) - np.mean(tgt)
print(json.dumps({"out": [pts, tgt.tolist()]}))
)PY",
                                                     QJsonValue())
                                    .toArray();
    ASSERT_EQ(s.points.size(), 8);
    ASSERT_EQ(s.target.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const QJsonArray p = expected[0].toArray()[i].toArray();
        EXPECT_NEAR(s.points[i].x, p[0].toDouble(), 1e-12);
        EXPECT_NEAR(s.points[i].y, p[1].toDouble(), 1e-12);
        EXPECT_NEAR(s.points[i].z, p[2].toDouble(), 1e-12);
        EXPECT_NEAR(s.target[i], expected[1].toArray()[i].toDouble(), 1e-12);
    }
    // Without pieces there is nothing to average, so centring the target must cope with a count of
    // zero.
    EXPECT_TRUE(Tav::samplePointsAndTarget({}).points.isEmpty());
}

TEST_F(AutoSplayRatingTest, BandSetsAndTheirWeights)
{
    struct Case
    {
        int type, index;
        std::size_t count;
        double firstHz;
    };
    const Case cases[] = {{0, 0, 241, 22.387}, {1, 0, 73, 44.668}, {2, 0, 25, 22.387}, {3, 1, 9, 28.184},
                          {4, 0, 5, 25.119},   {5, 0, 3, 23.714},  {6, 0, 2, 23.05},   {7, 0, 0, 0.0}};
    for (const Case &c : cases) {
        // The edges are angular frequencies, hence the division by 2 pi before the comparison in
        // Hz. Type 7 yields no edges at all, so front() may only be read when the count is not
        // zero.
        const Ost::LogBandAxis axis = AutoSplayAlgorithm::bandSet(c.type, c.index);
        ASSERT_EQ(axis.edges.size(), c.count) << c.type;
        if (c.count)
            EXPECT_NEAR(axis.edges.front() / 2 / M_PI, c.firstHz, 1e-3 * c.firstHz) << c.type;
    }
    const double hz = 2 * M_PI;
    // The weight is f² 12194² / ((f² + 20.6²)(f² + 12194²)), divided by the number of bands. At 1
    // kHz the factors are 0.99958 and 0.99332, which gives 0.99290, then a quarter of it for 4
    // bands.
    EXPECT_NEAR(AutoSplayAlgorithm::bandWeight(1000 * hz, 4), 0.99290 / 4, 1e-5 / 4);
    EXPECT_NEAR(AutoSplayAlgorithm::bandWeight(4000 * hz, 1), 0.90283, 1e-5);
    // At each corner frequency one factor is exactly one half and the other nearly 1, so the
    // weight before the division is close to 0.5.
    EXPECT_NEAR(AutoSplayAlgorithm::bandWeight(20.6 * hz, 2), 0.5 / 2, 0.01);
    EXPECT_NEAR(AutoSplayAlgorithm::bandWeight(12194 * hz, 2), 0.5 / 2, 0.01);
}

TEST_F(AutoSplayRatingTest, RatingAgreesWithTheTranscriptionAndNotWithTheThreadCount)
{
    Tav::LoudspeakerSystemObject *system = array(6);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5),
                                          rect(28.0, 12.0, 10.0, 4.0, 2.0, "Balcony")};
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        QVector<Tav::AreaLineCutSegment> cuts = AutoSplayAlgorithm::sampleCuts(system, areas, kind);
        ASSERT_EQ(cuts.size(), 2);
        // The loudness weight of 4.0 must equal the "lw" given to the Python side below, because
        // it enters the score there.
        AutoSplayAlgorithm::Parameters p;
        p.bandSetType = 3;
        p.bandSetIndex = 16; // 9 bands around 1 kHz
        p.loudnessWeight = 4.0;
        AutoSplayAlgorithm::OptionRater rater = AutoSplayAlgorithm::mainRater(cuts, p);
        Tav::SystemCalcContext context = contextOf(system);
        // prepare() takes the speakers as they stand now as the reference, and each later rate()
        // is measured against them. It therefore has to come before the part angles change.
        rater.prepare(AutoSplayAlgorithm::waitForSpeakers(context));
        const int n = rater.samplePoints().size();
        ASSERT_GT(n, 100);
        // Cuts of kind 1 carry no target, so the deviation is measured from an even level.
        if (kind == 1) {
            for (double t : rater.settings().target)
                EXPECT_EQ(t, 0.0);
        }

        // The same speakers as the reference: L is 1 in every band.
        const AutoSplayAlgorithm::Rating same = rater.rate(AutoSplayAlgorithm::waitForSpeakers(context));
        // The loudness term of a band is the reference power over the present mean power. With the
        // same speakers it is 1, and the weighted sum collapses to the sum of the band weights.
        double weights = 0.0;
        for (double w : rater.bands().edges)
            weights += AutoSplayAlgorithm::bandWeight(w, int(rater.bands().edges.size()));
        EXPECT_NEAR(same.loudness, weights, 1e-12);

        // Two joints are bent so that the powers differ from the reference. Otherwise the loudness
        // comparison would only repeat the check above.
        std::vector<double> angles(7, 0.0);
        angles[3] = 4.0;
        angles[5] = 2.0;
        context.setPartAngles(angles);
        const Ost::AudioSystem moved = AutoSplayAlgorithm::waitForSpeakers(context);
        // The global pool is shared by the whole process, so its limit is saved here and put back
        // after the two ratings.
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        const AutoSplayAlgorithm::Rating alone = rater.rate(moved);
        QThreadPool::globalInstance()->setMaxThreadCount(8);
        const AutoSplayAlgorithm::Rating eight = rater.rate(moved);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // The comparison is exact on purpose. Floating point sums depend on their order, so the
        // results may only be combined in an order that does not vary with the number of threads.
        EXPECT_EQ(alone.loudness, eight.loudness);
        EXPECT_EQ(alone.deviation, eight.deviation);
        EXPECT_EQ(alone.score, eight.score);

        // The outer index is the band and the inner one the sample point, which is the shape the
        // script averages over. The powers come from the C++ side, so the script checks the rating
        // arithmetic and not the sound field.
        QJsonArray powers;
        for (const std::vector<double> &column :
             AutoSplayAlgorithm::pointPowers(moved, rater.bands(), rater.samplePoints()))
            powers.append(json(column));
        // Levels are taken in dB relative to the band's own mean, less the target, and D is their
        // mean square. Powers of 1 and 100 with a zero target give 0 and 20 dB, so residuals of
        // -10 and 10 and D = 100. The tiny term keeps a zero power out of the logarithm and the
        // division.
        const QJsonArray expected =
            OstTest::splayPython(
                R"PY(
import json, sys
import numpy as np
d = json.load(sys.stdin)["in"]
P = np.array(d["powers"]); t = np.array(d["target"]); ref = np.array(d["reference"]); w = np.array(d["omega"])
tiny = 2.2250738585072014e-308
m = P.mean(axis=1)
lev = 10 * np.log10(P + tiny); lev = lev - lev.mean(axis=1)[:, None] - t[None, :]
D = (lev ** 2).mean(axis=1); L = ref / (m + tiny); S = D + d["lw"] * L
f = w / 2 / np.pi; cw = f**2 * 12194.0**2 / ((f**2 + 20.6**2) * (f**2 + 12194.0**2)) / len(f)
print(json.dumps({"out": [float(cw @ L), float(cw @ D), float(cw @ S)]}))
)PY",
                QJsonObject{{"powers", powers},
                            {"target", json(std::vector<double>(rater.settings().target.cbegin(),
                                                                rater.settings().target.cend()))},
                            {"reference", json(rater.reference())},
                            {"omega", json(rater.bands().edges)},
                            {"lw", 4.0}})
                .toArray();
        ASSERT_EQ(expected.size(), 3);
        EXPECT_NEAR(eight.loudness, expected[0].toDouble(), 1e-9 * std::abs(expected[0].toDouble()));
        EXPECT_NEAR(eight.deviation, expected[1].toDouble(), 1e-9 * std::abs(expected[1].toDouble()) + 1e-12);
        EXPECT_NEAR(eight.score, expected[2].toDouble(), 1e-9 * std::abs(expected[2].toDouble()));
        EXPECT_GT(eight.deviation, 0.0);
    }
}

TEST_F(AutoSplayRatingTest, ReplacedRadiatorsRateAsNewSpeakersDo)
{
    Tav::LoudspeakerSystemObject *system = array(6);
    const AutoSplayAlgorithm::Areas areas{rect(5.0, 20.0, 10.0, 0.0, 1.5)};
    AutoSplayAlgorithm::Parameters p;
    p.bandSetType = 4;
    p.bandSetIndex = 32;
    Tav::SystemCalcContext context = contextOf(system);
    context.setThetas({-1.0, 0.0, 1.0});
    // Every 19th option: the theta and each joint change among them.
    QVector<SplayingOption> options;
    // Index steps of 19 that yield the 39 ratings expected below mean that between 723 and 741
    // options exist. The ratings are looked up by option, so that count also shows the chosen ones
    // to be distinct.
    const QVector<SplayingOption> all = context.splayOptions();
    for (int i = 0; i < all.size(); i += 19)
        options.append(all[i]);
    const std::vector<double> reference = system->riggingSummary().partAngles();
    // Each run gets its own rater from equal cuts and parameters, so nothing kept from the first
    // run can reach the second.
    AutoSplayAlgorithm::OptionRater placed =
        AutoSplayAlgorithm::mainRater(AutoSplayAlgorithm::sampleCuts(system, areas, 0), p);
    AutoSplayAlgorithm::OptionRater rebuilt =
        AutoSplayAlgorithm::mainRater(AutoSplayAlgorithm::sampleCuts(system, areas, 0), p);
    const AutoSplayAlgorithm::BestOption a =
        AutoSplayAlgorithm::evaluateOptions(placed, options, context, reference);
    // The final argument is the only difference between the two runs. Scores must match exactly,
    // since a radiator moved into place has to give the same numbers as one newly built there.
    const AutoSplayAlgorithm::BestOption b =
        AutoSplayAlgorithm::evaluateOptions(rebuilt, options, context, reference, true);
    ASSERT_EQ(a.ratings.size(), 39u);
    EXPECT_EQ(a.option, b.option);
    for (const auto &[option, rating] : a.ratings) {
        EXPECT_EQ(rating.score, b.ratings.at(option).score);
        EXPECT_EQ(rating.loudness, b.ratings.at(option).loudness);
    }
}

TEST_F(AutoSplayRatingTest, NoCutsRateZeroAndTheFirstOptionWins)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    Tav::SystemCalcContext context = contextOf(system);
    context.setThetas({-1.0, 0.0});
    const QVector<SplayingOption> options = context.splayOptions();
    AutoSplayAlgorithm::OptionRater rater =
        AutoSplayAlgorithm::mainRater({}, AutoSplayAlgorithm::Parameters());
    const AutoSplayAlgorithm::BestOption best =
        AutoSplayAlgorithm::evaluateOptions(rater, options, context, system->riggingSummary().partAngles());
    // Without sample points no option can do better than another, so a tie must leave the earliest
    // option in place.
    EXPECT_EQ(best.option, options.first());
    EXPECT_EQ(best.rating.score, 0.0);
}

TEST_F(AutoSplayRatingTest, ASpeakerThatCannotBeBuiltEndsTheRating)
{
    Tav::LoudspeakerSystemObject *system = array(3);
    // The setting is changed before the context is configured, so that the context is made from
    // the system with the unusable part.
    system->componentAt(2)->setValue("filter_setting", 7);
    Tav::SystemCalcContext context = contextOf(system);
    // The capture starts after the context is configured, so only messages from waiting for the
    // speakers are counted. The failure must be logged once as well as thrown.
    OstTest::LogCapture log;
    EXPECT_THROW(AutoSplayAlgorithm::waitForSpeakers(context), Ost::Exception);
    EXPECT_EQ(log.count(QtCriticalMsg, "SpeakerPromise not running"), 1);
}
