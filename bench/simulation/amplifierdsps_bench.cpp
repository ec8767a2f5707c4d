// The DSP models of a scenario's amplifiers, rebuilt on the GUI thread for every simulation build: 20
// amplifiers with 20 EQs on every channel and 2 crossovers on every output, with and without the inputs'
// filters. Goal: at most 20 ms for 8 inputs and 8 outputs. The built-in descriptions allow 6 outputs, and the
// stored user preset 4 inputs, so the whole build from the effective presets runs with 4 inputs and 6
// outputs; the models alone are also built from presets widened to 8 inputs.

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/userpresets.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/simulation/dspmodels.h"
#include "logic/speakerlib/dsplibrary.h"

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Number of dsp and device rows inserted, and the size checked both for the loaded objects and for
// the hash of models, so a timing cannot quietly cover fewer amplifiers.
constexpr int kAmpDspAmplifiers = 20;
constexpr int kAmpDspInputs = 4;
// Total after widening, not the number added: the range runs from kAmpDspInputs to here, so inputs
// 4 to 7 are the new ones.
constexpr int kAmpDspWideInputs = 8;
constexpr int kAmpDspOutputs = 6;
constexpr int kAmpDspEqs = 20;
constexpr int kAmpDspXovers = 2;

// Ends the whole process, not just one benchmark, because both benchmarks share the scenario.
// Being noreturn, it lets callers dereference a pointer right after the check that calls it.
[[noreturn]] void ampDspBenchFail(const char *what)
{
    std::fprintf(stderr, "amplifier DSP benchmark: %s\n", what);
    std::exit(1);
}

// Sets two children and leaves the rest of the filter as addChild made it. It serves EQs and
// crossovers alike, since both have these keys.
void ampDspBenchActivate(Ost::TreeItem *item, double frequency)
{
    item->setChildValue(QStringLiteral("active"), true);
    item->setChildValue(QStringLiteral("frequency"), frequency);
}

// Fills the half-open range from..to-1, while `to` is also the new total count. Ranges given for
// one preset must not overlap: addChild appends, so shaping input 0 twice would leave it with 40
// EQs instead of 20.
void ampDspShapeInputs(Ost::DPreset &preset, int from, int to)
{
    preset.setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), to);
    for (int i = from; i < to; ++i) {
        Ost::TreeItem *input = preset.item(Ost::TIAddr{"device", "input", i});
        // Alternates 3 and 4, so inputs 0 to 3 get 3, 4, 3, 4; the routing benchmark's definition
        // calls these types Analog1 and Analog2.
        input->setChildValue(QStringLiteral("inputtype"), 3 + i % 2);
        // Spreads the EQs over distinct frequencies from 50 (e = 0) to 1000 (e = 19).
        for (int e = 0; e < kAmpDspEqs; ++e)
            ampDspBenchActivate(input->addChild(QStringLiteral("eq")), 50.0 * (e + 1));
    }
}

// Gives the preset its inputs through ampDspShapeInputs, then the outputs and hardware outputs.
// The counts are set before the loop, because preset.item is dereferenced there unchecked for
// indices 0 to 5.
void ampDspShapeAmplifier(Ost::DPreset &preset)
{
    const Ost::TIAddr device{"device"};
    ampDspShapeInputs(preset, 0, kAmpDspInputs);
    preset.setChildCount(device, QStringLiteral("output"), kAmpDspOutputs);
    preset.setChildCount(device, QStringLiteral("hardwareoutput"), kAmpDspOutputs);
    for (int j = 0; j < kAmpDspOutputs; ++j) {
        Ost::TreeItem *output = preset.item(Ost::TIAddr{"device", "output", j});
        output->setChildValue(QStringLiteral("inputtype"), 5);
        for (int e = 0; e < kAmpDspEqs; ++e)
            ampDspBenchActivate(output->addChild(QStringLiteral("eq")), 60.0 * (e + 1));
        // Crossover 0 lies at 80 and crossover 1 at 8000, the two ends of the band.
        for (int x = 0; x < kAmpDspXovers; ++x)
            ampDspBenchActivate(output->addChild(QStringLiteral("filter")), x == 0 ? 80.0 : 8000.0);
        // Maps one to one: hardware output j carries output j, so each of the six outputs is in
        // use.
        preset.setValue(Ost::TIAddr{"device", "hardwareoutput", j, "output-map"}, j);
    }
}

