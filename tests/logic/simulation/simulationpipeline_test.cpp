// The simulation of a real scenario: its debounced rebuild behind the gate, the excitation spectrum it
// follows, the systems that take part in a build, and the auto-EQ and band curves it computes. Systems are
// the speaker-library test package's pistons, fed by nothing, so that their levels are the radiators' own.

#include "core/dsp/logbandaxis.h"
#include "core/dsp/pistonradiator.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "core/process/stoprequest.h"
#include "logic/presets/userpresets.h"
#include "logic/scenario/autoeq/autoeqobject.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "logic/simulation/modelcurves.h"
#include "logic/simulation/simulation.h"
#include "logic/simulation/speakerofsystem.h"
#include "tests/logic/scenario/amplifierfixture.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using OstTest::LogCapture;
using OstTest::partA;

namespace {

// The smallest positive normal double, not zero. Silent curves hold exactly this value in each
// bin, so the tests compare them with plain equality.
constexpr double kPipelineSilent = 2.2250738585072014e-308;

// Reopens the scenario that the base fixture made, this time with makers, so that its manager
// holds a real simulation. Tests place systems with addOne, open the gate with setEnabled, and
// call settle before they read the current system.
class SimulationPipeline : public OstTest::SpeakerSystemTest
{
protected:
    void SetUp() override
    {
        SpeakerSystemTest::SetUp();
        if (HasFatalFailure())
            return;
        // The library gets its playable system before the manager is reopened on it below. Without
        // an input on the part and the part in the system's component list, the later builds would
        // have no speaker to work with.
        OstTest::SpeakerLibraryTables::components(*speakers)[partA].inputs = {{0}};
        addSystem("acme.line.one", 2, "One").m_componentIds = QStringList{partA};
        // The fixture's database handle goes first, since Qt expects no copy of a connection to be
        // in use when it is closed. The deferred deletes are then delivered by hand, as no event
        // loop runs here, so that the old objects are gone before the file is opened again.
        db = QSqlDatabase();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, libraryModel.get(),
                                               Tav::Simulation::maker(),
                                               Tav::BeamLoudspeakerSystemObject::maker());
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        // These members still refer to the manager just destroyed, so each is fetched again from
        // the new one.
        db = manager->database();
        file = manager->databaseFilePath();
        devices = manager->devicesModel();
        sim = qobject_cast<Tav::Simulation *>(manager->simulation());
        ASSERT_NE(sim, nullptr);
        // Counts the builds that really run, which lets tests tell a merged or deferred restart
        // from one that built.
        sim->setBuildHook([this] { ++builds; });
    }

    // Returns null after a recorded failure if the system could not be added. The position is set
    // along x only, which keeps several systems apart.
    Tav::LoudspeakerSystemObject *addOne(const QString &name, double x)
    {
        Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.one", name));
        EXPECT_NE(system, nullptr);
        if (system)
            system->setValue("ls.pos_x", x);
        return system;
    }
    // Waits for the chain the watcher holds now.
    bool settle()
    {
        // The future is read once, here. A later restart would put another chain in the watcher,
        // so call this after the last restart of interest.
        const QFuture<Tav::Simulation::ExtendedSystem> future = sim->systemWatcher().future();
        if (!OstTest::waitFinished(future))
            return false;
        // QFutureWatcher reports through the event loop, so a finished future alone does not mean
        // that the simulation has taken over the result.
        QCoreApplication::processEvents(); // the watcher's finished
        return true;
    }
    int addPoint(double x, double y, double z)
    {
        // The row is written past the model, hence the reload before the id is handed out for use
        // as a listener_object_id.
        const int id = exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
                            "VALUES ('Seat', 0, 0, ?, ?, ?, '#ffffff');",
                            {x, y, z});
        manager->listenerObjectsModel()->reload();
        return id;
    }
    // Works with the gate closed too. Without exactly one result it returns default curves, so
    // that a caller's size check fails instead of result() being asked for a value that does not
    // exist.
    Tav::Qem::AutoEqCurves curvesOf(Tav::AutoEqObject *eq)
    {
        const QFuture<Tav::Qem::AutoEqCurves> future = sim->computeAutoEqCurves(eq);
        EXPECT_TRUE(OstTest::waitFinished(future));
        EXPECT_FALSE(future.isCanceled());
        return future.resultCount() == 1 ? future.result() : Tav::Qem::AutoEqCurves();
    }

    // Belongs to the manager, so it is valid for as long as that manager lives.
    Tav::Simulation *sim = nullptr;
    int builds = 0;
};

