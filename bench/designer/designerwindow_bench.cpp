// A gain edit in the Designer reaches the plots and the signal-flow pictures through the simulation. One gain
// edit of a four-way Kyr working preset, with the Designer window built offscreen and its signal-flow window
// shown, until the plot group's curves are complete again and the signal-flow pictures repainted, should stay
// within 16 ms (one frame). The simulation is the real one.

#include "core/preset/dpreset.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/dcruniversal.h"
#include "ui/designer/kyrdeveloperwindow.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/signalflowwindow.h"
#include "ui/plots/plotgroup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Ost::TIAddr;

void BM_DesignerGainEditUntilRepainted(benchmark::State &state)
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
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    static const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")),
                                              Tav::DCRUniversal::builtInFiles());
    std::shared_ptr<Tav::DbManager> database(Tav::DbManager::openWorkingProject(&repository, nullptr));
    database->setDeviceTypeId(141);
    database->projectSettings()->setValue("model_id", 0xffff);
    Tav::PresetListSqlModel *list = database->presetListModel();
    std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 4);
    list->appendEmptyRow();
    list->insertPreset(QStringLiteral("four-way"), *preset);
    PresetManager manager(&repository, database, nullptr, 16);
    manager.setWorkingPresetAddr(Kyr::PresetAddr{nullptr, list->rowCount() - 1});
    manager.waitUntilWorkingPresetSaved();
    KyrDeveloperWindow window(&repository, database, &manager, nullptr);
    window.show();
    window.signalFlowWindow()->show();
    Tav::SignalFlowSim *sim = manager.signalFlowSim();
    PlotGroup *plots = window.plotGroup();

    // The edit has reached the simulation, and every curve the plots show and the signal-flow pictures use is
    // complete again.
    SignalFlowWindow *flow = window.signalFlowWindow();
    bool invalidated = false;
    const QMetaObject::Connection watch =
        QObject::connect(sim, &Tav::SignalFlowSim::resultInvalidated, [&invalidated] { invalidated = true; });
    auto done = [&] {
        if (!invalidated || !plots->areAllCurvesComplete())
            return false;
        for (const Tav::FullCurveId &id : flow->watchedCurves())
            if (sim->hasCurve(id) && !sim->isCurveComplete(id))
                return false;
        return true;
    };
    auto settle = [&] {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // What the last completion queued, e.g. the pictures' repaint.
        QCoreApplication::processEvents();
        return done();
    };
    invalidated = true;
    if (!settle())
        state.SkipWithError("the curves did not complete");
    const TIAddr gain{"device", "output", 1, "extgain"};
    double value = 0.0;
    for (auto _ : state) {
        value = value > 5.0 ? 0.0 : value + 0.5;
        invalidated = false;
        manager.workingPreset()->setValue(gain, value);
        if (!settle()) {
            state.SkipWithError("the curves did not complete after an edit");
            break;
        }
    }
    QObject::disconnect(watch);
    manager.waitUntilWorkingPresetSaved();
}
BENCHMARK(BM_DesignerGainEditUntilRepainted)->Unit(benchmark::kMillisecond);

} // namespace
