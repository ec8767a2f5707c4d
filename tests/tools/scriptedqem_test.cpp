// Scripted design runs with canned splay results, curves and fits: the script reader, the steps of a set, the
// result and EQ files and the reading of an earlier run. The search, the curves and the fit themselves are
// tested where they live.

#include "core/dsp/targetresponse.h"
#include "core/preset/exception.h"
#include "logic/scenario/autoeq/autoeqobject.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "tests/logic/scenario/speakersystemfixture.h"
#include "tests/tools/eqfilecheck.h"
#include "tools/resultfilewriter.h"
#include "tools/scriptedqem.h"

#include <QFutureInterface>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace OstTest {
namespace {

// An array of one array ({{…}} would copy the inner one).
QJsonArray nested(const QJsonArray &inner)
{
    QJsonArray outer;
    outer.append(inner);
    return outer;
}

// A future that is already finished when it is returned, so the code under test gets the value
// without a thread or an event loop. The result has to be reported before reportFinished(),
// because a finished future takes no more results.
template <typename T>
QFuture<T> cannedFuture(const T &value)
{
    QFutureInterface<T> fi;
    fi.reportStarted();
    fi.reportResult(value);
    fi.reportFinished();
    return fi.future();
}

// Records what each computation saw of the project; answers with fixed angles, ones and two sections.
class CannedQemEngine : public Zos::QemEngine
{
public:
    // One row for each engine call, in call order. A complete step leaves three rows (splay,
    // curves, fit), so step s starts at index 3 * s. Fields that a kind of call does not fill keep
    // their defaults.
    struct Seen
    {
        QString kind;
        double systemZ = 0.0;
        double areaX = 0.0;
        double areaDepth = 0.0;
        double farWidth = 0.0;
        int resultEntries = -1; // in the result file when the fit starts
    };

    QFuture<AutoSplayAlgorithm::Result> searchSplay(AutoSplayAlgorithm &algorithm,
                                                    Tav::LoudspeakerSystemObject *system,
                                                    const AutoSplayAlgorithm::Areas &areas) override
    {
        parameters = algorithm.parameters();
        // The local row hides the member of the same name, which is why the list is reached
        // through this->seen here and in the two methods below.
        Seen seen{"splay", system->value("ls.pos_z").toDouble()};
        // Only the first area is recorded. value(0) gives null for an empty list, and look() then
        // leaves the zeros in place.
        look(seen, areas.value(0));
        this->seen.append(seen);
        // Starts from the system's own summary and replaces just the mount angles, so parts and
        // positions stay those of the project. The loop stops at the shorter of the two lists;
        // parts beyond the canned angles keep the angle they had.
        Tav::RiggingSummary summary = system->riggingSummary();
        for (int k = 0; k < summary.parts.size() && k < angles.size(); ++k)
            summary.parts[k].mount_angle = angles[k];
        return cannedFuture(AutoSplayAlgorithm::Result(summary, info));
    }
    QFuture<Tav::Qem::AutoEqCurves> autoEqCurves(Tav::ScenarioDbManager &, Tav::AutoEqObject *autoEq) override
    {
        eqParameters = autoEq->parameters();
        Seen seen{"curves"};
        look(seen, autoEq->listener());
        this->seen.append(seen);
        // A future that is finished and cancelled but holds no result: the caller must notice this
        // before it asks for one.
        if (cancelCurves) {
            QFutureInterface<Tav::Qem::AutoEqCurves> cancelled;
            cancelled.reportStarted();
            cancelled.reportCanceled();
            cancelled.reportFinished();
            return cancelled.future();
        }
        Tav::Qem::AutoEqCurves curves;
        curves.modelCurve = QVector<double>(int(curves.grid.binCount), 1.0);
        curves.correctionCurve = QVector<double>(int(curves.grid.binCount), 1.0);
        // A marker: the one bin that differs from 1 lets a test follow the correction curve into
        // the fit, where desiredMagnitude[100] must be 2.
        curves.correctionCurve[100] = 2.0;
        return cannedFuture(curves);
    }
    QFuture<Zos::BiquadList> fitEq(const Ost::EqOptimizationInput &input) override
    {
        fit = input;
        Seen seen{"fit"};
        // Looks at the result file at the moment the fit starts, which tells how many steps were
        // on disk by then. A file that does not exist yet counts as 0; -1 remains when no file
        // name was set.
        if (!resultFile.isEmpty()) {
            QFile file(resultFile);
            seen.resultEntries = file.open(QIODevice::ReadOnly)
                                     ? QJsonDocument::fromJson(file.readAll()).object()["results"].toArray().size()
                                     : 0;
        }
        this->seen.append(seen);
        // The exception is stored in the future and thrown again when the caller waits for it or
        // takes its result, just as with a fit that fails on a worker thread.
        if (!fitFailure.isEmpty()) {
            QFutureInterface<Zos::BiquadList> failed;
            failed.reportStarted();
            failed.reportException(Ost::Exception(fitFailure));
            failed.reportFinished();
            return failed.future();
        }
        const Ost::FrequencyGrid grid;
        // Two sections of different types: type 4 is written as "Bell" and type 8 as "High Shelf
        // 12". The result entry and the EQ file are checked against exactly these values.
        return cannedFuture(Zos::BiquadList{std::make_shared<Ost::BiquadFilter>(1000.0, 4, 2.0, -3.0, grid),
                                            std::make_shared<Ost::BiquadFilter>(8000.0, 8, 0.7, 2.5, grid)});
    }

    // Reads an area as the project holds it at the time of the call. For the span 0.3 to 30 m that
    // is a start of 0.3, a depth of 29.7 and a far width of 10.
    static void look(Seen &seen, Tav::ListenerObject *area)
    {
        if (!area)
            return;
        seen.areaX = area->value("pos_x").toDouble();
        seen.areaDepth = area->value("geom.pos_x").toDouble();
        seen.farWidth = area->value("geom2.pos_y").toDouble();
    }

