// The plot group's amplitude plot, offscreen at 1200 × 400. Goal: redrawing it with 40 shown curves of 8193
// points each at most 15 ms. (That a wave of data changes in one event-loop turn is drawn once is a unit test.)

#include "ui/plots/plotgroup.h"
#include "ui/plots/plotgroupplots.h"

#include <qwt_plot_canvas.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <cmath>

#include <benchmark/benchmark.h>

namespace {

QApplication &groupBenchApplication()
{
    static int argc = 1;
    static char name[] = "ost_plots_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication &app = qApp ? *qApp : *new QApplication(argc, argv);
    return app;
}

void BM_AmplitudePlotRedraw40Curves(benchmark::State &state)
{
    groupBenchApplication();
    EqPlot plot(nullptr);
    plot.reloadRange();
    const QList<Tav::FullCurveId> ids = PlotGroup::registeredCurves().mid(0, 40);
    plot.createCurves(ids);
    plot.resize(1200, 400);
    plot.show();
    while (!plot.windowHandle() || !plot.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();

    // Spectra as the calculators give them: 8193 bins to 24 kHz, the 0 Hz bin at a hundredth of bin 1.
    QSet<Tav::FullCurveId> shown;
    QVector<double> x(8193);
    for (int i = 0; i < x.size(); ++i)
        x[i] = (i == 0 ? 0.01 : double(i)) * 24000.0 / 8192.0;
    for (int c = 0; c < ids.size(); ++c) {
        QVector<double> y(x.size());
        for (int i = 0; i < y.size(); ++i)
            y[i] = 90.0 + 8.0 * std::sin(0.002 * i + c) + 2.0 * std::sin(0.3 * i) * std::exp(-0.001 * i);
        plot.setCurveData(ids[c], x, y);
        shown.insert(ids[c]);
    }
    plot.setShownCurves(shown);
    QCoreApplication::processEvents();

    // What a replot paints: every item of the canvas, antialiased, into an image of the canvas' size.
    QImage image(plot.canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        plot.drawCanvas(&painter);
    }
}
BENCHMARK(BM_AmplitudePlotRedraw40Curves)->Unit(benchmark::kMillisecond);

} // namespace
