// One step of a live drag in a controller channel's EQ plot, without the replot (the plot is not shown): the
// model write, the markers, the response of 20 active EQ rows times two active order-8 crossover filters, and
// the "Total" curve of a 10-band controller EQ, all on the 1000 plot frequencies. A drag writes on every mouse
// move: goal at most 1 ms per step on one core. sosfreqz_scipy.py times scipy on the same sections.

#include "core/dsp/biquadfilter.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "logic/look/itemlook.h"
#include "logic/presets/dcruniversal.h"
#include "ui/controller/pceqgui.h"
#include "ui/controller/pceqtablemodel.h"
#include "ui/plots/curveplotcurve.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using Ost::TIAddr;

const TIAddr kBenchOut{"device", "output", 0};

class BenchEqGui : public PcEqGui
{
public:
    using PcEqGui::setCusConFilter;
};

QApplication &benchApplication()
{
    static int argc = 1;
    static char name[] = "ost_controller_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's teardown at exit would run after the style's widgets.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

struct DragSetup
{
    DragSetup()
    {
        OstGui::ItemLook &look = OstGui::sharedItemLook();
        if (look.indexIcons.empty()) {
            QPixmap badge(20, 20);
            badge.fill(Qt::darkCyan);
            for (int i = 0; i < 99; ++i)
                look.indexIcons.push_back(QIcon(badge));
        }
        static Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
        preset.reset(repository.createPreset(6500));
        preset->setChildCount(kBenchOut, QStringLiteral("eq"), 20);
        for (int r = 0; r < 20; ++r) {
            const TIAddr eq = kBenchOut.child(QStringLiteral("eq"), r);
            preset->setValue(eq.child(QStringLiteral("eqtype")), r % 3 == 0 ? 6 : 4);
            preset->setValue(eq.child(QStringLiteral("frequency")), std::round(25.0 * std::pow(1.4, r)));
            preset->setValue(eq.child(QStringLiteral("gain")), (r % 2 ? -1.0 : 1.0) * (1.0 + r % 7));
            preset->setValue(eq.child(QStringLiteral("active")), true);
        }
        preset->setChildCount(kBenchOut, QStringLiteral("filter"), 2);
        for (int i = 0; i < 2; ++i) {
            const TIAddr f = kBenchOut.child(QStringLiteral("filter"), i);
            preset->setValuesAt({f.child(QStringLiteral("filtertype"))}, i);
            preset->setValuesAt({f.child(QStringLiteral("order"))}, 8);
            preset->setValuesAt({f.child(QStringLiteral("frequency"))}, i == 0 ? 80.0 : 12000.0);
            preset->setValuesAt({f.child(QStringLiteral("active"))}, true);
        }
        model = new PcEqTableModel(preset.get(), kBenchOut, nullptr, &view);
        plot.setTable(&view, model);
        plot.setPreset(preset.get());
        auto total = std::make_unique<Ost::SerialFilter>();
        for (int b = 0; b < 10; ++b)
            total->append(std::make_shared<Ost::BiquadFilter>(40.0 * std::pow(2.0, b), 4, 1.4, b % 2 ? -3.0 : 3.0,
                                                              Ost::FrequencyGrid::forSampleRate(48000.0)));
        plot.setCusConFilter(std::move(total));
        plot.resize(700, 420);
    }

    QApplication &app = benchApplication();
    QTableView view;
    std::unique_ptr<Ost::DPreset> preset;
    BenchEqGui plot;
    PcEqTableModel *model = nullptr;
};

// A drag's write: the frequency of EQ 6 moves; the plot follows the model's change in full.
void liveDragStep(benchmark::State &state)
{
    static DragSetup &s = *new DragSetup;
    const QModelIndex frequency = s.model->index(5, 2);
    int i = 0;
    for (auto _ : state) {
        s.model->setData(frequency, 500.0 + (i++ % 2) * 10.0, Qt::EditRole);
        benchmark::DoNotOptimize(s.plot.totalCurve()->data());
    }
}
BENCHMARK(liveDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