    // By part index, the frame first.
    QVector<double> angles;
    Tav::Qem::AutoSplayOptimInfo info;
    QString resultFile; // read at every fit when set
    bool cancelCurves = false;
    QString fitFailure; // the fit ends with this exception when set
    QVector<Seen> seen;
    AutoSplayAlgorithm::Parameters parameters;
    Tav::AutoEqParameters eqParameters;
    Ost::EqOptimizationInput fit;
};

// Frame F, then cabinets A whose joints allow 4, 0 and 2 degrees, named "4 deg", "0 deg" (and no third name).
class ScriptedQemTest : public SpeakerSystemTest
{
protected:
    // The base fixture comes first, since path() and the library helpers belong to it. The output
    // folder must exist before a run writes to it.
    void SetUp() override
    {
        SpeakerSystemTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path("out")));
        makeQem();
    }
    void TearDown() override
    {
        // The run object goes while the base fixture is still set up. The engine pointer dangles
        // from here on.
        qem.reset();
        SpeakerSystemTest::TearDown();
    }
    // canned false: the real search, curves and fit.
    void makeQem(bool canned = true)
    {
        // The old run object is destroyed before the next one is built on the same folders.
        // Pointers taken from it, engine and speakers among them, must not be used afterwards.
        qem.reset();
        auto made = std::make_unique<CannedQemEngine>();
        // Kept before the move below: ownership passes to the run object, but the engine stays at
        // the same address, so tests can still configure and read it.
        engine = made.get();
        // Four angles for the frame and the three cabinets of set(). The 4.0 at index 2 and the
        // 0.0 at index 3 are angles that have names at the joints of A.
        engine->angles = {0.0, 0.0, 4.0, 0.0};
        engine->info.duration_ms = 17;
        engine->info.options = 81;
        engine->info.topSolPreFiltDev = 0.25;
        engine->info.thetaHitsLimit = true;
        engine->info.scoreT = 1.5;
        qem = std::make_unique<Zos::ScriptedQem>(builtInRepository(), path("data"), path("prog"),
                                                 canned ? std::move(made) : nullptr);
        // Without canned answers the engine was not handed over and is freed at the end of this
        // method, so the pointer is cleared rather than left dangling.
        if (!canned)
            engine = nullptr;
        qem->setOutputDirectory(path("out"));
        speakers = qem->configuration()->speakerLibrary();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(speakers, nullptr);
        fillLibrary();
        auto &a = SpeakerLibraryTables::components(*speakers)[partA].mechanics.connections;
        // Two names for three allowed angles: the third, 2 degrees, has none and can only be shown
        // as a number.
        a[{partA, QString()}].allowedAngleNames = QStringList{"4 deg", "0 deg"};
    }

    // The valid set that other tests alter in one place. Two heights by three audiences make six
    // steps. The component ids give four parts, the frame first. Optional members such as
    // theta_min are left out, so that their defaults apply.
    static QJsonObject set(const QString &name = "Hall A")
    {
        return QJsonObject{{"name", name},
                           {"speaker_hardware",
                            QJsonObject{{"system_id", "acme.line.arr"},
                                        {"component_ids", QJsonArray{frameF, partA, partA, partA}}}},
                           {"delta_zs", QJsonArray{5.0, 0.1}},
                           {"auto_eq", QJsonObject{{"lf_limit", 60.0},
                                                   {"hf_limit", 18000.0},
                                                   {"lf_order", 2},
                                                   {"hf_order", 3},
                                                   {"n_biquads", 6}}},
                           {"prefilter_geom", false},
                           {"prefilter_octaves", true},
                           {"sound_area_spacing_dist", 0.5},
                           {"audiences", QJsonArray{QJsonArray{0.3, 30.0}, QJsonArray{5.0, 7.0},
                                                    QJsonArray{10.0, 15.0}}}};
    }
    // Builds a script and sends it through text and the parser, so that faults carry places
    // starting with "s.json::$". Passing Undefined as type leaves scripttype out altogether, which
    // is a different case from a wrong value.
    static Ost::JpObject script(const QJsonArray &sets, const QJsonValue &type = 0)
    {
        QJsonObject s{{"parameters", sets}};
        if (!type.isUndefined())
            s.insert("scripttype", type);
        return Ost::parseJsonObject(QJsonDocument(s).toJson(), "s.json");
    }
    // Wraps a single set without the parser; for tests that call readRunParameters() directly.
    static Ost::JpObject object(const QJsonObject &o) { return Ost::JpObject{o, Ost::JsonPath("s.json")}; }
    // A file that cannot be opened fails the test and yields an empty object, so callers should
    // check sizes before they index into it.
    QJsonObject resultFile(const QString &name) const
    {
        QFile file(path("out/" + name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Lists folders as well as files, so a partial "~new" sibling or a stray subfolder shows up in
    // the comparisons. The names come sorted.
    QStringList outFiles() const { return QDir(path("out")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
    // Turns the outcome of a call into text that can be compared. The fixed phrase for success
    // lets one EXPECT_EQ state that nothing was thrown, and other code here compares against it,
    // so it must stay the same everywhere.
    std::string failureOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return e.what();
        }
        return "(nothing thrown)";
    }

    std::unique_ptr<Zos::ScriptedQem> qem;
    // Owned by qem and replaced with it by makeQem(); null while the real search, curves and fit
    // are in use.
    CannedQemEngine *engine = nullptr;
};

// A script is read completely before its first set starts. In the row with two sets the first is
// valid and the second lacks a member, and still nothing is computed or written.
TEST_F(ScriptedQemTest, ScriptFaultsStopBeforeAnyFileWithTheirPlace)
{
    // The helpers take the object by value, so the set passed in stays as it was.
    auto without = [](QJsonObject o, const QString &key) {
        o.remove(key);
        return o;
    };
    auto with = [](QJsonObject o, const QString &key, const QJsonValue &v) {
        o.insert(key, v);
        return o;
    };
    QJsonObject badIds = set();
    badIds["speaker_hardware"] = QJsonObject{{"system_id", "x"}, {"component_ids", QJsonArray{"a", 3}}};
    QJsonObject noBiquads = set();
    // QJsonObject hands out copies of nested objects: the inner one is taken out, changed and
    // stored again, otherwise the change would be lost.
    QJsonObject eq = noBiquads["auto_eq"].toObject();
    eq.remove("n_biquads");
    noBiquads["auto_eq"] = eq;
    // An empty message or place matches any text, as find("") returns 0. Those rows check just the
    // other half.
    const struct
    {
        Ost::JpObject script;
        std::string message;
        std::string place;
    } cases[] = {
        {script({set()}, 1), "Unsupported scripttype: 1", ""},
        {script({set()}, 0.5), "Expected a whole number", "s.json::$.scripttype"},
        {script({set()}, QJsonValue::Undefined), "Expected an integer.", "s.json::$.scripttype"},
        {script({set(), without(set(), "sound_area_spacing_dist")}), "",
         "$.parameters[1].sound_area_spacing_dist"},
        {script({with(set(), "name", 7)}), "", "$.parameters[0].name"},
        {script({badIds}), "Expected an array of strings.", "$.parameters[0].speaker_hardware.component_ids"},
        {script({with(set(), "delta_zs", QJsonArray{1, "2"})}), "Expected an array of numbers.", "delta_zs"},
        {script({noBiquads}), "", "$.parameters[0].auto_eq.n_biquads"},
        {script({with(set(), "audiences", nested(QJsonArray{1, 2, 3}))}),
         "Expecting an array with 2 coordinates.", "audiences[0]"},
        {script({with(set(), "prefilter_geom", true)}), "", "$.parameters[0].pf_geom_threshold"},
        {script({with(set(), "prefilter_octaves", 1)}), "", "$.parameters[0].prefilter_octaves"},
    };
    for (const auto &c : cases) {
        const std::string failure = failureOf([&] { qem->run(c.script); });
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.place), std::string::npos) << failure;
        EXPECT_EQ(outFiles(), QStringList());
        // No engine call at all: the fault was found before the first splay search.
        EXPECT_TRUE(engine->seen.isEmpty());
    }
}

