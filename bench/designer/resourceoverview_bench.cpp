// The preset manager's change tracking and the "Preset Status" panel react to every value change of the working
// preset, also while a slider drags. One gain edit of a six-output 6500 working preset in a project of 100
// presets, with both reactions connected, should stay under 2 ms. The simulation is a stand-in whose FIRs are
// always complete, so that only the reactions are measured.

#include "core/preset/dpreset.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/dcruniversal.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/resourceoverviewwidget.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Ost::TIAddr;

class CompleteSimulation : public Tav::SignalFlowSim
{
public:
    using Tav::SignalFlowSim::SignalFlowSim;
    bool namesForKey() const override { return true; }
};

void BM_GainEditWithStatusPanel(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "ost_designer_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance())
        static QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    static const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    std::shared_ptr<Tav::DbManager> database(Tav::DbManager::openWorkingProject(&repository, nullptr));
    database->setDeviceTypeId(141);
    Tav::PresetListSqlModel *list = database->presetListModel();
    std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 6);
    for (int i = 0; i < 100; ++i) {
        list->appendEmptyRow();
        list->insertPreset(QStringLiteral("p%1").arg(i), *preset);
    }
    PresetManager manager(&repository, database, nullptr, 16, nullptr,
                          [](Ost::DPreset *p, Tav::MeasurementListModel *m, QObject *parent) {
                              return new CompleteSimulation(p, m, parent);
                          });
    manager.setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    manager.waitUntilWorkingPresetSaved();
    ResourceOverviewWidget panel(&manager);
    const TIAddr gain{"device", "output", 2, "extgain"};
    double value = 0.0;
    for (auto _ : state) {
        value = value > 5.0 ? 0.0 : value + 0.5;
        manager.workingPreset()->setValue(gain, value);
    }
    manager.waitUntilWorkingPresetSaved();
}
BENCHMARK(BM_GainEditWithStatusPanel)->Unit(benchmark::kMicrosecond);

} // namespace
