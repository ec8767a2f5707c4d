// Re-deriving an auto-EQ's model curve from its kept system response, as the GUI thread does 10 ms after a
// settings change: 8193 points, ten bands. Goal: under 2 ms.

#include "logic/scenario/autoeq/autoeqparameters.h"

#include <QVector>

#include <cmath>

#include <benchmark/benchmark.h>

namespace {

Tav::AutoEqParameters autoEqBenchParameters(int bandCount)
{
    Tav::AutoEqParameters p;
    p.slopeDbOctave = -1.0;
    for (int i = 0; i < bandCount; ++i) {
        Tav::AutoEqBand band;
        band.freq = 60.0 * std::pow(2.0, 0.8 * i);
        band.type = i == 0 ? 5 : (i == bandCount - 1 ? 7 : 4);
        band.q = 1.4;
        band.gain = i % 2 ? -3.0 : 2.5;
        band.isActive = true;
        p.bands << band;
    }
    return p;
}

// A response with a low-frequency rise, a slow roll-off and some ripple.
QVector<double> autoEqBenchResponse(const Ost::FrequencyGrid &grid)
{
    QVector<double> response(int(grid.binCount));
    for (int i = 0; i < response.size(); ++i) {
        const double hz = i * grid.step / (2.0 * std::acos(-1.0));
        response[i] = (1.0 + 2.0 / (1.0 + hz / 80.0)) / (1.0 + hz / 12000.0) * (1.0 + 0.2 * std::sin(i * 0.05));
    }
    return response;
}

void BM_AutoEqModelCurve(benchmark::State &state)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    const Tav::AutoEqParameters parameters = autoEqBenchParameters(int(state.range(0)));
    const QVector<double> response = autoEqBenchResponse(grid);
    for (auto _ : state) {
        const QVector<double> curve = Tav::autoEqModelCurve(parameters, response, grid);
        benchmark::DoNotOptimize(curve.constData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid.binCount));
}
BENCHMARK(BM_AutoEqModelCurve)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
