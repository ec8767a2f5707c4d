// Routing and headroom of a scenario of twelve two-channel loudspeaker systems fed by six amplifiers (two
// subsystems, analog and digital paths), with the amplifier models made from their presets. Goals: at most
// 10 ms for the GUI-thread part (settings, claims, rows to connections) and at most 50 ms for the headroom
// task (one path walk per speaker channel on the 8193-bin grid).

#include "core/dsp/excitationspectrum.h"
#include "core/dsp/pistonradiator.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/userpresets.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/simulation/audiosystemroutingbuilder.h"
#include "logic/simulation/dspmodels.h"
#include "logic/simulation/simulation.h"
#include "logic/speakerlib/dsplibrary.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QDir>
#include <QFutureInterface>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using RoutingBuilder = Tav::AudioSystemRoutingBuilder;

// No object of this type is made. A derived class may name protected members of its base, and a
// member pointer formed that way still has the base's type, so it can be applied to an ordinary
// SpeakerLibrary.
struct RoutingBenchTables : Tav::SpeakerLibrary
{
    // Returns the library's own map, so what set-up writes here is what the library finds later.
    static QMap<QString, Tav::SpeakerComponentDescription> &components(Tav::SpeakerLibrary &library)
    {
        return library.*(&RoutingBenchTables::m_components);
    }
    static QMap<QString, Tav::SpeakerSystemDescription> &systems(Tav::SpeakerLibrary &library)
    {
        return library.*(&RoutingBenchTables::m_systems);
    }
};

// A plain function rather than an assert: several callers pass the work itself as the condition,
// such as mkpath or exec, and it must run in release builds too.
void routingBenchCheck(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "routing bench set-up failed: %s\n", what);
        std::abort();
    }
}

// An installed definition of amplifier type 154 whose preset has the inputs Aes1, Analog1, Analog2, output 1
// on AnalogSum at hardware output 2 and output 2 on Aes1 at hardware output 3.
void routingBenchDefinition(const Tav::DCRUniversal &repository, const QString &target)
{
    // The project closes when the function returns, so the caller can create the DSP library on a
    // finished export.
    auto working = Tav::DbManager::openWorkingProject(&repository, nullptr);
    routingBenchCheck(working && working->projectSettings()->setValues({{"device_type_id", 154},
                                                                        {"vendor_id", 3},
                                                                        {"model_id", 5},
                                                                        {"model_name", "Amp"},
                                                                        {"revision", 1}}),
                      "project settings");
    // Declared after the project and therefore destroyed before it, so the query does not outlive
    // its database.
    QSqlQuery clear(working->database());
    routingBenchCheck(clear.exec("DELETE FROM presets;"), "presets");
    working->refreshModels();
    std::unique_ptr<Ost::DPreset> base(repository.createPreset(6500));
    const Ost::TIAddr device{"device"};
    // The counts come first because the items below are dereferenced by index. Of the four
    // outputs, 0 and 3 keep their default input type and get no hardware output.
    base->setChildCount(device, "input", 3);
    base->setChildCount(device, "output", 4);
    base->setChildCount(device, "hardwareoutput", 6);
    // The numbers return as port names in the scenario: hwi.7, hwi.3 and hwi.4 are the inputs with
    // types 7, 3 and 4.
    const int inputTypes[] = {7, 3, 4};
    for (int i = 0; i < 3; ++i)
        base->item(Ost::TIAddr{"device", Ost::TIAddr::Part("input"), i, "inputtype"})
            ->setValue(inputTypes[i]);
    // Output 1 takes the analog sum and output 2 the digital input, which gives every amplifier
    // one analog and one digital path.
    base->item(Ost::TIAddr{"device", Ost::TIAddr::Part("output"), 1, "inputtype"})->setValue(5);
    base->item(Ost::TIAddr{"device", Ost::TIAddr::Part("output"), 2, "inputtype"})->setValue(7);
    // Gives -1, -1, 1, 2, -1, -1 for h = 0 to 5, where -1 is no output's index. The loudspeaker
    // systems therefore have to be connected to hwo.2 and hwo.3.
    for (int h = 0; h < 6; ++h)
        base->item(Ost::TIAddr{"device", Ost::TIAddr::Part("hardwareoutput"), h, "output-map"})
            ->setValue(h == 2   ? 1
                       : h == 3 ? 2
                                : -1);
    Tav::PresetListSqlModel *presets = working->presetListModel();
    routingBenchCheck(presets->appendEmptyRow() && presets->insertPreset("Base", *base), "preset");
    routingBenchCheck(QDir().mkpath(QFileInfo(target).path()), "folder");
    // The export reports success as 0.
    routingBenchCheck(working->exportDdd(target, false, true) == 0, "export");
}