// The application, the installed definition and a scenario of the amplifiers, made once and never destroyed.
QList<Tav::AmplifierObject *> ampDspBenchAmplifiers()
{
    // The lambda runs on the first call and its list is kept, so the repeated calls the benchmark
    // library makes to find an iteration count do not build the scenario again.
    static QList<Tav::AmplifierObject *> amplifiers = [] {
        // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
        // hence static.
        static int argc = 1;
        static char name[] = "ost_simulation_bench";
        static char *argv[] = {name, nullptr};
        // The platform is chosen when the application is constructed, so this has to come first. A
        // value set by the caller wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt allows one application object per process, and another benchmark of the same
        // executable may already have made it.
        if (!qApp)
            new QGuiApplication(argc, argv);
        // On the heap because QTemporaryDir deletes its folder when destroyed, while the library
        // made below keeps working with paths inside it.
        auto *dir = new QTemporaryDir;
        auto *repository = new Tav::DCRUniversal(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
        {
            // The project lives in this inner block, so it is closed before the DSP library is
            // created on the exported definition.
            std::unique_ptr<Tav::DbManager> working = Tav::DbManager::openWorkingProject(repository, nullptr);
            // These three ids must agree with the dsp rows inserted below (154, 3, 5) and with the
            // folder name of the export.
            if (!working->projectSettings()->setValues({{"device_type_id", 154},
                                                        {"vendor_id", 3},
                                                        {"model_id", 5},
                                                        {"model_name", "Amp"},
                                                        {"revision", 1}}))
                ampDspBenchFail("project settings");
            // The rows go straight through SQL, past the models, so refreshModels has to follow
            // before the preset list is used. "Base" then becomes the one preset of the
            // definition.
            QSqlQuery(working->database()).exec("DELETE FROM presets;");
            working->refreshModels();
            std::unique_ptr<Ost::DPreset> base(repository->createPreset(6500));
            ampDspShapeAmplifier(*base);
            Tav::PresetListSqlModel *presets = working->presetListModel();
            if (!presets->appendEmptyRow() || !presets->insertPreset("Base", *base))
                ampDspBenchFail("base preset");
            // The name holds vendor, device type and model in hexadecimal: 3 is 0x03, 154 is
            // 0x009a and 5 is 0x0005.
            const QString target = dir->filePath("data/amp_library/0x03_009a_0005");
            // Creates the parent folder amp_library; the last part of the path is left to the
            // export.
            QDir().mkpath(QFileInfo(target).path());
            if (working->exportDdd(target, false, true) != 0)
                ampDspBenchFail("definition export");
        }
        auto *dspLibrary =
            new Tav::DspLibrary(repository, QDir(dir->filePath("prog")), QDir(dir->filePath("data")));
        // The shared pointer itself is on the heap and is not released, which keeps the amplifier
        // objects behind the returned raw pointers alive until the process ends.
        auto *manager = new std::shared_ptr<Tav::ScenarioDbManager>(
            Tav::ScenarioDbManager::open(repository, dspLibrary, nullptr));
        QSqlQuery query((*manager)->database());
        for (int a = 0; a < kAmpDspAmplifiers; ++a) {
            // Prepared anew in each pass, since the same query object switches between the dsp and
            // the device statement.
            query.prepare("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, user_preset) "
                          "VALUES (154, 3, 5, 1, ?);");
            query.addBindValue(repository->defaultPresetXml(6501));
            if (!query.exec())
                ampDspBenchFail("dsp row");
            // Has to be read before the query is prepared for the device row, which needs this id
            // to refer to its dsp.
            const QVariant dsp = query.lastInsertId();
            query.prepare("INSERT INTO device(category, name, dsp_id) VALUES (0, ?, ?);");
            query.addBindValue(QStringLiteral("amp %1").arg(a));
            query.addBindValue(dsp);
            if (!query.exec())
                ampDspBenchFail("device row");
        }
        (*manager)->reloadAll();
        // Taken after reloadAll, because the rows above were written by SQL and the models have to
        // read them first.
        const QList<Tav::AmplifierObject *> objects = (*manager)->devicesModel()->amplifierObjects();
        // The stored user presets take the base's shape, as the controller gives them.
        for (Tav::AmplifierObject *amplifier : objects) {
            Ost::DPreset *user = amplifier->dspPreset();
            Ost::DPreset *base = amplifier->basePreset();
            if (!user || !base)
                ampDspBenchFail("amplifier without preset");
            Tav::Rux::adaptUserPreset(*user, *base);
            Tav::Rux::restoreDefaultValues(*user, *base);
        }
        if (objects.size() != kAmpDspAmplifiers)
            ampDspBenchFail("amplifier count");
        return objects;
    }();
    // Returns a copy of the list, but the pointers in it still belong to the scenario.
    return amplifiers;
}

void BM_AmplifierDsps(benchmark::State &state)
{
    const QList<Tav::AmplifierObject *> amplifiers = ampDspBenchAmplifiers();
    const bool withInputFilters = state.range(0) != 0;
    // The per-amplifier debug line is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Declared outside the loop so the last result can be checked afterwards. Assigning to it also
    // frees the previous models, and that cost is part of the timing.
    QHash<const Tav::DeviceObject *, Tav::DeviceDsp> dsps;
    for (auto _ : state) {
        dsps = Tav::buildAmplifierDsps(amplifiers, withInputFilters);
        benchmark::DoNotOptimize(dsps.constBegin());
    }
    // Makes a missing model an error instead of a better time, and ensures that constBegin below
    // points to an entry.
    if (dsps.size() != kAmpDspAmplifiers) {
        state.SkipWithError("amplifiers left out");
        return;
    }
    // The hash has no fixed order, so this is an arbitrary amplifier; they all share one shape, so
    // its counts stand for the rest.
    const Tav::DspModel &first = *dsps.constBegin()->dsp;
    state.counters["amplifiers"] = double(dsps.size());
    state.counters["inputs"] = double(first.inputFilters.size());
    state.counters["outputs"] = double(first.outputFilters.size());
}
BENCHMARK(BM_AmplifierDsps)->ArgName("inputFilters")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The models of the 20 amplifiers from their effective presets widened to 8 inputs, made once.
void BM_AmplifierModelsOf8Inputs(benchmark::State &state)
{
    // Built in the order of the amplifier list, so wide[a] belongs to amplifiers.at(a) in the
    // timed loop. Making the effective presets stays out of the measurement.
    static const std::vector<std::shared_ptr<Ost::DPreset>> wide = [] {
        std::vector<std::shared_ptr<Ost::DPreset>> presets;
        for (Tav::AmplifierObject *amplifier : ampDspBenchAmplifiers()) {
            std::shared_ptr<Ost::DPreset> preset(amplifier->effectivePreset());
            if (!preset)
                ampDspBenchFail("no effective preset");
            // Adds inputs 4 to 7 with their 20 EQs each and leaves the first four as the effective
            // preset has them.
            ampDspShapeInputs(*preset, kAmpDspInputs, kAmpDspWideInputs);
            presets.push_back(preset);
        }
        return presets;
    }();
    const QList<Tav::AmplifierObject *> amplifiers = ampDspBenchAmplifiers();
    const bool withInputFilters = state.range(0) != 0;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    std::shared_ptr<Tav::DspModel> last;
    for (auto _ : state) {
        // One iteration builds the models of the whole list, so the reported time compares with
        // BM_AmplifierDsps and not with a single amplifier.
        for (int a = 0; a < amplifiers.size(); ++a) {
            last = Tav::buildAmplifierDsp(amplifiers.at(a), *wide[std::size_t(a)], withInputFilters);
            benchmark::DoNotOptimize(last.get());
        }
    }
    // Looks at the model built last; the counters below dereference it.
    if (!last) {
        state.SkipWithError("no model");
        return;
    }
    state.counters["amplifiers"] = double(amplifiers.size());
    state.counters["inputs"] = double(last->inputFilters.size());
    state.counters["outputs"] = double(last->outputFilters.size());
}
BENCHMARK(BM_AmplifierModelsOf8Inputs)
    ->ArgName("inputFilters")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

} // namespace