// Counts and ranges are checked before any work, at their members: each bound refuses one past it and takes
// it.
TEST_F(ScriptedQemTest, CountsAndRangesAreRefusedBeforeAnyWorkAtTheirPlace)
{
    // The EQ goes to the virtual matrix's output, or to the output of a system's own DSP.
    EXPECT_EQ(qem->eqSectionsFor("acme.line.arr"), 20);
    // A different system with a smaller limit, so the section count has to come from the system
    // and cannot be one constant.
    EXPECT_EQ(qem->eqSectionsFor("acme.line.arr3"), 8);
    // Replaces one member of auto_eq in an otherwise valid set, so a refusal can have no other
    // cause.
    const auto eq = [](const QString &key, const QJsonValue &v) {
        QJsonObject o = set();
        QJsonObject e = o["auto_eq"].toObject();
        e[key] = v;
        o["auto_eq"] = e;
        return o;
    };
    const auto with = [](const QString &key, const QJsonValue &v) {
        QJsonObject o = set();
        o[key] = v;
        return o;
    };
    const auto parts = [](const QJsonArray &ids) {
        QJsonObject o = set();
        o["speaker_hardware"] = QJsonObject{{"system_id", "acme.line.arr"}, {"component_ids", ids}};
        return o;
    };
    // n numbers counting up from v: numbers(3, 1.0) is 1, 2, 3. The values differ so that no two
    // heights are the same.
    const auto numbers = [](int n, double v) {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(v + i);
        return a;
    };
    // A set with the given number of heights and audiences, all of them in range: the spans run
    // from 1 m to 2 m, 3 m and so on, at most to 101 m. Thus only the product can be refused.
    const auto steps = [&](int heights, int audiences) {
        QJsonObject o = with("delta_zs", numbers(heights, 1.0));
        QJsonArray spans;
        for (int i = 0; i < audiences; ++i)
            spans.append(QJsonArray{1.0, 2.0 + i});
        o["audiences"] = spans;
        return o;
    };
    // The frame and 13 cabinets, one cabinet too many. The list named twelve drops the last and
    // holds the frame and 12 cabinets, 13 ids in all, which is the most the system takes.
    QJsonArray thirteen{frameF};
    for (int i = 0; i < 13; ++i)
        thirteen.append(partA);
    QJsonArray twelve = thirteen;
    twelve.removeLast();
    const QString p = "s.json::$.parameters[0].";
    // Each row holds a refused value and its accepted neighbour. Where two members conflict, the
    // place is that of the upper one: a theta_min of 1.5 is reported at theta_max, which the
    // script leaves out and which then counts as 0. Likewise an lf_limit of 18000 is reported at
    // hf_limit, which set() puts at 18000.
    const struct
    {
        QJsonObject bad;
        QJsonObject good; // the bound itself
        QString place;
        QString message;
    } cases[] = {
        {eq("n_biquads", -1), eq("n_biquads", 0), p + "auto_eq.n_biquads", "-1 is below 0"},
        // The virtual matrix output that takes the EQ has 20 sections.
        {eq("n_biquads", 21), eq("n_biquads", 20), p + "auto_eq.n_biquads",
         "21 refused: the EQ of acme.line.arr has 20 sections"},
        {eq("n_biquads", 1000000000), eq("n_biquads", 20), p + "auto_eq.n_biquads", "has 20 sections"},
        // Read as 0 they fitted no EQ and the run ended well.
        {eq("n_biquads", 2.5), eq("n_biquads", 2), p + "auto_eq.n_biquads", "Expected a whole number"},
        {eq("n_biquads", 1e308), eq("n_biquads", 20), p + "auto_eq.n_biquads", "Expected a whole number"},
        {eq("lf_order", 2147483648.0), eq("lf_order", 16), p + "auto_eq.lf_order", "Expected a whole number"},
        {eq("lf_order", 17), eq("lf_order", 16), p + "auto_eq.lf_order", "Order 17 out of range (0 to 16)"},
        {eq("hf_order", -1), eq("hf_order", 0), p + "auto_eq.hf_order", "Order -1 out of range"},
        {eq("hf_limit", 24000.5), eq("hf_limit", 24000.0), p + "auto_eq.hf_limit", "out of range"},
        {eq("lf_limit", 0.0), eq("lf_limit", 0.5), p + "auto_eq.lf_limit", "out of range"},
        {eq("lf_limit", 18000.0), eq("lf_limit", 17999.0), p + "auto_eq.hf_limit", "is not above lf_limit"},
        {with("theta_min", 1.5), with("theta_min", 0.0), p + "theta_max", "is below theta_min"},
        {with("theta_min", -90.5), with("theta_min", -90.0), p + "theta_min", "out of range (-90 to 90)"},
        {with("delta_zs", QJsonArray{5.0, 1e308}), with("delta_zs", QJsonArray{5.0, 1000.0}),
         p + "delta_zs[1]", "Height 1e+308 m out of range"},
        {with("audiences", nested(QJsonArray{30.0, 5.0})), with("audiences", nested(QJsonArray{5.0, 5.5})),
         p + "audiences[0]", "Audience from 30 m to 5 m refused"},
        {with("audiences", nested(QJsonArray{5.0, 1000.5})),
         with("audiences", nested(QJsonArray{5.0, 1000.0})), p + "audiences[0]", "refused"},
        {with("sound_area_spacing_dist", 0.0), with("sound_area_spacing_dist", 0.01),
         p + "sound_area_spacing_dist", "Spacing 0 m out of range"},
        {parts({frameF, partA, "acme.line.zz"}), parts({frameF, partA, partB}),
         p + "speaker_hardware.component_ids[2]", "Component or frame acme.line.zz is not defined"},
        {parts({}), parts({partA}), p + "speaker_hardware.component_ids",
         "No components given for acme.line.arr"},
        {parts(thirteen), parts(twelve), p + "speaker_hardware.component_ids",
         "acme.line.arr takes at most 12 components and one frame"},
        {parts({frameF, frameF, partA}), parts({frameF, partA}), p + "speaker_hardware.component_ids",
         "takes at most 12 components and one frame"},
        // 101 heights and 100 audiences are 10100 steps; 100 by 100 are the most.
        {steps(101, 100), steps(100, 100), "s.json::$.parameters",
         "10100 steps (heights times audiences over all sets) refused (at most 10000)"},
    };
    for (const auto &c : cases) {
        const std::string failure = failureOf([&] { qem->run(script({c.bad})); });
        // The place is searched with its quotation marks, so the whole path must match: a fault
        // reported at "delta_zs" does not pass for one at "delta_zs[1]".
        EXPECT_NE(failure.find(("\"" + c.place + "\"").toStdString()), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.message.toStdString()), std::string::npos) << failure;
        EXPECT_EQ(outFiles(), QStringList());
        EXPECT_TRUE(engine->seen.isEmpty()) << failure;
        // The good neighbour goes through the checks alone, without a run, so the row of 10000
        // steps costs next to nothing. The loop variable hides the path prefix p from above.
        EXPECT_EQ(failureOf([&] {
                      for (const auto &p : Zos::ScriptedQem::readScript(script({c.good})))
                          qem->checkAgainstLibrary(p);
                  }),
                  "(nothing thrown)")
            << c.message.toStdString();
    }
}

// A set without the optional members and one whose optional members have a wrong type must be read
// alike. Required members are stricter: a wrong type there ends the reading with an error.
TEST_F(ScriptedQemTest, OptionalMembersAbsentOrOfAnotherTypeTakeTheirDefaults)
{
    QJsonObject odd = set();
    odd["theta_min"] = "-3";
    odd["theta_max"] = QJsonValue::Null;
    odd["fix_to_pinpoints"] = 1;
    odd["loudness_weight"] = QJsonArray{};
    QJsonObject eq = odd["auto_eq"].toObject();
    eq["shorten_area"] = "no";
    odd["auto_eq"] = eq;
    // theta_min as text, theta_max as null, fix_to_pinpoints as a number, the weight as an array
    // and shorten_area as text: all five fall back to the values expected below.
    for (const QJsonObject &o : {set(), odd}) {
        const auto p = Zos::ScriptedQem::readRunParameters(object(o));
        EXPECT_EQ(p.thetaMin, 0.0);
        EXPECT_EQ(p.thetaMax, 0.0);
        EXPECT_FALSE(p.fixToPinpoints);
        EXPECT_EQ(p.loudnessWeight, 10.0);
        EXPECT_TRUE(p.autoEq.shortenArea);
        EXPECT_FALSE(p.prefilterGeom);
        EXPECT_EQ(p.geomScoresMin, 1000);
        EXPECT_EQ(p.geomScoresMax, 10000);
        EXPECT_EQ(p.partIds, (QStringList{frameF, partA, partA, partA}));
        EXPECT_EQ(p.spans, (QVector<QPair<double, double>>{{0.3, 30.0}, {5.0, 7.0}, {10.0, 15.0}}));
    }
    // The threshold only switches the prefilter; the score counts hold either way.
    for (double threshold : {0.0, 35.0}) {
        QJsonObject geom = set();
        geom["prefilter_geom"] = true;
        geom["pf_geom_threshold"] = threshold;
        geom["pf_geom_n_scores_min"] = 7;
        geom["pf_geom_n_scores_max"] = 70;
        geom["theta_min"] = -3.0;
        geom["theta_max"] = 1.5;
        geom["fix_to_pinpoints"] = true;
        geom["loudness_weight"] = 4.0;
        geom["prefilter_octaves"] = false;
        const auto p = Zos::ScriptedQem::splayParameters(Zos::ScriptedQem::readRunParameters(object(geom)));
        // A threshold of 0 turns the prefilter off although the script asks for it; 35 leaves it
        // on.
        EXPECT_EQ(p.prefilterGeom, threshold != 0.0);
        // The given 35 does not reach the search: the threshold used is 20 in both rounds.
        EXPECT_EQ(p.geomThreshold, 20.0);
        EXPECT_EQ(p.geomScoresMin, 7);
        EXPECT_EQ(p.geomScoresMax, 70);
        EXPECT_EQ(p.thetaMin, -3.0);
        EXPECT_EQ(p.thetaMax, 1.5);
        // Mode 2 comes from fix_to_pinpoints; without it the mode is 1, as the test of the steps
        // below shows.
        EXPECT_EQ(p.thetaMode, 2);
        EXPECT_EQ(p.loudnessWeight, 4.0);
        // 0 for prefilter_octaves set to false; true gives 2.
        EXPECT_EQ(p.octavePrefilter, 0);
    }
}

