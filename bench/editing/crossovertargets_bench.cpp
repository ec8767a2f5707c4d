// One edit of a crossover setting in the designer's crossover tab over a 6-output preset: the tab builds the
// six outputs' crossover targets (6 × 1000 evaluations on the plot frequencies) and the eight input pages'
// target editors re-sum and redraw them. It should stay under 10 ms, so that dragging a crossover frequency
// follows the mouse.

#include "core/preset/dpreset.h"
#include "logic/presets/dcruniversal.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/editing/crossoverconfigurationwidget.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Ost::TIAddr;

class BenchPresetManager : public AbstractPresetManager
{
public:
    Ost::DPreset *workingPreset() const override { return preset; }
    Tav::PresetListSqlModel *presetList() const override { return nullptr; }
    Kyr::PresetAddr workingPresetAddr() const override { return {}; }
    Tav::SignalFlowSim *signalFlowSim() const override { return nullptr; }
    Tav::MeasurementListModel *measurements() const override { return nullptr; }
    Ost::AmplifierCharacteristic *projectComponent() const override { return nullptr; }
    void afterWorkingPresetSaved(const std::function<void()> &callback) override { callback(); }
    void findUnusedMeasurements(const std::function<void(QList<int>)> &callback) override { callback({}); }

    Ost::DPreset *preset = nullptr;
};

struct CrossoverDesigner
{
    CrossoverDesigner()
    {
        static int argc = 1;
        static char name[] = "ost_editing_bench";
        static char *argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // One application for all benchmarks of the executable.
        if (!QApplication::instance())
            static QApplication app(argc, argv);
        static Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
        preset.reset(repository.createPreset(6500));
        preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 6);
        preset->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 5);
        for (int k = 0; k < 5; ++k) {
            preset->setValue(TIAddr{"device", "xover-lock", k, "output-map", 0}, k);
            preset->setValue(TIAddr{"device", "xover-lock", k, "output-map", 1}, k + 1);
            preset->setValue(TIAddr{"device", "xover-lock", k, "overlap-active"}, true);
        }
        for (int n = 0; n < 6; ++n)
            preset->setValue(TIAddr{"device", "output", n, "crossover-fir", "active"}, true);
        preset->setValue(TIAddr{"device", "xover-type"}, 4);
        manager.preset = preset.get();
        tab = std::make_unique<CrossoverConfigurationWidget>(&manager);
        tab->initialize();
    }

    std::unique_ptr<Ost::DPreset> preset;
    BenchPresetManager manager;
    std::unique_ptr<CrossoverConfigurationWidget> tab;
};

CrossoverDesigner &crossoverDesigner()
{
    static CrossoverDesigner d;
    return d;
}

void BM_CrossoverFrequencyEdit(benchmark::State &state)
{
    CrossoverDesigner &d = crossoverDesigner();
    const TIAddr frequency{"device", "output", 2, "crossover-fir", "frequency", 1};
    bool flip = false;
    for (auto _ : state) {
        d.preset->setValue(frequency, flip ? 1200.0 : 1250.0);
        flip = !flip;
    }
}
BENCHMARK(BM_CrossoverFrequencyEdit)->Unit(benchmark::kMillisecond);

} // namespace
