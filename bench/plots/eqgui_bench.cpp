// The EQ plot, offscreen. Goals: constructing one with its 99 markers at most 0.5 ms (the type menus are made
// when first opened); rebuilding the response of 20 active EQs on the 1000 plot frequencies at most 1 ms; the
// highlight-curve update that runs on every mouse move of a drag at most 0.1 ms.

#include "logic/look/itemlook.h"
#include "ui/plots/eqgui.h"
#include "ui/plots/eqmarker.h"
#include "ui/plots/treetableroles.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QPixmap>

#include <cmath>

#include <benchmark/benchmark.h>

namespace {

QApplication &plotApplication()
{
    static int argc = 1;
    static char name[] = "ost_plots_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // One application for every benchmark of the target, never destroyed: Qt's own statics go first at exit.
    static QApplication &app = qApp ? *qApp : *new QApplication(argc, argv);
    OstGui::ItemLook &look = OstGui::sharedItemLook();
    if (look.indexIcons.empty()) {
        look.iconSize = 18;
        look.activeIconSize = 20;
        QPixmap badge(20, 20);
        badge.fill(Qt::darkCyan);
        for (int i = 0; i < 99; ++i)
            look.indexIcons.push_back(QIcon(badge));
    }
    return app;
}

// 20 active bells and shelves at 48 kHz.
class TwentyEqs : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 20; }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 5; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == SampleRateRole)
            return 48000.0;
        const int r = index.row();
        switch (index.column()) {
        case 0: return true;
        case 1: return r % 3 == 0 ? 6 : 4;
        case 2: return 25.0 * std::pow(1.4, r);
        case 3: return (r % 2 ? -1.0 : 1.0) * (1.0 + r % 7);
        default: return 0.7 + 0.2 * (r % 5);
        }
    }
};

class BenchPlot : public EqGui
{
public:
    using EqGui::rebuildEqResponse;
    using EqGui::updateHighlightCurve;
};

void constructEqGui(benchmark::State &state)
{
    plotApplication();
    for (auto _ : state) {
        EqGui plot;
        benchmark::DoNotOptimize(plot.markers().data());
    }
}
BENCHMARK(constructEqGui)->Unit(benchmark::kMicrosecond);

// The floor: the plot base without markers, curves and scales of its own.
void constructCurvePlot(benchmark::State &state)
{
    plotApplication();
    for (auto _ : state) {
        CurvePlot plot(nullptr, QStringLiteral("frequency [Hz]"), QStringLiteral("gain [dB]"));
        benchmark::DoNotOptimize(&plot);
    }
}
BENCHMARK(constructCurvePlot)->Unit(benchmark::kMicrosecond);

void rebuildTwentyEqs(benchmark::State &state)
{
    plotApplication();
    TwentyEqs model;
    BenchPlot plot;
    plot.resize(700, 420);
    plot.setAxisScale(QwtPlot::yLeft, -20, 20);
    plot.show();
    plot.setModel(&model);
    for (auto _ : state)
        plot.rebuildEqResponse();
}
BENCHMARK(rebuildTwentyEqs)->Unit(benchmark::kMicrosecond);

void highlightDuringDrag(benchmark::State &state)
{
    plotApplication();
    TwentyEqs model;
    BenchPlot plot;
    plot.resize(700, 420);
    plot.setAxisScale(QwtPlot::yLeft, -20, 20);
    plot.show();
    plot.setModel(&model);
    EqMarker *marker = plot.markers().at(5);
    for (auto _ : state)
        plot.updateHighlightCurve(marker);
}
BENCHMARK(highlightDuringDrag)->Unit(benchmark::kMicrosecond);

} // namespace