// What the benchmarks share: ready speakers and DSP models keyed by device objects, the matrix
// model and the excitation. The keys are raw pointers into the scenario, so they hold only as long
// as the scenario is open and its objects are not replaced by new ones.
struct RoutingBenchScenario
{
    RoutingBuilder::SpeakerHash speakers;
    RoutingBuilder::DspHash dsps;
    Tav::VirtualMatrixDsp matrix;
    std::shared_ptr<const Ost::ExcitationSpectrum> excitation;
    // Not owned here; the shared pointer allocated during set-up keeps the scenario open.
    Tav::ScenarioDbManager *db = nullptr;
};

// One application and one scenario for every benchmark of the target, never destroyed.
RoutingBenchScenario &routingBenchScenario()
{
    // Set near the end of set-up, once the scenario is loaded. Checks that fail on the way abort
    // the process, so callers do not get a half-built scenario.
    static RoutingBenchScenario *made = nullptr;
    if (made)
        return *made;
    // Static because the application object goes on referring to them.
    static int argc = 1;
    static char name[] = "ost_simulation_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The first benchmark to run in this executable makes the application; the others have to
    // reuse it.
    if (!qApp)
        new QGuiApplication(argc, argv);
    auto *dir = new QTemporaryDir;
    routingBenchCheck(dir->isValid(), "temporary folder");
    // Points the per-user data folder on Linux to the temporary one, before the repository, the
    // libraries and the scenario are created, so that they do not pick up the user's own data.
    qputenv("XDG_DATA_HOME", dir->path().toLocal8Bit());
    const QString data = dir->filePath("data");
    routingBenchCheck(QDir().mkpath(data + "/speaker_library") && QDir().mkpath(dir->filePath("prog")),
                      "folders");
    const auto *repository = new Tav::DCRUniversal(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    // Must come before the DSP library is created on the same data folder. The folder name matches
    // the dsp rows below: vendor 3, type 154 (0x9a), model 5.
    routingBenchDefinition(*repository, data + "/amp_library/0x03_009a_0005");
    auto *dspLibrary = new Tav::DspLibrary(repository, QDir(dir->filePath("prog")), QDir(data));
    auto *libraryModel = new Tav::SpeakerLibraryModel(data, repository);
    Tav::ProperSpeakerLibrary *library = libraryModel->speakerLibrary();
    // The cabinet and the system are entered in the library's tables directly, so no speaker
    // package has to be written to disk.
    Tav::SpeakerComponentDescription cabinet;
    cabinet.library = library;
    cabinet.mechanics.partId = "bench.line.a";
    cabinet.mechanics.name = "A";
    // Two input entries on a cabinet with a single radiator index, 0. Set-up later insists that
    // each system object has two input ports.
    cabinet.inputs = {{0}, {0}};
    cabinet.radiatorCount = 1;
    // The key must equal the part id, because the system below names its cabinet by that id.
    RoutingBenchTables::components(*library)[cabinet.mechanics.partId] = cabinet;
    Tav::SpeakerSystemDescription system;
    system.id = "bench.line.one";
    system.name = "One";
    system.systemCategory = 2;
    system.packageId = "bench.line";
    system.library = library;
    system.nDefaultComponents = 1;
    system.m_componentIds = QStringList{cabinet.mechanics.partId};
    // Must be in the table before addSpeakerSystem is called with this id in the amplifier loop.
    RoutingBenchTables::systems(*library)[system.id] = system;

    const auto manager = new std::shared_ptr<Tav::ScenarioDbManager>(
        Tav::ScenarioDbManager::open(repository, dspLibrary, libraryModel));
    Tav::ScenarioDbManager *db = manager->get();
    routingBenchCheck(db->openState() == Tav::ScenarioDbManager::Open, "scenario");
    QSqlQuery query(db->database());
    // Inserted before the loop, which needs its id to move half of the systems into the second
    // subsystem.
    const int secondEq = Tav::AutoEqsModel::insertAutoEq(query, "Second", QVariant(), Qt::red);
    const QByteArray userPreset = repository->defaultPresetXml(6501);
    // Collects the ids in the order of creation; its size also numbers the names, from sys0 to
    // sys11.
    QList<int> systems;
    // Each pass makes one amplifier, its three input connections and two systems, so six passes
    // give the twelve systems.
    for (int a = 0; a < 6; ++a) {
        // Prepared in each pass, because the exec calls with text further down replace the
        // statement held by the query.
        routingBenchCheck(query.prepare("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, "
                                        "user_preset) VALUES (154, 3, 5, 1, ?);"),
                          "dsp row");
        query.addBindValue(userPreset);
        routingBenchCheck(query.exec(), "dsp row");
        // Read at once, since the next insert through this query overwrites the last id.
        const int dspId = query.lastInsertId().toInt();
        routingBenchCheck(
            query.exec(QString("INSERT INTO device(category, name, dsp_id) VALUES (0, 'amp%1', %2);")
                           .arg(a)
                           .arg(dspId)),
            "amplifier");
        const int ampId = query.lastInsertId().toInt();
        // Feeds the three typed inputs of the amplifier from the same port, vm.direct of device 1,
        // so the analog and the digital path both start at the matrix.
        for (const char *port : {"hwi.3", "hwi.4", "hwi.7"})
            routingBenchCheck(
                query.exec(QString("INSERT INTO routing(out_device_id, out_port_id, in_device_id, "
                                   "in_port_id, connection_type) VALUES (1, 'vm.direct', %1, '%2', 0);")
                               .arg(ampId)
                               .arg(port)),
                "matrix row");
        // The two hardware outputs that the definition maps; each gets one system of its own.
        for (const char *ampPort : {"hwo.2", "hwo.3"}) {
            const int id =
                db->devicesModel()->addSpeakerSystem("bench.line.one", QString("sys%1").arg(systems.size()));
            routingBenchCheck(id > 0, "system");
            systems << id;
            // Moves the rows that end at this system by its id alone, so both of its channels hang
            // on the one amplifier port.
            routingBenchCheck(query.exec(QString("UPDATE routing SET out_device_id = %1, out_port_id = '%2' "
                                                 "WHERE in_device_id = %3;")
                                             .arg(ampId)
                                             .arg(ampPort)
                                             .arg(id)),
                              "system rows");
            // Holds for amplifiers 1, 3 and 5, so six systems go to the second subsystem and six
            // stay in the one they were created in.
            if (a % 2)
                routingBenchCheck(query.exec(QString("UPDATE device_loudspeaker_system SET auto_eq_id = %1 "
                                                     "WHERE device_id = %2;")
                                                 .arg(secondEq)
                                                 .arg(id)),
                                  "subsystem");
        }
    }
    // The loop wrote through SQL, so the models have to read the tables again before objects are
    // taken from them. Pointers to device objects are fetched after this line.
    db->reloadAll();

    made = new RoutingBenchScenario;
    made->db = db;
    Tav::DevicesModel *devices = db->devicesModel();
    // The stored user presets take the base's shape.
    for (Tav::AmplifierObject *amplifier : devices->amplifierObjects()) {
        // Checked first because the two calls below dereference both presets.
        routingBenchCheck(amplifier->dspPreset() && amplifier->basePreset(), "amplifier presets");
        Tav::Rux::adaptUserPreset(*amplifier->dspPreset(), *amplifier->basePreset());
        Tav::Rux::restoreDefaultValues(*amplifier->dspPreset(), *amplifier->basePreset());
    }
    made->dsps = Tav::buildAmplifierDsps(devices->amplifierObjects(), true);
    // Compared before the matrix joins the same hash, which then holds seven entries.
    routingBenchCheck(made->dsps.size() == 6, "amplifier models");
    Tav::VirtualMatrixObject *vm = devices->virtualMatrix();
    // Has to precede the build of the matrix model: two outputs give the two analog stages checked
    // below, one for each subsystem, and the headroom benchmark passes that number on as its
    // subsystem count.
    vm->dspPreset()->setChildCount(Ost::TIAddr{"device"}, "output", 2);
    made->matrix = Tav::buildVirtualMatrixDsp(vm);
    routingBenchCheck(made->matrix.analogStages.size() == 2, "matrix");
    // The matrix goes in beside the amplifiers, so the routing looks up its model by device like
    // theirs. It has no second part, hence the null pointer.
    made->dsps.insert(vm, Tav::DeviceDsp{made->matrix.dsp, nullptr});
    for (int id : qAsConst(systems)) {
        std::vector<std::shared_ptr<Ost::Radiator>> radiators;
        // One piston per channel, matching the two input ports required below.
        for (int c = 0; c < 2; ++c) {
            auto piston = std::make_shared<Ost::PistonRadiator>(0.1);
            piston->powerLimit = 1e6;
            radiators.push_back(piston);
        }
        // Goes from id to row to object. The cast gives null for an object of another class, and
        // the check catches that before the pointer becomes a key.
        auto *object = qobject_cast<Tav::LoudspeakerSystemObject *>(devices->objectAt(devices->rowOfId(id)));
        routingBenchCheck(object && object->inputPortIds().size() == 2, "system ports");
        made->speakers.insert(object, Ost::AudioSystem::Speaker(std::move(radiators)));
    }
    // A flat spectrum: 8193 bins of 1 + 0i. That is the bin count of a real transform of length
    // 16384 (16384 / 2 + 1).
    made->excitation = std::make_shared<Ost::ExcitationSpectrum>(Ost::CxFloatVector(8193, {1.0f, 0.0f}),
                                                                 Ost::FrequencyGrid());
    return *made;
}

// Times constructing the builder, assembling the routing and destroying the builder. A new builder
// in each pass keeps connections of an earlier pass from adding up.
void BM_RoutingGuiThread(benchmark::State &state)
{
    RoutingBenchScenario &s = routingBenchScenario();
    std::size_t connections = 0;
    for (auto _ : state) {
        RoutingBuilder builder(s.db, s.speakers, s.dsps, s.matrix);
        builder.assemble(s.excitation);
        connections = builder.extended.system.connections.size();
        benchmark::DoNotOptimize(connections);
    }
    // Shows that the rows did turn into connections; a sudden change here means the times no
    // longer compare.
    state.counters["connections"] = double(connections);
}
BENCHMARK(BM_RoutingGuiThread)->Unit(benchmark::kMillisecond);

// Assembles once outside the loop and times just resolveSubsystems, which works on the prepared
// entries and the finished system.
void BM_RoutingHeadroomTask(benchmark::State &state)
{
    RoutingBenchScenario &s = routingBenchScenario();
    RoutingBuilder builder(s.db, s.speakers, s.dsps, s.matrix);
    builder.assemble(s.excitation);
    std::vector<RoutingBuilder::HeadroomTaskEntry> entries;
    // Each entry carries the speaker, the row of its subsystem and the object as key. The cast is
    // there because the hash's keys point to const objects while autoEqRow is called on a
    // non-const one.
    for (auto it = s.speakers.cbegin(); it != s.speakers.cend(); ++it)
        entries.push_back(
            {it.value(), const_cast<Tav::LoudspeakerSystemObject *>(it.key())->autoEqRow(), it.key()});
    std::size_t systems = 0;
    for (auto _ : state) {
        // The last argument is the number of subsystems, 2 here, which is why entries 0 and 1 of
        // the result can be read below.
        const RoutingBuilder::SubsystemHeadrooms result =
            RoutingBuilder::resolveSubsystems(entries, builder.extended.system, s.matrix.analogStages.size());
        systems = std::size_t(result.at(0).size() + result.at(1).size());
        benchmark::DoNotOptimize(systems);
    }
    state.counters["systems"] = double(systems);
    // Two channels per system: when all twelve systems are resolved, this shows 24.
    state.counters["channels"] = double(2 * systems);
}
BENCHMARK(BM_RoutingHeadroomTask)->Unit(benchmark::kMillisecond);

} // namespace