// numpy's answer, one float per line, for a script that reads its input from the file named by argv[1].
QVector<double> pipelineNumpy(const QString &script, const std::vector<double> &input)
{
    QTemporaryDir dir;
    QFile data(dir.filePath("in.txt"));
    EXPECT_TRUE(data.open(QIODevice::WriteOnly));
    // Seventeen significant digits are enough for a double to survive the trip through text
    // unchanged.
    for (double v : input)
        data.write(QByteArray::number(v, 'g', 17) + '\n');
    data.close();
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys, numpy as np; x = np.loadtxt(sys.argv[1]); " + script, data.fileName()});
    // A script that fails prints no numbers, which callers notice by checking the size of the
    // returned vector.
    EXPECT_TRUE(python.waitForFinished(60000));
    QVector<double> out;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the split leaves an empty last piece that would
        // otherwise be read as 0.
        if (!line.trimmed().isEmpty())
            out.append(line.toDouble());
    }
    return out;
}

} // namespace

TEST_F(SimulationPipeline, WithTheGateClosedNothingIsBuiltAndPointsGetNoLevel)
{
    Tav::LoudspeakerSystemObject *one = addOne("One", 0.0);
    // setEnabled is not called in this test, so the restart must start no chain. The point is
    // still answered by a finished future with one empty result, unlike during a rebuild, where
    // the future is cancelled and has no result.
    sim->restart();
    EXPECT_FALSE(sim->systemWatcher().isRunning());
    const QFuture<QVector<QPointF>> response = sim->computeResponseAt(QVector3D(5, 0, 0), 0);
    ASSERT_TRUE(OstTest::waitFinished(response));
    ASSERT_EQ(response.resultCount(), 1);
    EXPECT_TRUE(response.result().isEmpty());
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(sim->isConflictingSpeaker(one));
}