// Heights form the outer loop and audiences the inner one, so steps 0 to 2 share the first height.
// The canned engine records what the project held at each call, which shows that the position and
// the area were set before the computation that needs them.
TEST_F(ScriptedQemTest, StepsRunOverHeightsAndSpansWithTheKeysOfEachStep)
{
    // Makes the fit count the entries on disk, for the check of resultEntries below.
    engine->resultFile = path("out/result-000-Hall A.json");
    LogCapture log;
    qem->run(script({set()}));

    // Per step: splay over the whole span, then curves and fit over the area shortened by 2 m at its near end;
    // the span of 2 m is not shortened.
    struct Step
    {
        double z, x0, x1;
        bool shortened;
    };
    // The system hangs 1 m higher than the script's delta_z: 5.0 gives 6.0 and 0.1 gives 1.1.
    const Step steps[] = {{6.0, 0.3, 30.0, true},  {6.0, 5.0, 7.0, false}, {6.0, 10.0, 15.0, true},
                          {1.1, 0.3, 30.0, true},  {1.1, 5.0, 7.0, false}, {1.1, 10.0, 15.0, true}};
    // Six steps with a splay search, curves and a fit each. ASSERT, since the loop indexes up to
    // 17.
    ASSERT_EQ(engine->seen.size(), 18);
    for (int s = 0; s < 6; ++s) {
        const auto &splay = engine->seen[3 * s];
        const auto &curves = engine->seen[3 * s + 1];
        const Step &e = steps[s];
        EXPECT_EQ(splay.kind, "splay");
        EXPECT_DOUBLE_EQ(splay.systemZ, e.z);
        EXPECT_DOUBLE_EQ(splay.areaX, e.x0);
        EXPECT_DOUBLE_EQ(splay.areaDepth, e.x1 - e.x0);
        // The far width is half the far distance, but at most 10 m: 30 gives 10, 7 gives 3.5 and
        // 15 gives 7.5.
        EXPECT_DOUBLE_EQ(splay.farWidth, std::min(e.x1 * 0.5, 10.0));
        EXPECT_EQ(curves.kind, "curves");
        // The start moves by 2 m and the depth shrinks by the same amount, so the far end stays
        // put: 0.3 to 30 becomes 2.3 to 30, with a depth of 27.7. The splay search of the next
        // step must see its full span again.
        EXPECT_DOUBLE_EQ(curves.areaX, e.shortened ? e.x0 + 2.0 : e.x0) << s;
        EXPECT_DOUBLE_EQ(curves.areaDepth, e.shortened ? e.x1 - e.x0 - 2.0 : e.x1 - e.x0) << s;
        EXPECT_EQ(engine->seen[3 * s + 2].resultEntries, s) << "the result file is rewritten after every step";
    }
    // Once for each height, for the span from 5 to 7 m. The other two spans are shortened at both
    // heights, which gives the four lines below.
    EXPECT_EQ(log.count(QtWarningMsg, "Listener area too short to shorten: 2"), 2);
    EXPECT_EQ(log.count(QtInfoMsg, "Shortening listener area to:"), 4);
    EXPECT_EQ(log.count(QtInfoMsg, "Run #0: Hall A"), 1);
    EXPECT_EQ(log.count(QtInfoMsg, "ScriptedQem run finished."), 1);

    // What reached the search, the auto-EQ and the fit.
    EXPECT_EQ(engine->parameters.loudnessWeight, 10.0);
    EXPECT_EQ(engine->parameters.sampleSpacing, 0.5);
    // 2 stands for the octave prefilter being on, as set() asks for it.
    EXPECT_EQ(engine->parameters.octavePrefilter, 2);
    EXPECT_EQ(engine->parameters.thetaMode, 1);
    EXPECT_EQ(engine->parameters.geomScoresMin, 1000);
    EXPECT_EQ(engine->eqParameters.lowCutOffFreq, 60.0);
    EXPECT_EQ(engine->eqParameters.highCutOffFreq, 18000.0);
    EXPECT_EQ(engine->eqParameters.lowCutOffOrder, 2);
    EXPECT_EQ(engine->eqParameters.highCutOffOrder, 3);
    // This value and the boost below have no member in the script; they are fixed by the run
    // itself.
    EXPECT_EQ(engine->eqParameters.logSmoothBwOctFraction, 10.0);
    EXPECT_EQ(engine->eqParameters.maxBoostDb, 20.0);
    EXPECT_EQ(engine->fit.filterCount, 6);
    EXPECT_EQ(engine->fit.typeSet, 3);
    EXPECT_EQ(engine->fit.minFrequency, 50.0);
    ASSERT_EQ(engine->fit.desiredMagnitude.size(), 8193u);
    // The marker bin of the canned correction curve: the fit gets that curve as its goal.
    EXPECT_EQ(engine->fit.desiredMagnitude[100], 2.0);
    ASSERT_EQ(engine->fit.weighting.size(), 8193u);
    // The expected target is built from the settings the engine received. std::norm is the squared
    // magnitude, so the weighting is the power of the target response. The indexes include both
    // ends of the grid, bins 0 and 8192.
    const Ost::TargetResponse target(engine->eqParameters.toTargetResponseSettings(), Ost::FrequencyGrid());
    for (int i : {0, 10, 500, 8192})
        EXPECT_DOUBLE_EQ(engine->fit.weighting[size_t(i)], std::norm(target.response(i * engine->fit.grid.step)));

    QStringList expected{"result-000-Hall A.json"};
    for (int s = 0; s < 6; ++s)
        expected << QStringLiteral("eq-000-00%1.spk").arg(s);
    // outFiles() lists by name, so the EQ files must come before the result file here too.
    expected.sort();
    EXPECT_EQ(outFiles(), expected);
    const QJsonObject written = resultFile("result-000-Hall A.json");
    EXPECT_EQ(written["name"].toString(), "Hall A");
    EXPECT_EQ(written["results"].toArray().size(), 6);
}

