// The splay search of a flown array of a frame and eight piston boxes (three allowed angles per joint, the
// most choices an option holds with the theta) over two listener areas, thetas -4 to 2 in steps of 0.2 around
// the aim, geometric prefilter on (at most 10,000 options pass) and the octave prefilter. Goals: the whole
// run at most 2 s on eight cores; the main rating on 8 threads at least 0.8 x 8 times as fast as on one. Its
// phases are measured alone: enumeration, geometric prefilter, coarse rating, main rating (re-placed
// radiators on 1 and 8 threads, and a new speaker for every option as the obvious alternative).

#include "core/dsp/spkfile.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/presets/dcruniversal.h"
#include "logic/scenario/listeners/listenerarearect.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/simulation/autosplayalgorithm.h"
#include "logic/speakerlib/riggeometry.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <benchmark/benchmark.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <sstream>

namespace {

// Returns a small response file held in memory: 65 bins at a sample rate of 48000. The step is pi
// * 48000 / 64, which is 2 pi * 375, so bin 64 lies at 375 * 64 = 24000 Hz, half the sample rate.
QByteArray splayBenchSpk()
{
    const Ost::FrequencyGrid grid{48000.0, 65, 3.141592653589793 * 48000.0 / 64.0, 0.0};
    // Shared with the writer. The inner block ends the writer's life before the text is read, so
    // nothing it still has to write is missed.
    auto out = std::make_shared<std::ostringstream>();
    {
        Ost::SpkWriter writer(out, grid, 1);
        Ost::CxFloatVector data(65);
        // The real part stays 1 while the imaginary part climbs from 0 to 1, for example 0.5 at
        // bin 32, so the response varies with frequency in level and phase.
        for (int k = 0; k < 65; ++k)
            data[std::size_t(k)] = {1.0f, float(k) / 64.0f};
        writer.writeData(data);
    }
    const std::string text = out->str();
    // The length is passed explicitly because the data is binary: without it the copy would stop
    // at the first zero byte.
    return QByteArray(text.data(), int(text.size()));
}

// The fields that the box and the frame have in common. `angles` lists the choices at the joint
// from this part to a box, so it decides how many splay options the array has.
QJsonObject splayBenchPart(const QString &id, const QJsonArray &angles)
{
    return {{"component_id", id},
            {"name", id},
            {"weight", 35.0},
            {"cabinet", "cab.json"},
            {"next_pivot", QJsonArray{0.0, 0.0, -0.35}},
            {"gravity_centre", QJsonArray{0.2, 0.0, -0.17}},
            {"ground_position", QJsonArray{0.1, 0.0, -0.35}},
            {"connections", QJsonArray{QJsonObject{{"to", "~.box"}, {"allowed_angles", angles}}}}};
}

// Builds a speaker package on disk, loads it, and sets up one flown array with two listener areas.
// It also offers the search's phases one by one, so that a benchmark can time one of them on the
// real output of those before it.
struct SplayBenchScene
{
    SplayBenchScene()
    {
        static int argc = 1;
        static char name[] = "ost_simulation_bench";
        static char *argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Reuses the application if another benchmark of the executable has made it already.
        if (!qApp)
            new QGuiApplication(argc, argv);
        // The search's progress lines are not what is measured.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        // `dir` is a member and so exists before this body runs. The variable must be set before
        // the repository, the library and the scenario are created.
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        // Opening the zip for writing does not create missing folders, so this has to come first.
        QDir().mkpath(dir.filePath("data/speaker_library"));
        // Written before the library model is created on the same data folder, so that the model
        // finds the package there.
        writePackage(dir.filePath("data/speaker_library/rig.wbx"));
        repository = std::make_unique<Tav::DCRUniversal>(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
        libraryModel = std::make_unique<Tav::SpeakerLibraryModel>(dir.filePath("data"), repository.get());
        // No DSP library is passed, as the scene has no amplifiers.
        manager = Tav::ScenarioDbManager::open(repository.get(), nullptr, libraryModel.get());
        Tav::DevicesModel *devices = manager->devicesModel();
        // The id joins the package's wbx_id "acme.line" with the system's "~.arr", where the tilde
        // stands for the package. If the array cannot be made, the cast gives null.
        system = qobject_cast<Tav::LoudspeakerSystemObject *>(
            devices->objectAt(devices->rowOfId(devices->addSpeakerSystem("acme.line.arr", "Arr"))));
        if (!system)
            return;
        // Eight boxes without the frame, so the system counts nine components; BM_AutoSplayRun
        // checks for that number.
        system->setValue("calc.n_components_wo_baseframe", 8);
        system->setValue("ls.pos_z", 8.0);
        // The second area starts farther out and higher than the first, so one setting of the
        // array has to serve two distances and two heights.
        areas = {area(5.0, 20.0, 0.0, 1.5), area(28.0, 12.0, 4.0, 2.0)};
        parameters.prefilterGeom = true;
        parameters.thetaMode = 1;
        // Every option below the threshold: the prefilter lets its most through, the worst case.
        parameters.geomThreshold = 1e12;
    }

    void writePackage(const QString &path)
    {
        // Three angles from box to box. Eight boxes have seven such joints, which allows 3^7 =
        // 2187 angle sets for each theta.
        QJsonObject box = splayBenchPart("~.box", QJsonArray{0.0, 2.0, 4.0});
        box["reference_point"] = QJsonArray{0.1, 0.0, -0.17};
        box["filter_settings"] = QJsonArray{"main"};
        box["is_sub"] = false;
        box["type"] = "single_radiator";
        // The name in freq_resp_spk has to be that of the zip entry written below, just as
        // "cabinet" in the shared fields has to be cab.json.
        box["element"] = QJsonObject{{"type", "piston"},
                                     {"max_power_aes", 100.0},
                                     {"impedance", 8.0},
                                     {"filter", QJsonArray{"bypass"}},
                                     {"freq_resp_spk", "resp.spk"},
                                     {"radius", 0.1}};
        // A single angle at the frame, so this joint adds no choices of its own; the tilt of the
        // array comes from the theta.
        QJsonObject frame = splayBenchPart("~.fly", QJsonArray{0.0});
        frame["frame_category"] = 0;
        frame["pin_points"] = QJsonArray{QJsonArray{0.0, 0.0, 0.1}, QJsonArray{0.4, 0.0, 0.1}};
        const QJsonObject arr{{"speaker_system_id", "~.arr"},
                              {"name", "Arr"},
                              {"manufacturer", "Acme"},
                              {"system_category", 0},
                              {"component_ids", QJsonArray{"~.box"}},
                              {"frame_ids", QJsonArray{"~.fly"}}};
        // Ties the parts together: the system refers to the box and the frame by id, and wbx_id
        // supplies the prefix that replaces the tilde.
        const QJsonObject definition{{"speaker_components", QJsonArray{box}},
                                     {"frames", QJsonArray{frame}},
                                     {"speaker_systems", QJsonArray{arr}},
                                     {"wbx_id", "acme.line"},
                                     {"version", 2},
                                     {"vendor_id", 3},
                                     {"filters", QJsonArray()},
                                     {"measurements", QJsonArray()}};
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            std::abort();
        // The definition is encrypted with the preset key, while the cabinet drawing and the
        // response are stored as they are.
        const QList<QPair<QString, QByteArray>> entries{
            {"speaker_library", Ost::encryptPreset(QJsonDocument(definition).toJson(), Ost::presetKeyText())},
            {"cab.json", R"({"format_version": 1, "edges": [[[0, 0, 0], [1, 1, 1]]]})"},
            {"resp.spk", splayBenchSpk()}};
        // A zip takes one open entry at a time, so each file is closed before the next one is
        // opened. A short write aborts, since a damaged package would just show up later as a
        // missing array.
        for (const auto &entry : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)) ||
                file.write(entry.second) != entry.second.size())
                std::abort();
            file.close();
        }
        // Closing writes the zip's central directory; until then the archive cannot be read.
        zip.close();
    }

    // Adds a rectangle and finds its object by way of id and row. The width is fixed at 10; the
    // caller chooses position, depth and rise. The scenario keeps ownership of the returned
    // object.
    Tav::ListenerObject *area(double x, double depth, double z, double rise)
    {
        Tav::ListenerObjectsModel *listeners = manager->listenerObjectsModel();
        const int id = listeners->addListenerObject(Tav::Qem::ListenerObjectType::RectangleArea);
        Tav::ListenerObject *a = listeners->listenerAt(listeners->rowOfId(id));
        a->setValue("pos_x", x);
        a->setValue("pos_z", z);
        a->setValue("rect.pos_x", depth);
        a->setValue("rect.pos_y", 10.0);
        a->setValue("rect.pos_z", rise);
        return a;
    }

    // The search up to the phase asked for, as the algorithm runs it.
    struct Phases
    {
        // Travels with the options, because they are rated against the assembly and the thetas set
        // in this context.
        Tav::SystemCalcContext context;
        std::vector<double> reference;
        QVector<Tav::AreaLineCutSegment> cuts;
        // Each list is a subset of the one before: all options, those the geometry lets through,
        // and those the coarse rating keeps.
        QVector<SplayingOption> all, geometric, coarse;
        Tav::SplayAngleTable table;
    };
    // Runs the chain outside the timing: cuts through the areas, aimed rigging as reference,
    // enumeration, geometric prefilter, coarse rating. Each step uses results of earlier ones, so
    // the order is fixed.
    Phases phases()
    {
        Phases p;
        p.cuts = AutoSplayAlgorithm::sampleCuts(system, areas, parameters.targetKind);
        p.reference = AutoSplayAlgorithm::aimedRigging(system, areas, true).partAngles();
        // The assembly is configured first, then the thetas are set, and just then are the options
        // enumerated, as they depend on both.
        system->configureAssembly(p.context);
        p.context.setThetas(AutoSplayAlgorithm::thetasAroundAim(system, areas, parameters));
        p.all = p.context.splayOptions();
        p.table = p.context.jointAngleChoices();
        // A copy, because the prefilter shrinks the list it is given and `all` should stay
        // complete.
        p.geometric = p.all;
        AutoSplayAlgorithm::geometricPrefilter(p.geometric, p.table, system, areas, parameters);
        AutoSplayAlgorithm::RatingSettings settings;
        settings.loudnessWeight = parameters.loudnessWeight;
        // The axis and the spacing must stay the same as in BM_AutoSplayCoarse; otherwise that
        // benchmark times another rating than the one that picks the survivors here.
        AutoSplayAlgorithm::OptionRater rater(p.cuts, settings, Ost::LogBandAxis(8, -3, 1),
                                              Tav::SampleSpacing{0.15, 15.0});
        const AutoSplayAlgorithm::BestOption best =
            AutoSplayAlgorithm::evaluateOptions(rater, p.geometric, p.context, p.reference);
        // Lower scores are better. With a best score of 10 and a tolerance of 2, an option at 12
        // stays and one at 12.1 is dropped. Because the comparison is negated, a score that is not
        // a number stays as well.
        for (const SplayingOption &o : qAsConst(p.geometric))
            if (!(best.ratings.at(o).score > best.rating.score + parameters.prefilterTolerance))
                p.coarse.append(o);
        return p;
    }

    // The order of the members matters: the library model is given the repository, and the manager
    // is given both, so each is declared after what it points to.
    QTemporaryDir dir;
    std::unique_ptr<Tav::DCRUniversal> repository;
    std::unique_ptr<Tav::SpeakerLibraryModel> libraryModel;
    std::shared_ptr<Tav::ScenarioDbManager> manager;
    // Belongs to the scenario; null when the array did not load.
    Tav::LoudspeakerSystemObject *system = nullptr;
    AutoSplayAlgorithm::Areas areas;
    AutoSplayAlgorithm::Parameters parameters;
};