TEST_F(SimulationPipeline, RestartsWithinTheDebounceGiveOneBuildAndTransitionsDeferIt)
{
    addOne("One", 0.0);
    addOne("Two", 1.0);
    QSignalSpy changed(sim, &Tav::AbstractSimulation::audioSystemChanged);
    sim->setEnabled(true);
    // Each restart replaces the chain in the watcher, so the futures are collected as they appear.
    // Of the ten, numbers 0 to 8 must end cancelled, and number 9 carries the single build and the
    // single change signal.
    QList<QFuture<Tav::Simulation::ExtendedSystem>> chains;
    for (int i = 0; i < 10; ++i) {
        sim->restart();
        chains.append(sim->systemWatcher().future());
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(builds, 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(chains[i].isCanceled()) << i;
    EXPECT_FALSE(chains[9].isCanceled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sim->currentSystem().speakers.size(), 2);

    // During a transition a restart only empties the system; the build follows the transition's end.
    manager->beginTransition();
    // The system is empty as soon as restart returns, without any wait, and the build count stays
    // at 1 until endTransition starts the second build.
    sim->restart();
    EXPECT_EQ(sim->currentSystem().speakers.size(), 0);
    EXPECT_FALSE(sim->systemWatcher().isRunning());
    EXPECT_EQ(builds, 1);
    manager->endTransition();
    ASSERT_TRUE(settle());
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(sim->currentSystem().speakers.size(), 2);

    // A rebuild under way answers points with a cancelled future.
    sim->restart();
    // Asked straight after the restart, before any events are processed, so the chain is certainly
    // still pending. The settle below lets that chain end before the fixture is torn down.
    const QFuture<QVector<QPointF>> during = sim->computeResponseAt(QVector3D(5, 0, 0), 0);
    EXPECT_TRUE(during.isCanceled());
    EXPECT_EQ(during.resultCount(), 0);
    ASSERT_TRUE(settle());
}

TEST_F(SimulationPipeline, AnUnknownSpectrumIdWarnsAndLeavesNoSpectrum)
{
    ASSERT_NE(sim->excitationSpectrum(), nullptr);
    QSignalSpy announced(sim, &Tav::Simulation::inputSignalChanged);
    // The warning comes for each bad id, but the signal only when the spectrum changes: 7 turns a
    // spectrum into none, while -3 and 999 go from none to none. The log is made anew in each
    // round, so it counts the messages of that id alone.
    for (int id : {7, -3, 999}) {
        LogCapture log;
        manager->scenario()->setValue("excitation_spectrum", id);
        EXPECT_EQ(log.count(QtWarningMsg, QString("Unknown excitation spectrum %1").arg(id)), 1) << id;
        EXPECT_EQ(sim->excitationSpectrum(), nullptr) << id;
    }
    // Only the first left a spectrum; a reload checks again, forced.
    EXPECT_EQ(announced.count(), 1);
    manager->reloadAll();
    EXPECT_EQ(announced.count(), 2);
    // A known id brings a spectrum back, which is a change again and so the third signal.
    manager->scenario()->setValue("excitation_spectrum", 2);
    EXPECT_NE(sim->excitationSpectrum(), nullptr);
    EXPECT_EQ(announced.count(), 3);
}

TEST_F(SimulationPipeline, ABuildTakesTheSystemsThatPlay)
{
    Tav::LoudspeakerSystemObject *one = addOne("One", 0.0);
    Tav::LoudspeakerSystemObject *two = addOne("Two", 1.0);
    Tav::LoudspeakerSystemObject *three = addOne("Three", 2.0);
    ASSERT_TRUE(one && two && three);
    Tav::LoudspeakerSystemObject *frame = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
    ASSERT_NE(frame, nullptr);
    // With no component besides the base frame this array has nothing that radiates. It still goes
    // through the build, to show that one such system does not spoil the others.
    frame->setValue("calc.n_components_wo_baseframe", 0);

    // The build's progress runs over the sum of its speakers' ranges (a speaker without one counts 1); the
    // frame alone gives no speaker.
    int range = 0;
    // The frame is part of this sum too: it yields no speaker, but its step still counts towards
    // the build's progress.
    for (Tav::LoudspeakerSystemObject *system : {one, two, three, frame}) {
        const QFuture<Ost::AudioSystem::Speaker> speaker = Tav::buildSpeakerOfSystem(system);
        ASSERT_TRUE(OstTest::waitFinished(speaker));
        range += std::max(speaker.progressMaximum(), 1);
    }
    // Opened after the loop above, because building the frame's speaker there may log the same
    // warning, and exactly one is expected from the build itself.
    LogCapture log;
    const QFuture<Tav::Simulation::ExtendedSystem> all = sim->buildExtendedSystem({one, two, three, frame}, true);
    ASSERT_TRUE(OstTest::waitFinished(all));
    ASSERT_EQ(all.resultCount(), 1);
    EXPECT_EQ(all.progressMaximum(), range);
    EXPECT_EQ(all.progressValue(), range);
    const auto system = all.result();
    EXPECT_EQ(system.speakers.size(), 3);
    // Speakers are keyed by their system object, so the frame's absence can be checked directly.
    EXPECT_FALSE(system.speakers.contains(frame));
    EXPECT_EQ(log.count(QtWarningMsg, "No speaker component in system Array"), 1);

    // Muted systems take no part: the build routes at once.
    one->setValue("ls.is_mute", true);
    two->setValue("ls.is_mute", true);
    // No wait stands between the call and the check: with nobody left to build, the future is
    // already finished when it is returned.
    const QFuture<Tav::Simulation::ExtendedSystem> muted = sim->buildExtendedSystem({one, two}, true);
    EXPECT_TRUE(muted.isFinished());
    ASSERT_EQ(muted.resultCount(), 1);
    EXPECT_TRUE(muted.result().speakers.isEmpty());

    // A system deleted while its speaker is made empties the build.
    const QFuture<Tav::Simulation::ExtendedSystem> gone = sim->buildExtendedSystem({three}, false);
    // The id is kept because the object must not be touched once the deferred delete below has
    // run.
    const int threeId = three->id();
    // Rows that refer to the device are removed before the device itself. The reload then drops
    // the object, and sending the deferred deletes destroys it without waiting for the build to
    // end.
    exec("DELETE FROM routing WHERE out_device_id = ? OR in_device_id = ?;", {threeId, threeId});
    for (const char *table : {"line_array_component", "device_loudspeaker_system"})
        exec(QString("DELETE FROM %1 WHERE device_id = ?;").arg(table), {threeId});
    exec("DELETE FROM device WHERE id = ?;", {threeId});
    devices->reload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(OstTest::waitFinished(gone));
    // The build is not cancelled by the loss of its system. It finishes normally with one result
    // that holds no speakers.
    ASSERT_EQ(gone.resultCount(), 1);
    EXPECT_TRUE(gone.result().speakers.isEmpty());
}

TEST_F(SimulationPipeline, APointsModelCurveIsItsNormalisedPressure)
{
    Tav::LoudspeakerSystemObject *one = addOne("One", 0.0);
    Tav::AutoEqObject *eq = manager->autoEqsModel()->autoEqAt(0);
    ASSERT_TRUE(one && eq);
    // The system names its auto-EQ and the auto-EQ names its listener. Both links are needed
    // before the curves can be computed.
    one->setValue("ls.auto_eq_id", eq->id());
    eq->setValue("listener_object_id", addPoint(6.0, 1.0, 0.5));
    const Tav::Qem::AutoEqCurves curves = curvesOf(eq);
    ASSERT_EQ(curves.modelCurve.size(), 8193);
    ASSERT_EQ(curves.correctionCurve.size(), 8193);
    // The step is an angular frequency: 2π · 48000 / 16384 = 18.4078. The 8193 bins are 16384 / 2
    // + 1, which includes both ends.
    EXPECT_EQ(curves.grid.step, 18.407769454627694);

    // The levels of the same build at the point.
    const QFuture<Tav::Simulation::ExtendedSystem> built = sim->buildExtendedSystem({one}, false);
    ASSERT_TRUE(OstTest::waitFinished(built));
    ASSERT_EQ(built.resultCount(), 1);
    // Levels in dB from a separate build of the same system, at the same point and frequencies, so
    // that numpy can redo the normalisation independently.
    const std::vector<double> levels =
        built.result().system.splCurveDb(Tav::modelCurveFrequencies(curves.grid), Ost::Point{6.0, 1.0, 0.5});
    // 0.11512925 is ln(10) / 20, so the exponential is 10^(dB / 20) and 2e-5 the reference
    // pressure: 94 dB gives about 1.002. The pressures pass through single precision, whose
    // relative error is well below the tolerance of 1e-6, and are divided by the mean magnitude of
    // bins 256 to 511.
    const QVector<double> expected = pipelineNumpy(
        "p = (2e-5 * np.exp(x * 0.1151292546497023)).astype(np.float32).astype(float); "
        "print('\\n'.join(repr(v) for v in p / np.mean(np.abs(p[256:512]))))",
        levels);
    ASSERT_EQ(expected.size(), 8193);
    double mid = 0.0;
    for (int i = 0; i < 8193; ++i) {
        EXPECT_NEAR(curves.modelCurve[i], expected[i], 1e-6 * std::abs(expected[i])) << i;
        // The same 256 bins that set the scale, so their mean must come out as 1.
        if (i >= 256 && i < 512)
            mid += curves.modelCurve[i];
    }
    EXPECT_NEAR(mid / 256, 1.0, 1e-9);

    // The auto-EQ's own re-derivation from the model curve gives the same correction.
    const QVector<double> rederived = Tav::autoEqModelCurve(eq->parameters(), curves.modelCurve, curves.grid);
    ASSERT_EQ(rederived.size(), 8193);
    for (int i = 0; i < 8193; i += 97)
        EXPECT_NEAR(rederived[i], curves.correctionCurve[i], 1e-6 * std::abs(rederived[i])) << i;

    // A point listener's level is its broadband band.
    sim->setEnabled(true);
    ASSERT_TRUE(settle());
    const QFuture<QVector<QPointF>> level = sim->computeResponseAt(QVector3D(6.0f, 1.0f, 0.5f), 0);
    ASSERT_TRUE(OstTest::waitFinished(level));
    ASSERT_EQ(level.resultCount(), 1);
    ASSERT_EQ(level.result().size(), 1);
    // Resolution 0 gives a single point. Its x is the fixed 2000 and its y the level.
    EXPECT_EQ(level.result()[0].x(), 2000.0);
    EXPECT_TRUE(std::isfinite(level.result()[0].y()));
}

TEST_F(SimulationPipeline, ListenersThatCannotBeEvaluatedGiveSilentCurves)
{
    Tav::AutoEqObject *eq = manager->autoEqsModel()->autoEqAt(0);
    ASSERT_NE(eq, nullptr);
    const int group = manager->listenerObjectsModel()->addListenerObject(Tav::Qem::ListenerObjectType::Average);
    const int seat = addPoint(1.0, 0.0, 0.0);
    // Three cases: a freshly added group, an id well past the one just inserted, and a null value.
    // Each must end as a normal, finished computation with silent curves on the full grid, not as
    // a cancelled one.
    for (const QVariant &listener : {QVariant(group), QVariant(seat + 100), QVariant(QVariant::Int)}) {
        eq->setValue("listener_object_id", listener);
        const Tav::Qem::AutoEqCurves curves = curvesOf(eq);
        EXPECT_EQ(curves.modelCurve, QVector<double>(8193, kPipelineSilent)) << listener.toString().toStdString();
        EXPECT_EQ(curves.correctionCurve, QVector<double>(8193, kPipelineSilent));
        EXPECT_EQ(curves.grid.binCount, 8193u);
    }
}

TEST(ModelCurveReduction, FailedSamplesTakeNoWeight)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    const std::vector<double> flat(8193, 80.0);
    std::vector<double> tilted(8193);
    // Rises evenly from 70 dB in bin 0 to 80 dB in bin 8192, so that a wrong weight shows up in
    // the mean.
    for (std::size_t i = 0; i < tilted.size(); ++i)
        tilted[i] = 70.0 + 10.0 * double(i) / 8192.0;
    struct Case
    {
        const char *name;
        QVector<Tav::ModelCurveSampleResult> samples;
        std::vector<double> mean; // empty: silent
    };
    std::vector<double> half(8193);
    // The average is taken over dB levels, not pressures: bin 0 gives (80 + 70) / 2 = 75.
    for (std::size_t i = 0; i < half.size(); ++i)
        half[i] = (flat[i] + tilted[i]) / 2;
    // An empty level vector marks a failed sample. In the first case bin 0 sums to 0.25 · 80 +
    // 0.25 · 70 = 37.5, and dividing by the weight that succeeded, 0.5, gives 75, the same mean as
    // in the second case.
    const Case cases[] = {
        {"one of three failed", {{flat, 0.25}, {{}, 0.5}, {tilted, 0.25}}, half},
        {"all succeeded", {{flat, 0.5}, {tilted, 0.5}}, half},
        {"all failed", {{{}, 0.5}, {{}, 0.5}}, {}},
    };
    for (const Case &c : cases) {
        Tav::ModelCurveReduction state;
        // Failed samples count here too, since each of them is also handed to
        // accumulateModelCurves. The sum needs one slot per bin before the first call.
        state.remaining = c.samples.size();
        state.sum.assign(8193, 0.0);
        state.grid = grid;
        Tav::Qem::AutoEqCurves result;
        for (const auto &sample : c.samples)
            Tav::accumulateModelCurves(state, result, sample);
        // With every sample failed there is no weight to divide by, and the result must be the
        // silent curves.
        const Tav::Qem::AutoEqCurves expected =
            c.mean.empty() ? Tav::silentAutoEqCurves(grid) : Tav::autoEqCurvesFromLevels(c.mean, {}, grid);
        ASSERT_EQ(result.modelCurve.size(), 8193) << c.name;
        for (int i = 0; i < 8193; i += 64) {
            EXPECT_DOUBLE_EQ(result.modelCurve[i], expected.modelCurve[i]) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(result.correctionCurve[i], expected.correctionCurve[i]) << c.name << " " << i;
        }
    }
    // Nothing to reduce: silent curves.
    Ost::AudioSystem none;
    EXPECT_EQ(Tav::modelCurvesOfSamples(none, {}, {}, grid).modelCurve, QVector<double>(8193, kPipelineSilent));
}

TEST_F(SimulationPipeline, BandCurvesFollowTheirResolution)
{
    addOne("One", 0.0);
    sim->setEnabled(true);
    ASSERT_TRUE(settle());
    // A reference into the simulation's current system, which a restart empties, so nothing below
    // may trigger one.
    const Ost::AudioSystem &system = sim->currentSystem().system;
    const Ost::Point at{4.0, 0.0, 0.0};

    // Broadband: 241 axis points from 22.38721138568339 Hz.
    const QVector<QPointF> broadband = Tav::bandLevelCurve(system, at, 0);
    ASSERT_EQ(broadband.size(), 1);
    // Axis point n lies at 1000 · 10^(0.3 · n / 24) Hz. The first, n = -132, is 1000 · 10^(-1.65)
    // = 22.387 Hz, and the last, n = 108, is 22387 Hz. The edges are angular, hence the division
    // by 2π.
    const Ost::LogBandAxis axis(241, -132, 24);
    EXPECT_NEAR(axis.edges.front() / (2 * M_PI), 22.38721138568339, 1e-9);
    EXPECT_EQ(broadband[0], QPointF(2000.0, system.totalSplDb(axis, at)));

    // Third octaves from 25.1 Hz up to the first band reaching 20 kHz, each over its own nine points.
    const QVector<QPointF> thirds = Tav::bandLevelCurve(system, at, 3);
    ASSERT_GE(thirds.size(), 2);
    EXPECT_NEAR(thirds.front().x(), 25.11886431509581, 1e-9);
    // Band b runs from point 8b - 132 to 8b - 124, so neighbours share a border. Band 28 ends at
    // point 100, about 17783 Hz, and band 29 at point 108, about 22387 Hz, which makes 29 the
    // first to reach 20 kHz and the last in the curve.
    const int last = thirds.size() - 1;
    EXPECT_GE(Ost::LogBandAxis(9, 8 * last - 132, 24).edges.back() / (2 * M_PI), 20000.0);
    EXPECT_LT(Ost::LogBandAxis(9, 8 * (last - 1) - 132, 24).edges.back() / (2 * M_PI), 20000.0);
    // Exact equality is meant: the curve's value must come from the very same sum over this axis.
    // Band 5 spans points -92 to -84, centred near 79.4 Hz.
    EXPECT_EQ(thirds[5].y(), system.totalSplDb(Ost::LogBandAxis(9, 8 * 5 - 132, 24), at));

    // Resolutions outside the supported ones give an empty curve and not some nearest choice.
    for (int resolution : {-1, 7})
        EXPECT_TRUE(Tav::bandLevelCurve(system, at, resolution).isEmpty()) << resolution;
}

namespace {

// A piston that, like a measured filter asked outside its spectrum, throws beyond x = 10 m.
class PipelineFragilePiston : public Ost::PistonRadiator
{
public:
    using PistonRadiator::PistonRadiator;
    // Without this override a copy made through clone would be a plain piston, which does not
    // throw at any distance.
    std::unique_ptr<Ost::Radiator> clone() const override
    {
        return std::make_unique<PipelineFragilePiston>(*this);
    }
    Ost::CxDoubleVector localResponse(const std::vector<double> &frequencies, const Ost::Point &local) const override
    {
        // The limit applies to the speaker's own coordinates and is strict, so a point at exactly
        // 10 m still succeeds. Speakers left at the origin have it at x = 10 of the scene.
        if (local.x > 10.0)
            throw std::out_of_range("outside the measured spectrum");
        return PistonRadiator::localResponse(frequencies, local);
    }
};

} // namespace

// A stop asked while an area's curves are computed ends them at the next sample, with no curves. The request
// is process-wide and cannot be taken back, so they run in a process of its own.
TEST(ModelCurveReduction, AStopEndsTheCurvesAtTheNextSample)
{
    Ost::AudioSystem system;
    system.addSpeaker(Ost::AudioSystem::Speaker({std::make_shared<PipelineFragilePiston>(0.1)}));
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    // Both samples lie within the piston's range, so nothing but the stop can end the computation
    // early.
    const QVector<Tav::ModelCurveSample> samples = {{{2.0, 0.0, 0.0}, 0.5}, {{4.0, 1.0, 0.0}, 0.5}};
    // In this style googletest starts the test binary afresh for the child instead of only
    // forking, which matters because threads of a pool do not survive a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ost::requestStop(SIGTERM);
            try {
                // Ordinary exceptions from a sample are logged and skipped, as the next test
                // shows, whereas StopRequested has to get through to the caller.
                Tav::modelCurvesOfSamples(system, samples, {}, grid);
            } catch (const Ost::StopRequested &e) {
                // The message goes to stderr because that is the stream EXPECT_EXIT matches. _Exit
                // then ends the child at once with the expected code, 128 + 15 = 143 on Linux, and
                // a run that returns without the exception exits with 1 instead.
                std::fprintf(stderr, "%s\n", e.what());
                std::_Exit(e.exitCode());
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "Stopped during the auto-EQ curves");
}

TEST(ModelCurveReduction, AnAreasMeanSkipsTheSamplesThatThrow)
{
    Ost::AudioSystem system;
    system.addSpeaker(Ost::AudioSystem::Speaker({std::make_shared<PipelineFragilePiston>(0.1)}));
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    // The samples at x = 12 and x = 15 throw. The other two keep 0.25 each, and divided by the
    // remaining weight of 0.5 this is the plain mean computed below.
    const QVector<Tav::ModelCurveSample> samples = {
        {{2.0, 0.0, 0.0}, 0.25}, {{12.0, 0.0, 0.0}, 0.25}, {{4.0, 1.0, 0.0}, 0.25}, {{15.0, 0.0, 0.0}, 0.25}};
    LogCapture log;
    const Tav::Qem::AutoEqCurves curves = Tav::modelCurvesOfSamples(system, samples, {}, grid);
    int failed = 0;
    for (const QString &line : log.lines())
        failed += line.startsWith("threadedComputeModelCurveFromSamples failed: outside the measured spectrum");
    // Each failed sample leaves its own log line with the text of the exception.
    EXPECT_EQ(failed, 2);
    // The mean of the two that succeeded.
    const std::vector<double> frequencies = Tav::modelCurveFrequencies(grid);
    const std::vector<double> a = system.splCurveDb(frequencies, {2.0, 0.0, 0.0});
    const std::vector<double> b = system.splCurveDb(frequencies, {4.0, 1.0, 0.0});
    std::vector<double> mean(a.size());
    for (std::size_t i = 0; i < mean.size(); ++i)
        mean[i] = (a[i] + b[i]) / 2;
    const Tav::Qem::AutoEqCurves expected = Tav::autoEqCurvesFromLevels(mean, {}, grid);
    ASSERT_EQ(curves.modelCurve.size(), 8193);
    for (int i = 1; i < 8193; i += 64)
        EXPECT_NEAR(curves.modelCurve[i], expected.modelCurve[i], 1e-9 * std::abs(expected.modelCurve[i])) << i;
}

// Levels folded as the threads finish them are the ordered fold of every sample's levels, bit for bit, on one
// thread and on eight; failed samples among them take no weight.
TEST(ModelCurveReduction, AnAreasCurvesAreTheOrderedFoldOnAnyNumberOfThreads)
{
    Ost::AudioSystem system;
    Ost::AudioSystem::Speaker fragile({std::make_shared<PipelineFragilePiston>(0.1)});
    Ost::AudioSystem::Speaker steady({std::make_shared<Ost::PistonRadiator>(0.15)});
    // Set before addSpeaker. This piston does not throw, but a sample fails as a whole as soon as
    // the fragile one does.
    steady.setPosition(0.0, 2.0, 1.0);
    system.addSpeaker(fragile);
    system.addSpeaker(steady);
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    const std::vector<double> frequencies = Tav::modelCurveFrequencies(grid);
    QVector<Tav::ModelCurveSample> samples;
    // x runs from 1.0 to 12.75 in steps of 0.25 and reaches 10 at i = 36, so samples 37 to 47,
    // eleven of them, fail. Levels and weights differ between samples, and as floating-point
    // addition depends on order, a fold in another order could change the last bits.
    for (int i = 0; i < 48; ++i)
        samples.append({{1.0 + 0.25 * i, 0.5 * std::sin(i), 0.1 * (i % 5)}, 1.0 + 0.01 * i});

    LogCapture log;
    Tav::ModelCurveReduction state;
    state.remaining = samples.size();
    state.sum.assign(grid.binCount, 0.0);
    state.grid = grid;
    Tav::Qem::AutoEqCurves expected;
    // The reference is folded here on one thread, in sample order. Samples beyond 10 m get empty
    // levels without being evaluated, because splCurveDb would throw for them.
    for (const Tav::ModelCurveSample &sample : samples) {
        std::vector<double> levels;
        if (sample.first.x <= 10.0)
            levels = system.splCurveDb(frequencies, sample.first);
        Tav::accumulateModelCurves(state, expected, {levels, sample.second});
    }
    ASSERT_EQ(expected.modelCurve.size(), 8193);

    // The limit belongs to the pool shared by the whole process, so the old value is kept and put
    // back after the loop.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    for (int n : {1, 8}) {
        QThreadPool::globalInstance()->setMaxThreadCount(n);
        const Tav::Qem::AutoEqCurves curves = Tav::modelCurvesOfSamples(system, samples, {}, grid);
        ASSERT_EQ(curves.modelCurve.size(), 8193) << n;
        // Comparing bytes is stricter than comparing values, as it also tells 0.0 from -0.0. The
        // size is asserted first because memcmp reads 8193 doubles regardless.
        EXPECT_EQ(std::memcmp(curves.modelCurve.data(), expected.modelCurve.data(), 8193 * sizeof(double)), 0) << n;
        EXPECT_EQ(std::memcmp(curves.correctionCurve.data(), expected.correctionCurve.data(), 8193 * sizeof(double)),
                  0)
            << n;
    }
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
}

namespace {

// Inputs Aes1, Analog1, Analog2; output 1 takes AnalogSum and plays on hardware output 2.
void pipelineShapeBase(Ost::DPreset &base, int)
{
    // Builds the address of one setting: the n-th channel of a kind under the device, then the
    // tag.
    const auto item = [](const char *channel, int n, const char *tag) {
        return Ost::TIAddr{"device", Ost::TIAddr::Part(channel), n, tag};
    };
    // The channels have to exist before their items can be addressed below. Indices start at 0, so
    // the four outputs are 0 to 3.
    base.setChildCount(Ost::TIAddr{"device"}, "input", 3);
    base.setChildCount(Ost::TIAddr{"device"}, "output", 4);
    base.setChildCount(Ost::TIAddr{"device"}, "hardwareoutput", 6);
    const int inputTypes[] = {7, 3, 4};
    for (int i = 0; i < 3; ++i)
        base.item(item("input", i, "inputtype"))->setValue(inputTypes[i]);
    base.item(item("output", 1, "inputtype"))->setValue(5);
    base.item(item("output", 2, "inputtype"))->setValue(7);
    // Hardware output 2 plays output 1 and hardware output 3 plays output 2. The other four get
    // -1, which names no output.
    for (int h = 0; h < 6; ++h)
        base.item(item("hardwareoutput", h, "output-map"))->setValue(h == 2 ? 1 : h == 3 ? 2 : -1);
}

// One amplifier of an installed definition in the scenario, its stored preset in the base's shape.
class SimulationAmplifier : public OstTest::AmplifierScenarioTest
{
protected:
    // The values 3, 154 and 5 return as vendor_id, device_type_id and model_id of the dsp row that
    // the test inserts, and must stay equal to them.
    void writeDefinitions() override { installDefinition(3, 154, 5, 6500, {"Base A"}, pipelineShapeBase); }
    void SetUp() override
    {
        AmplifierScenarioTest::SetUp();
        if (HasFatalFailure())
            return;
        // The same preparation as in SimulationPipeline: the library is made playable, the old
        // manager and its objects are destroyed, and the scenario is reopened. Here the DSP
        // library is passed along, so that amplifiers find their definition.
        OstTest::SpeakerLibraryTables::components(*speakers)[partA].inputs = {{0}};
        addSystem("acme.line.one", 2, "One").m_componentIds = QStringList{partA};
        db = QSqlDatabase();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), dspLibrary.get(), libraryModel.get(),
                                               Tav::Simulation::maker());
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        db = manager->database();
        file = manager->databaseFilePath();
        devices = manager->devicesModel();
        sim = qobject_cast<Tav::Simulation *>(manager->simulation());
        ASSERT_NE(sim, nullptr);
    }
    // Call this after a reload, since it changes the presets of the amplifier objects that exist
    // at that moment. The preset is first adapted to its base and then has its default values
    // restored from it.
    void adaptPresets()
    {
        for (Tav::AmplifierObject *a : devices->amplifierObjects()) {
            ASSERT_TRUE(a->dspPreset() && a->basePreset());
            Tav::Rux::adaptUserPreset(*a->dspPreset(), *a->basePreset());
            Tav::Rux::restoreDefaultValues(*a->dspPreset(), *a->basePreset());
        }
    }

    Tav::Simulation *sim = nullptr;
};

} // namespace