TEST_F(ScriptedQemTest, AResultEntryDescribesTheStep)
{
    QJsonObject one = set();
    // One height and one audience leave a single step, so entry 0 is the entire result.
    one["delta_zs"] = QJsonArray{0.1};
    one["audiences"] = nested(QJsonArray{0.3, 30.0});
    qem->run(script({one}));
    QFile file(path("out/result-000-Hall A.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw text is kept next to the parsed object: order of members, indentation and the
    // encoding of the degree sign cannot be seen once the text is parsed.
    const QByteArray text = file.readAll();
    const QJsonObject entry = QJsonDocument::fromJson(text).object()["results"].toArray()[0].toObject();

    const QStringList keys{"angles", "audience", "autoeq_duration_bq_ms", "autoeq_duration_crv_ms", "datetime",
                           "delta_z", "eqs", "nominal_angles", "optim_duration_ms", "optim_duration_prefilter_ms",
                           "optim_geomScoreBest", "optim_geomScoreWorst", "optim_options",
                           "optim_optionsPrefiltered", "optim_scoreD", "optim_scoreL", "optim_scoreT",
                           "optim_thetaHitsLimit", "optim_topSolPreFiltDev", "pinpoint"};
    EXPECT_EQ(entry.keys(), keys);
    int at = 0;
    // Each search starts at the previous hit, so a key that came earlier is not found and fails
    // the check. The opening quotation mark belongs to the pattern; without it "angles" would also
    // match inside "nominal_angles".
    for (const QString &key : keys) {
        const int found = text.indexOf("\"" + key.toUtf8() + "\": ", at);
        EXPECT_GT(found, at) << key.toStdString() << " out of order";
        at = found;
    }
    // Four spaces for each level, as Qt's indented output has it.
    EXPECT_TRUE(text.contains("\n    \"results\": [\n        {\n            \"angles\": ["));

    // Single precision, as the objects hold them.
    EXPECT_EQ(entry["delta_z"].toDouble(), double(float(1.1) - float(1.0)));
    // The start is 0.3 rounded to single precision, about 0.30000001, and the end is that start
    // plus the depth of 29.7. Comparing with plain 0.3 and 30.0 would fail.
    EXPECT_EQ(entry["audience"].toArray(), (QJsonArray{double(float(0.3)), double(float(0.3)) + 29.7}));
    EXPECT_EQ(entry["angles"].toArray(), (QJsonArray{0.0, 0.0, 4.0, 0.0}));
    // Part 0 always a number, the frame's joint has no angles, 4 and 0 are named.
    EXPECT_EQ(entry["nominal_angles"].toVariant().toStringList(),
              (QStringList{QString::fromUtf8("0.00\xC2\xB0"), QString::fromUtf8("0.00\xC2\xB0"), "4 deg", "0 deg"}));
    // The degree sign stands in the file as its two UTF-8 bytes and not as an escape sequence.
    EXPECT_TRUE(text.contains("\"0.00\xC2\xB0\""));
    // From here the statistics are the ones makeQem() put into the canned search; they must arrive
    // unchanged.
    EXPECT_EQ(entry["optim_duration_ms"].toInt(), 17);
    EXPECT_EQ(entry["optim_options"].toInt(), 81);
    EXPECT_EQ(entry["optim_topSolPreFiltDev"].toDouble(), 0.25);
    EXPECT_EQ(entry["optim_thetaHitsLimit"].toBool(), true);
    EXPECT_EQ(entry["optim_scoreT"].toDouble(), 1.5);
    const QDateTime when = QDateTime::fromString(entry["datetime"].toString(), Qt::ISODate);
    EXPECT_TRUE(when.isValid());
    // The length of a form such as yyyy-MM-ddTHH:mm:ss.
    EXPECT_EQ(entry["datetime"].toString().size(), 19) << "no zone, no fraction";

    const QJsonArray eqs = entry["eqs"].toArray();
    ASSERT_EQ(eqs.size(), 2);
    const Ost::BiquadFilter bell(1000.0, 4, 2.0, -3.0, Ost::FrequencyGrid());
    // The coefficients come from an identical filter built here. Their order in "coeffs" is a1,
    // a2, b0, b1, b2, and the Python check in eqfilecheck.h indexes them in that order.
    const Ost::BiquadCoefficients c = bell.coefficients();
    EXPECT_EQ(eqs[0].toObject(), (QJsonObject{{"freq", 1000.0},
                                              {"gain", -3.0},
                                              {"q", 2.0},
                                              {"type", "Bell"},
                                              {"coeffs", QJsonArray{c.a1, c.a2, c.b0, c.b1, c.b2}}}));
    EXPECT_EQ(eqs[1].toObject()["type"].toString(), "High Shelf 12");

    // The EQ file: the chain's response on the default grid, one channel, checked against scipy.
    EXPECT_LT(eqFileDeviation(path("out/result-000-Hall A.json"), 0, path("out/eq-000-000.spk")), 1e-5);
}

TEST_F(ScriptedQemTest, NamesAndAnglesOfTheFiles)
{
    // Indexes are padded to three digits and grow beyond that, as 1234 shows. Slashes and
    // backslashes turn into underscores, so a name cannot lead into another folder. Whitespace is
    // trimmed at the ends, and a run of it inside becomes one space.
    const struct
    {
        QString name;
        int index;
        QString file;
    } names[] = {{"Hall A", 7, "result-007-Hall A.json"},
                 {"x", 1234, "result-1234-x.json"},
                 {"../x", 0, "result-000-.._x.json"},
                 {"a/b\\c", 1, "result-001-a_b_c.json"},
                 {"  a \t b\n", 2, "result-002-a b.json"}};
    for (const auto &n : names)
        EXPECT_EQ(Zos::ScriptedQem::resultFileName(n.name, n.index), n.file);
    EXPECT_EQ(Zos::ScriptedQem::eqFileName(0, 12), "eq-000-012.spk");
    EXPECT_EQ(Zos::ScriptedQem::eqFileName(1234, 5), "eq-1234-005.spk");

    const QString deg = QString::fromUtf8("\xC2\xB0");
    // A name is used when the angle equals an allowed one exactly and a name exists at that index.
    // Otherwise the angle is printed with two decimals: 2.0000001 misses 2.0 and is shown as
    // "2.00". If an angle is allowed twice, the first entry decides.
    const struct
    {
        QVector<double> allowed;
        QStringList names;
        double angle;
        QString text;
    } angles[] = {{{}, {}, 2.5, "2.50" + deg},
                  {{}, {}, -0.5, "-0.50" + deg},
                  {{0.0, 2.0}, {"flat", "two"}, 2.0, "two"},
                  {{0.0, 2.0}, {"flat"}, 2.0, "2.00" + deg},
                  {{0.0, 2.0}, {"flat", "two"}, 2.0000001, "2.00" + deg},
                  {{2.0, 2.0}, {"first", "second"}, 2.0, "first"}};
    for (const auto &a : angles)
        EXPECT_EQ(Zos::ScriptedQem::nominalAngle(a.allowed, a.names, a.angle), a.text);

    // The position in the list is the type number, which the loop below relies on: 4 is "Bell" and
    // 8 is "High Shelf 12".
    const char *types[] = {"Low Pass 6",   "Low Pass 12",  "High Pass 6",   "High Pass 12",
                           "Bell",         "Low Shelf 6",  "Low Shelf 12",  "High Shelf 6",
                           "High Shelf 12", "Allpass 6",   "Allpass 12"};
    for (int t = 0; t <= 10; ++t)
        EXPECT_EQ(Zos::ScriptedQem::sectionTypeName(t), types[t]);
    // Both neighbours of the valid range 0 to 10 throw instead of reading beside the table.
    EXPECT_THROW(Zos::ScriptedQem::sectionTypeName(11), std::out_of_range);
    EXPECT_THROW(Zos::ScriptedQem::sectionTypeName(-1), std::out_of_range);
}

TEST_F(ScriptedQemTest, HostileNamesStayInTheOutputFolder)
{
    QJsonObject one = set("../escape");
    one["delta_zs"] = QJsonArray{0.1};
    one["audiences"] = nested(QJsonArray{0.3, 30.0});
    qem->run(script({one}));
    EXPECT_FALSE(QFileInfo::exists(path("escape.json")));
    EXPECT_FALSE(QFileInfo::exists(path("result-000-../escape.json")));
    // Only the file name is altered; the "name" member keeps the text of the script.
    EXPECT_EQ(resultFile("result-000-.._escape.json")["name"].toString(), "../escape");

    // A name that is no valid text once decoded: Qt's reader turns a backslash and a byte of 0x95 into half a
    // surrogate pair.
    QByteArray text = QJsonDocument(QJsonObject{{"scripttype", 0}, {"parameters", QJsonArray{one}}}).toJson();
    // Changed in the finished JSON bytes, because QJsonDocument would escape the backslash and
    // could not hold the stray byte as text.
    text.replace("../escape", "t5\\\x95/../../escape");
    const Ost::JpObject hostile = Ost::parseJsonObject(text, "s.json");
    // Empties the folder after the first run, so the count below covers the second run alone.
    ASSERT_TRUE(QDir(path("out")).removeRecursively() && QDir().mkpath(path("out")));
    qem->run(hostile);
    const QStringList written = outFiles();
    // One result file and one EQ file, both directly in the folder.
    ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
    EXPECT_EQ(written.filter("result-000-t5").size(), 1);
    EXPECT_FALSE(written.filter("result-000-t5").value(0).contains('/'));
    EXPECT_FALSE(QFileInfo::exists(path("escape.json")));
}

// A package whose presets cannot be read keeps what it defined before them; a run on its systems fails before
// any work, naming the package and why it did not load.
TEST_F(ScriptedQemTest, APackageThatDidNotLoadFailsTheRunsThatNeedIt)
{
    const QString package = path("data/speaker_library/acme.wbx");
    // mdAdd adds the entry to the existing archive, so the package keeps the entries it already
    // had.
    OstTest::writeZeroZip(package, "presets.ddd", 4096, QuaZip::mdAdd);
    // A new run object, so that the library is loaded from the changed package.
    makeQem();
    // The cabinet is still defined, so the refusal below is not about an unknown component.
    ASSERT_TRUE(speakers->hasComponent(partA));
    EXPECT_EQ(failureOf([&] { qem->run(script({set()})); }),
              "acme.line.arr needs package acme.line (" + package.toStdString() +
                  "), which did not load: ConfigurationError: Couldn't parse \"presets.ddd\": FileState 2");
    EXPECT_TRUE(engine->seen.isEmpty());
    EXPECT_EQ(outFiles(), QStringList());
}

// The bytes this process handed to write calls so far.
qint64 bytesWrittenSoFar()
{
    // The kernel's counters for this process. wchar counts the bytes passed to write calls,
    // whether or not they reach the disk, and it covers all threads and files, so little else may
    // be written while a test measures. It exists on Linux; -1 means that it could not be read.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// A missing file and an empty one both give no bytes; compare with known content where the
// difference matters.
QByteArray bytesOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text that a result file must match byte for byte: Qt's indented output of the whole
// document. ResultFileWriter adds entries piece by piece, so a difference in indentation, commas
// or the closing brackets shows up against it.
QByteArray resultDocument(const QString &name, const QJsonArray &results)
{
    return QJsonDocument(QJsonObject{{"name", name}, {"results", results}}).toJson(QJsonDocument::Indented);
}

// After every step the file is the whole document, but a step writes only its own entry: a long run writes in
// proportion to its steps.
TEST_F(ScriptedQemTest, TheResultFileGrowsByEachStepAlone)
{
    const QString file = path("out/result-000-x.json");
    // Left by a run killed while it wrote its first step.
    {
        // The partial sibling has the name the writer uses for its own new file. It must neither
        // stop the first step nor survive the run.
        QFile debris(file + "~new");
        ASSERT_TRUE(debris.open(QIODevice::WriteOnly));
        debris.write("{\"name\":");
    }
    // The quotation mark and the line break have to be escaped in the file, also where the writer
    // composes the text itself.
    const QString name = "quote \" and\nbreak";
    Zos::ResultFileWriter writer(file, name);
    QJsonArray all;
    const qint64 before = bytesWrittenSoFar();
    ASSERT_GE(before, 0);
    const int steps = 300;
    for (int s = 0; s < steps; ++s) {
        // Nested arrays and an empty object, because the entry sits two levels deep in the
        // document and its inner lines must be indented to match.
        const QJsonObject entry{{"step", s},
                                {"nested", QJsonObject{{"a", QJsonArray{s, 0.5}}, {"e", QJsonObject()}}},
                                {"text", "line\nbreak"}};
        writer.append(entry);
        all.append(entry);
        // The first three steps cover the new file, the first separator and a further append; the
        // last one covers the end state. Building the whole expected document at all 300 steps
        // would cost far more than the writing itself.
        if (s < 3 || s == steps - 1)
            ASSERT_EQ(bytesOf(file), resultDocument(name, all)) << s;
    }
    EXPECT_EQ(writer.entryCount(), steps);
    // Rewriting the file at every step would have written about steps / 2 times its size.
    EXPECT_LT(bytesWrittenSoFar() - before, 2 * QFileInfo(file).size());
    EXPECT_EQ(outFiles(), QStringList{"result-000-x.json"});

    // A file changed under the run is not written to.
    {
        QFile changed(file);
        // One blank after the end leaves the JSON valid but changes the file, which is enough for
        // the writer to refuse.
        ASSERT_TRUE(changed.open(QIODevice::Append));
        changed.write(" ");
    }
    const QByteArray changed = bytesOf(file);
    EXPECT_EQ(failureOf([&] { writer.append(QJsonObject()); }),
              "Failed writing " + file.toStdString() + ": the file changed while the run wrote it");
    // What someone else put into the file stays there; the refused step adds nothing.
    EXPECT_EQ(bytesOf(file), changed);
}

// A disk that fills while a step is written: the result file keeps the steps before it byte for byte, the EQ
// file is not left half-written, and no partial sibling stays; the writer goes on once there is room again.
// The file-size limit stands in for the full disk.
TEST_F(ScriptedQemTest, AFullDiskKeepsTheEarlierStepsWhole)
{
    // More than 400 bytes, so a third entry cannot fit into the 100 bytes that the limit below
    // leaves free.
    const QJsonObject entry{{"angles", QJsonArray{0.0, 1.0, 2.0, 3.0}},
                            {"comment", QString(400, QLatin1Char('x'))}};
    const QString result = path("out/result-000-Hall A.json");
    Zos::ResultFileWriter writer(result, "Hall A");
    writer.append(entry);
    writer.append(entry);
    const QByteArray before = bytesOf(result);
    // A writer without entries, to try the case in which the file would be created while the disk
    // is full.
    Zos::ResultFileWriter other(path("out/result-001-B.json"), "B");
    const Ost::FrequencyGrid grid;
    const Zos::BiquadList biquads{std::make_shared<Ost::BiquadFilter>(1000.0, 4, 2.0, -3.0, grid)};

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which the code under test can handle.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = rlim_t(before.size() + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcomes are collected as text and checked after the limit is lifted. A failing ASSERT
    // in between would return and leave the limit on the whole process, and test output written to
    // a file could be cut off as well.
    const std::string appendFailure = failureOf([&] { writer.append(entry); });
    const std::string firstFailure = failureOf([&] {
        other.append(QJsonObject{{"comment", QString(2000, QLatin1Char('y'))}});
    });
    // An EQ file with 8193 bins is far larger than the limit.
    const std::string eqFailure = failureOf([&] { qem->writeEqSpk(biquads, "eq-000-000.spk"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back before the first check, so that later tests in this process find the usual
    // handling.
    std::signal(SIGXFSZ, savedSignal);

    // rfind with position 0 tests whether the text starts with this prefix; the reason from the
    // system follows it.
    EXPECT_EQ(appendFailure.rfind("Failed writing " + result.toStdString() + ": ", 0), 0u) << appendFailure;
    EXPECT_NE(firstFailure.find("Failed writing"), std::string::npos) << firstFailure;
    EXPECT_NE(eqFailure.find("Could not open"), std::string::npos) << eqFailure;
    EXPECT_EQ(bytesOf(result), before);
    // Neither the second result file nor the EQ file exists, and no "~new" sibling is left.
    EXPECT_EQ(outFiles(), QStringList{"result-000-Hall A.json"});
    // The same writer object goes on: the failed step must not have upset what it knows of the
    // file.
    writer.append(entry);
    EXPECT_EQ(bytesOf(result), resultDocument("Hall A", QJsonArray{entry, entry, entry}));
}

// Where the file system has no fallocate of its own (ext2, NFSv3, many FUSE systems), the C library reserves
// the space by writing a zero byte into each block past the end; a disk that fills meanwhile must not leave
// them behind. A real ext2 image through a loop device: the writer fills it, and after the failed step the
// file is the document of the steps before, byte for byte. Mounting needs root.
TEST_F(ScriptedQemTest, AFullExt2DiskLeavesTheResultFileAsTheStepBeforeLeftIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a disk image needs root";
    // Declared before the unmount guard below, so it is destroyed after it: the folder is removed
    // once nothing is mounted in it any more.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath("disk.img");
    const QString mount = dir.filePath("mnt");
    {
        QFile file(image);
        // 2 MiB, small enough to be filled in about a hundred steps.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(2 << 20));
    }
    ASSERT_TRUE(QDir().mkdir(mount));
    // Success needs a normal end and exit code 0. A program that is not installed fails at
    // waitForFinished().
    const auto run = [](const QString &program, const QStringList &arguments, QString *error) {
        QProcess p;
        p.start(program, arguments);
        const bool ok =
            p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *error = QString::fromLocal8Bit(p.readAllStandardError());
        return ok;
    };
    QString error;
    // -F lets mkfs work on a regular file instead of a device. With blocks of 1024 bytes an entry
    // covers about 20 of them, so the disk can run full in the middle of an entry.
    ASSERT_TRUE(run("mkfs.ext2", {"-q", "-F", "-b", "1024", image}, &error)) << error.toStdString();
    // Root in a container often has no loop device. That says nothing about the writer, so the
    // test is skipped and not failed.
    if (!run("mount", {"-t", "ext2", "-o", "loop", image, mount}, &error))
        GTEST_SKIP() << "no loop device to mount the image: " << error.toStdString();
    // A shared_ptr calls its deleter even for a null pointer, so the disk is unmounted on every
    // way out, a failed ASSERT included. The writer is declared later and therefore destroyed
    // earlier, so it cannot keep the disk busy.
    const std::shared_ptr<void> unmount(nullptr, [&](void *) {
        QString ignored;
        run("umount", {mount}, &ignored);
    });
    const QString result = QDir(mount).filePath("result-000-Hall A.json");
    Zos::ResultFileWriter writer(result, "Hall A");
    const QJsonObject entry{{"comment", QString(20000, QLatin1Char('x'))}};
    QJsonArray written;
    // The phrase failureOf() returns for success, taken from the function itself rather than
    // repeated.
    const std::string none = failureOf([] {});
    std::string failure = none;
    // The limit of 1000 steps ends the loop if the disk does not fill for some reason; the ASSERT
    // after it then reports that.
    for (int step = 0; step < 1000 && failure == none; ++step) {
        failure = failureOf([&] { writer.append(entry); });
        // Only steps that succeeded are recorded, so the list is what the file must hold after the
        // failure.
        if (failure == none)
            written.append(entry);
    }
    ASSERT_NE(failure, none) << "the disk did not fill";
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    // At least two entries, so the failure hit an append to an existing file and not its creation.
    ASSERT_GT(written.size(), 1);
    const QByteArray bytes = bytesOf(result);
    // Checked on its own as well, since a leftover reserved block would be hard to recognise in
    // the comparison of the whole text.
    EXPECT_EQ(bytes.indexOf('\0'), -1);
    EXPECT_EQ(bytes, resultDocument("Hall A", written));
}

TEST_F(ScriptedQemTest, FailuresEndTheRunAndKeepWhatWasWritten)
{
    // A folder where the result file goes (root may write anywhere else).
    ASSERT_TRUE(QDir().mkpath(path("out/result-000-Hall A.json")));
    std::string failure = failureOf([&] { qem->run(script({set()})); });
    EXPECT_NE(failure.find("Failed writing " + path("out/result-000-Hall A.json").toStdString() + ":"),
              std::string::npos)
        << failure;
    // Splay, curves and fit of step 0; the other five steps were not started.
    EXPECT_EQ(engine->seen.size(), 3) << "the first step ends the run";
    QDir(path("out/result-000-Hall A.json")).removeRecursively();
    // The complete file that could not take its name stays beside it; the step's EQ file came first.
    EXPECT_TRUE(QFile::remove(path("out/result-000-Hall A.json~new")));
    EXPECT_TRUE(QFile::remove(path("out/eq-000-000.spk")));

    // An unknown system stops before the first step.
    QJsonObject unknown = set();
    // The list of components is empty too, yet the message is about the system: that is looked up
    // first.
    unknown["speaker_hardware"] = QJsonObject{{"system_id", "acme.line.nope"}, {"component_ids", QJsonArray{}}};
    // The list still holds the calls of the run before.
    engine->seen.clear();
    failure = failureOf([&] { qem->run(script({unknown})); });
    EXPECT_EQ(failure, "Speaker system acme.line.nope is not defined");
    EXPECT_TRUE(engine->seen.isEmpty());
    EXPECT_EQ(outFiles(), QStringList());

    // An EQ file that cannot be written: no result names its step.
    ASSERT_TRUE(QDir().mkpath(path("out/eq-000-000.spk")));
    failure = failureOf([&] { qem->run(script({set()})); });
    EXPECT_NE(failure.find("Could not open"), std::string::npos) << failure;
    // The EQ file is written before the result entry, so an entry cannot refer to an EQ file that
    // failed.
    EXPECT_FALSE(QFileInfo::exists(path("out/result-000-Hall A.json")));

    // Curves that never came (a simulation that cannot compute them answers cancelled).
    QDir(path("out/eq-000-000.spk")).removeRecursively();
    EXPECT_TRUE(QFile::remove(path("out/eq-000-000.spk~new")));
    engine->cancelCurves = true;
    failure = failureOf([&] { qem->run(script({set()})); });
    EXPECT_EQ(failure, "The auto-EQ curves ended without a result");
    // The curves come before both files of the step, so the folder is still empty.
    EXPECT_EQ(outFiles(), QStringList());

    // The project's database stopped taking changes.
    qem->manager()->noteWriteFailure();
    failure = failureOf([&] { qem->run(script({set()})); });
    // The curves are still set to end as cancelled, so this message also shows that the database
    // is checked before they are evaluated.
    EXPECT_EQ(failure, "Changes of the design project did not reach its database");
}

// A stop asked at any safe point of a run ends it there with a line that names the step, also after the last
// step; the steps before it stay in the result file. Row k: the stop check says yes from its k-th question.
TEST_F(ScriptedQemTest, AStopAtAnySafePointEndsTheRunThereAndNamesTheStep)
{
    // One height and two audiences: two steps.
    QJsonObject two = set();
    two["delta_zs"] = QJsonArray{5.0};
    two["audiences"] = QJsonArray{QJsonArray{0.3, 30.0}, QJsonArray{5.0, 7.0}};
    const struct
    {
        int from;
        const char *stopped;
        // -1 stands for no result file at all, because the run ended before the first step was
        // complete.
        int entries;      // in the result file
        QString fitError; // the fit ends with this error, as one a stop cut short does
    } cases[] = {
        {0, "Stopped before set #0", -1, {}},
        {1, "Stopped during the splay search in step 0 of set #0", -1, {}},
        {2, "Stopped during the auto-EQ curves in step 0 of set #0", -1, {}},
        {3, "Stopped during the EQ fit in step 0 of set #0", -1, {}},
        {3, "Stopped during the EQ fit in step 0 of set #0", -1, QStringLiteral("cut short")},
        {4, "Stopped after step 0 of set #0", 1, {}},
        {7, "Stopped during the EQ fit in step 1 of set #0", 1, {}},
        {8, "Stopped after step 1 of set #0", 2, {}},
        {9, "(nothing thrown)", 2, {}},
    };
    // The check is asked once before the set and four times in each step: during the search, the
    // curves and the fit, and after the step. Two steps make nine questions, 0 to 8. Question 3 is
    // the fit of step 0, 7 the fit of step 1 and 8 the one after the last step; with 9 the run
    // finishes undisturbed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        QDir(path("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path("out")));
        // Set in every row, as an empty text clears the error of the row before.
        engine->fitFailure = c.fitError;
        int asked = 0;
        qem->setStopCheck([&asked, &c] { return asked++ >= c.from; });
        // In the row where the fit ends with "cut short", the message is still that of the stop:
        // it takes precedence over the error it caused.
        EXPECT_EQ(failureOf([&] { qem->run(script({two})); }), c.stopped);
        if (c.entries < 0)
            EXPECT_FALSE(QFileInfo::exists(path("out/result-000-Hall A.json")));
        else
            EXPECT_EQ(resultFile("result-000-Hall A.json")["results"].toArray().size(), c.entries);
    }
}

TEST_F(ScriptedQemTest, RecomputeTakesTheAnglesOfTheEarlierRun)
{
    QJsonObject two = set("Hall B");
    two["delta_zs"] = QJsonArray{0.1};
    two["audiences"] = QJsonArray{QJsonArray{0.3, 30.0}, QJsonArray{10.0, 15.0}};
    qem->run(script({set("Hall A"), two}));
    // The first run's output moves away as a whole, so the recomputation writes into an empty
    // folder and cannot pick up its own earlier files.
    ASSERT_TRUE(QDir().rename(path("out"), path("earlier")));
    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QJsonArray earlierB = QJsonDocument::fromJson([&] {
                                    QFile f(path("earlier/result-001-Hall B.json"));
                                    f.open(QIODevice::ReadOnly);
                                    return f.readAll();
                                }())
                                    .object()["results"]
                                    .toArray();
    ASSERT_EQ(earlierB.size(), 2);

    // Equal counts: no search; the earlier statistics, the earlier angles, new EQ durations.
    makeQem();
    // Angles that no earlier result contains: if a search ran after all, they would show up in the
    // new files.
    engine->angles = {9.0, 9.0, 9.0, 9.0};
    LogCapture log;
    qem->recompute(script({set("Hall A"), two}), path("earlier"));
    for (const auto &seen : engine->seen)
        EXPECT_NE(seen.kind, "splay");
    EXPECT_EQ(log.count(QtInfoMsg, "Recompute EQs for #1: Hall B"), 1);
    const QJsonArray again = resultFile("result-001-Hall B.json")["results"].toArray();
    ASSERT_EQ(again.size(), 2);
    for (int s = 0; s < 2; ++s) {
        // Compares just the members taken over from the earlier run. The time stamp and the EQ
        // durations belong to the new one and may differ.
        for (const QString &key : again[s].toObject().keys()) {
            if (key.startsWith("optim_") || key == "angles" || key == "nominal_angles" || key == "pinpoint")
                EXPECT_EQ(again[s].toObject()[key], earlierB[s].toObject()[key]) << key.toStdString();
        }
    }

    // Fewer entries than steps, and other angle counts, end the run before anything is read past them.
    auto rewrite = [&](const QJsonArray &results) {
        QFile f(path("earlier/result-001-Hall B.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"name", "Hall B"}, {"results", results}}).toJson());
    };
    // The set needs two entries, one height by two audiences, and the file now has one.
    rewrite(QJsonArray{earlierB[0]});
    std::string failure = failureOf([&] { qem->recompute(script({set("Hall A"), two}), path("earlier")); });
    EXPECT_EQ(failure, "Result file " + path("earlier/result-001-Hall B.json").toStdString() + " has 1 entries, 2 needed");
    QJsonObject shortEntry = earlierB[0].toObject();
    // Two angles for a system of four parts.
    shortEntry["angles"] = QJsonArray{0.0, 2.0};
    rewrite(QJsonArray{shortEntry, earlierB[1]});
    failure = failureOf([&] { qem->recompute(script({set("Hall A"), two}), path("earlier")); });
    EXPECT_EQ(failure, "Unexpected nAngles in result: 2 (expected 4)");
    QJsonObject noInfo = earlierB[0].toObject();
    // One missing statistic is enough to refuse the entry; it is not replaced by a default.
    noInfo.remove("optim_scoreD");
    rewrite(QJsonArray{noInfo, earlierB[1]});
    failure = failureOf([&] { qem->recompute(script({set("Hall A"), two}), path("earlier")); });
    EXPECT_NE(failure.find("optim_scoreD"), std::string::npos) << failure;
    QFile::remove(path("earlier/result-001-Hall B.json"));
    failure = failureOf([&] { qem->recompute(script({set("Hall A"), two}), path("earlier")); });
    EXPECT_NE(failure.find("result-001-Hall B.json"), std::string::npos) << failure;
}

// The real search, curves and fit for one step: a flown array of the test library's cabinets.
TEST_F(ScriptedQemTest, OneStepThroughTheRealSearchCurvesAndFit)
{
    // From here engine is null, so this test can judge the run by its files alone.
    makeQem(false);
    auto &components = SpeakerLibraryTables::components(*speakers);
    Tav::SpeakerComponentDescription &a = components[partA];
    // The real computations need more of the library than the canned ones: an input for the
    // cabinet, and pivots and a reference point, so that the parts hang below each other, 0.1 m
    // under the frame and 0.35 m from cabinet to cabinet.
    a.inputs = {{0}};
    a.mechanics.nextPivot = {0.0, 0.0, -0.35};
    a.referencePoint = {0.1, 0.0, -0.17};
    Tav::FrameDescription &f = SpeakerLibraryTables::frames(*speakers)[frameF];
    f.mechanics.nextPivot = {0.0, 0.0, -0.1};
    f.frameCategory = 0;

    QJsonObject one = set();
    one["delta_zs"] = QJsonArray{6.0};
    one["audiences"] = nested(QJsonArray{5.0, 30.0});
    // A range around 0 gives the search some freedom; without these two members both limits would
    // be 0.
    one["theta_min"] = -4.0;
    one["theta_max"] = 2.0;
    QJsonObject eq = one["auto_eq"].toObject();
    // Three sections instead of six keep the real fit short.
    eq["n_biquads"] = 3;
    one["auto_eq"] = eq;
    qem->run(script({one}));

    const QJsonArray results = resultFile("result-000-Hall A.json")["results"].toArray();
    ASSERT_EQ(results.size(), 1);
    const QJsonObject entry = results[0].toObject();
    // One angle for the frame and one for each of the three cabinets.
    EXPECT_EQ(entry["angles"].toArray().size(), 4);
    EXPECT_GT(entry["optim_options"].toInt(), 0);
    const QJsonArray eqs = entry["eqs"].toArray();
    EXPECT_EQ(eqs.size(), 3);
    for (const QJsonValue &section : eqs) {
        const QString type = section.toObject()["type"].toString();
        // The exact sections depend on the optimizer, so the test names just the types a fit may
        // use here.
        EXPECT_TRUE(type == "Bell" || type == "High Shelf 6" || type == "High Shelf 12") << type.toStdString();
    }
    // The fitted sections are compared as rounded in the result file with the response in the EQ
    // file. If the Python side prints no number, the helper returns 1.0, which is far above this
    // limit.
    EXPECT_LT(eqFileDeviation(path("out/result-000-Hall A.json"), 0, path("out/eq-000-000.spk")), 1e-5);
}

TEST_F(ScriptedQemTest, FixedSplaySettingsHoldWhateverTheScriptGives)
{
    // Differs from set() in each member that splayParameters() is known to react to, so a fixed
    // setting that began to follow one of them would be noticed.
    QJsonObject other = set();
    other["prefilter_octaves"] = false;
    other["fix_to_pinpoints"] = true;
    other["theta_min"] = -3.0;
    other["theta_max"] = 1.5;
    other["loudness_weight"] = 4.0;
    other["sound_area_spacing_dist"] = 0.3;
    for (const QJsonObject &o : {set(), other}) {
        const auto p = Zos::ScriptedQem::splayParameters(Zos::ScriptedQem::readRunParameters(object(o)));
        // Everything is held as double so that counts, kinds and angles fit one table; the name
        // tells in a failure which setting moved.
        const struct
        {
            const char *name;
            double actual, expected;
        } fixed[] = {{"sample angle", p.sampleAngle, 15.0},
                     {"target kind", double(p.targetKind), 0.0},
                     {"band set type", double(p.bandSetType), 0.0},
                     {"band set index", double(p.bandSetIndex), 0.0},
                     {"prefilter tolerance", p.prefilterTolerance, 0.5},
                     {"angle step", p.thetaStep, 0.2}};
        for (const auto &f : fixed)
            EXPECT_EQ(f.actual, f.expected) << f.name;
    }
}

} // namespace
} // namespace OstTest