// The rebuild chain's GUI-thread part for the same scenario: gathering (the amplifiers' and the matrix's models
// from their presets, the speakers started) and the routing step once the speakers are there. The pool's work
// (speakers, headroom) is waited for outside the timing. Goal: at most 50 ms.
void BM_RebuildChainGuiThread(benchmark::State &state)
{
    RoutingBenchScenario &s = routingBenchScenario();
    // Made once and kept, because the benchmark library may call this function several times while
    // it settles the iteration count.
    static auto *simulation = new Tav::Simulation(s.db);
    const QList<Tav::LoudspeakerSystemObject *> systems = s.db->devicesModel()->loudspeakerSystems();
    // The routing step's input, filled by hand from the shared scenario, so that it does not
    // depend on the gathering started in the same iteration.
    Tav::Simulation::BuildTask routing;
    routing.dsps = s.dsps;
    routing.matrix = s.matrix;
    routing.owner = simulation;
    routing.withInputFilters = true;
    // Makes futures that are already finished: started, result, finished, in that order. The
    // future shares its state with the interface, so it stays valid after `made` goes out of
    // scope. With these the routing step finds its speakers there at once.
    for (auto it = s.speakers.cbegin(); it != s.speakers.cend(); ++it) {
        QFutureInterface<Ost::AudioSystem::Speaker> made;
        made.reportStarted();
        made.reportResult(it.value());
        made.reportFinished();
        routing.speakerFutures.insert(const_cast<Tav::LoudspeakerSystemObject *>(it.key()), made.future());
    }
    for (auto _ : state) {
        // Both calls return futures; the timing covers what they do on this thread before
        // returning.
        const QFuture<Tav::Simulation::ExtendedSystem> gathered = simulation->buildExtendedSystem(systems, true);
        const QFuture<Tav::Simulation::ExtendedSystem> routed = Tav::Simulation::routeSystem(routing);
        state.PauseTiming();
        // Waits by running the event loop instead of blocking, so work queued to this thread can
        // still be carried out while the pool finishes.
        for (const auto &future : {gathered, routed}) {
            while (!future.isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // Handles what the finished tasks may still have queued, so that it does not fall into the
        // next timed pass.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["systems"] = double(systems.size());
}
// Wall-clock time, so the figure includes time this thread spends waiting inside the two calls.
BENCHMARK(BM_RebuildChainGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime();