TEST_F(SimulationAmplifier, SystemsRefusedByTheBuildAreTheConflictingOnes)
{
    QSqlQuery query(db);
    const int second = Tav::AutoEqsModel::insertAutoEq(query, "Second", QVariant(), Qt::red);
    // The auto-EQ with the lowest id is the one that the scenario had before the second was
    // inserted.
    const int main = rows("SELECT min(id) FROM auto_eq;").toInt();
    const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, user_preset) "
                         "VALUES (154, 3, 5, 1, ?);",
                         {OstTest::builtInRepository().defaultPresetXml(6501)});
    const int amp = exec("INSERT INTO device(category, name, dsp_id) VALUES (0, 'amp', ?);", {dsp});
    // Three of the amplifier's inputs are fed from the same source port, so that signal reaches
    // the amplifier the systems hang on.
    for (const char *port : {"hwi.3", "hwi.4", "hwi.7"})
        exec("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
             "VALUES (1, 'vm.direct', ?, ?, 0);",
             {amp, port});
    QList<int> systems;
    // One system for each auto-EQ, both on the same amplifier output. Their rows differ only in
    // the auto-EQ, and this is what brings the two into conflict.
    for (int eq : {main, second}) {
        const int id = devices->addSpeakerSystem("acme.line.one", QString("S%1").arg(eq));
        ASSERT_GT(id, 0);
        exec("UPDATE device_loudspeaker_system SET auto_eq_id = ? WHERE device_id = ?;", {eq, id});
        // Adding a system has already made its routing row, so the row is redirected to the
        // amplifier and no new one is inserted. The port is the hardware output that the base
        // preset connects.
        exec("UPDATE routing SET out_device_id = ?, out_port_id = 'hwo.2' WHERE in_device_id = ?;", {amp, id});
        systems << id;
    }
    // All of this was written past the models. The reload comes first, then the presets are
    // adapted, and the system pointers are fetched last so that they belong to the reloaded
    // objects.
    manager->reloadAll();
    adaptPresets();
    Tav::LoudspeakerSystemObject *first = systemOf(systems[0]);
    Tav::LoudspeakerSystemObject *other = systemOf(systems[1]);
    ASSERT_TRUE(first && other);
    // The conflict is already in the database, but the list comes from a build and none has run
    // yet.
    EXPECT_FALSE(sim->isConflictingSpeaker(other));
    QSignalSpy changed(sim, &Tav::AbstractSimulation::audioSystemChanged);
    // Opening the gate starts the chain by itself, without a restart. The spy is in place
    // beforehand so that the signal cannot be missed.
    sim->setEnabled(true);
    const QFuture<Tav::Simulation::ExtendedSystem> future = sim->systemWatcher().future();
    ASSERT_TRUE(OstTest::waitFinished(future));
    QCoreApplication::processEvents();
    // A refused build is announced like a successful one. The first system is not listed as
    // conflicting, yet the audio system as a whole stays without speakers.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(sim->isConflictingSpeaker(first));
    EXPECT_TRUE(sim->isConflictingSpeaker(other));
    EXPECT_TRUE(sim->currentSystem().system.speakers.empty());
    // A restart empties the system and with it the list.
    sim->restart();
    // Checked without any wait, since the list is cleared during the restart call and not by the
    // build that follows.
    EXPECT_FALSE(sim->isConflictingSpeaker(other));
}