// The scene is allocated once and kept until the process ends, so it is not torn down among other
// static objects at exit.
SplayBenchScene &splayScene()
{
    static SplayBenchScene &scene = *new SplayBenchScene;
    return scene;
}

// Sets the size of the global pool for the whole process. It stays in force after the benchmark
// ends, until the next call changes it.
void splayBenchThreads(benchmark::State &state, int threads)
{
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    state.counters["threads"] = threads;
}

void BM_AutoSplayRun(benchmark::State &state)
{
    SplayBenchScene &scene = splayScene();
    // Nine is eight boxes plus the frame. Without this check a package that failed to load would
    // give a very short and meaningless time.
    if (!scene.system || scene.system->componentCount() != 9) {
        state.SkipWithError("the array did not load");
        return;
    }
    splayBenchThreads(state, int(state.range(0)));
    AutoSplayAlgorithm algorithm(scene.manager.get());
    algorithm.setParameters(scene.parameters);
    Tav::Qem::AutoSplayOptimInfo info;
    // Taking the result waits for the search, so an iteration covers the whole run. The info kept
    // is that of the last iteration.
    for (auto _ : state)
        info = algorithm.run(scene.system, scene.areas, 1).result().second;
    state.counters["options"] = info.options;
    state.counters["rated"] = info.optionsPrefiltered;
    state.counters["prefilter_ms"] = info.duration_prefilter_ms;
    // The total less the prefilter's share: 900 ms in all with 300 ms of prefilter shows 600.
    state.counters["main_ms"] = info.duration_ms - info.duration_prefilter_ms;
}
// Two fixed iterations spare the long run the usual search for a count. Real time is needed
// because the work is done on pool threads, which the main thread's CPU time would not show.
BENCHMARK(BM_AutoSplayRun)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Configures the context once and times splayOptions alone; the count it returns is also reported.
void BM_AutoSplayEnumeration(benchmark::State &state)
{
    SplayBenchScene &scene = splayScene();
    Tav::SystemCalcContext context;
    scene.system->configureAssembly(context);
    context.setThetas(AutoSplayAlgorithm::thetasAroundAim(scene.system, scene.areas, scene.parameters));
    int n = 0;
    for (auto _ : state)
        n = context.splayOptions().size();
    state.counters["options"] = n;
}
BENCHMARK(BM_AutoSplayEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoSplayGeometric(benchmark::State &state)
{
    SplayBenchScene &scene = splayScene();
    Tav::SystemCalcContext context;
    scene.system->configureAssembly(context);
    context.setThetas(AutoSplayAlgorithm::thetasAroundAim(scene.system, scene.areas, scene.parameters));
    const QVector<SplayingOption> all = context.splayOptions();
    Tav::SplayAngleTable table = context.jointAngleChoices();
    int n = 0;
    for (auto _ : state) {
        // The prefilter cuts the list down in place, so each pass has to start from the full one.
        // The list is implicitly shared, so the actual copy is made at the first change, inside
        // the timed call.
        QVector<SplayingOption> options = all;
        AutoSplayAlgorithm::geometricPrefilter(options, table, scene.system, scene.areas, scene.parameters);
        n = options.size();
    }
    state.counters["passed"] = n;
}
BENCHMARK(BM_AutoSplayGeometric)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): threads.
void BM_AutoSplayCoarse(benchmark::State &state)
{
    SplayBenchScene &scene = splayScene();
    // Set-up runs before the thread count is set, so its own rating uses the pool as it was left;
    // none of it is timed.
    SplayBenchScene::Phases p = scene.phases();
    splayBenchThreads(state, int(state.range(0)));
    AutoSplayAlgorithm::RatingSettings settings;
    settings.loudnessWeight = scene.parameters.loudnessWeight;
    for (auto _ : state) {
        // A new rater in each pass, so nothing it may hold from the pass before shortens the next,
        // and its construction counts.
        AutoSplayAlgorithm::OptionRater rater(p.cuts, settings, Ost::LogBandAxis(8, -3, 1),
                                              Tav::SampleSpacing{0.15, 15.0});
        benchmark::DoNotOptimize(
            AutoSplayAlgorithm::evaluateOptions(rater, p.geometric, p.context, p.reference).rating.score);
    }
    state.counters["options"] = p.geometric.size();
}
BENCHMARK(BM_AutoSplayCoarse)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The main rating of the run's survivors of the coarse rating, and, as a load that shows how it scales, of
// 256 of the geometric survivors. range(0): threads; range(1): 1 builds a new speaker for every option;
// range(2): 1 rates the 256.
void BM_AutoSplayMain(benchmark::State &state)
{
    // Rates both loads with the same rater settings; just the list of options, the threads and the
    // way speakers are obtained change with the arguments.
    SplayBenchScene &scene = splayScene();
    SplayBenchScene::Phases p = scene.phases();
    splayBenchThreads(state, int(state.range(0)));
    // mid returns fewer than 256 options if the geometric prefilter left fewer; the options
    // counter shows the actual number.
    const QVector<SplayingOption> options = state.range(2) ? p.geometric.mid(0, 256) : p.coarse;
    for (auto _ : state) {
        // Takes its settings from the same parameters as the whole run, so the times here compare
        // with that run's main_ms.
        AutoSplayAlgorithm::OptionRater rater = AutoSplayAlgorithm::mainRater(p.cuts, scene.parameters);
        benchmark::DoNotOptimize(
            AutoSplayAlgorithm::evaluateOptions(rater, options, p.context, p.reference, state.range(1) != 0)
                .rating.score);
    }
    state.counters["options"] = options.size();
}
// The rows are meant to be read in pairs: 8 threads against 1 on the survivors, then on the 256
// options, where the goal asks for a factor of 0.8 * 8 = 6.4 (640 ms on one thread, at most 100 ms
// on eight). The last row is compared with {8, 0, 1} and shows what new speakers cost.
BENCHMARK(BM_AutoSplayMain)
    ->Args({8, 0, 0})
    ->Args({1, 0, 0})
    ->Args({8, 0, 1})
    ->Args({1, 0, 1})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace
