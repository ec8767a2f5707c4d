// EQ fitting: the whole fit of 8 biquads on a measured-looking correction curve, and the two evaluations it
// is made of. A candidate of the greedy search costs one biquad at 481 points (the fixed biquads' product is
// cached); BM_ChainAt481Points is what every candidate would cost without the cache, with 7 fixed biquads.

#include "core/dsp/eqoptimization.h"
#include "core/dsp/parallelwork.h"
#include "core/dsp/serialfilter.h"

#include <boost/math/constants/constants.hpp>

#include <benchmark/benchmark.h>

#include <QThreadPool>

#include <array>
#include <cmath>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

std::vector<double> omegas481()
{
    std::vector<double> w;
    for (int k = -264; k <= 216; ++k)
        w.push_back(2.0 * pi * 1000.0 * std::pow(10.0, 0.3 * (k + 0.5) / 48.0));
    return w;
}

std::vector<std::shared_ptr<BiquadFilter>> sevenBiquads()
{
    std::vector<std::shared_ptr<BiquadFilter>> b;
    for (int i = 0; i < 7; ++i)
        b.push_back(std::make_shared<BiquadFilter>(60.0 * std::pow(2.2, i), 4, 1.0 + 0.3 * i,
                                                   i % 2 ? -4.0 : 3.0, FrequencyGrid{}));
    return b;
}

// A correction curve with a bass rise, a few resonances and a falling top, on the default grid.
std::vector<double> correctionCurve()
{
    const FrequencyGrid g;
    std::vector<double> m(g.binCount);
    for (std::size_t i = 0; i < m.size(); ++i) {
        const double f = std::max(i * g.step / (2.0 * pi), 1.0);
        const double lf = std::log2(f);
        double db = 6.0 / (1.0 + std::pow(f / 120.0, 2.0)) - 4.0 / (1.0 + std::pow(8000.0 / f, 2.0));
        db += 3.5 * std::exp(-std::pow((lf - std::log2(450.0)) / 0.25, 2.0));
        db -= 5.0 * std::exp(-std::pow((lf - std::log2(1800.0)) / 0.15, 2.0));
        db += 2.5 * std::exp(-std::pow((lf - std::log2(4200.0)) / 0.3, 2.0));
        m[i] = std::pow(10.0, db / 20.0);
    }
    return m;
}

void BM_BiquadAt481Points(benchmark::State &state)
{
    const std::vector<double> w = omegas481();
    const BiquadFilter f(1000.0, 4, 1.0, 6.0, FrequencyGrid{});
    for (auto _ : state) {
        for (double x : w)
            benchmark::DoNotOptimize(f.response(x));
    }
    state.SetItemsProcessed(state.iterations() * 481);
}
BENCHMARK(BM_BiquadAt481Points);

void BM_ChainAt481Points(benchmark::State &state)
{
    const std::vector<double> w = omegas481();
    auto biquads = sevenBiquads();
    biquads.push_back(std::make_shared<BiquadFilter>(1000.0, 4, 1.0, 6.0, FrequencyGrid{}));
    const auto chain = SerialFilter::fromBiquads(biquads);
    for (auto _ : state) {
        for (double x : w)
            benchmark::DoNotOptimize(chain->response(x));
    }
    state.SetItemsProcessed(state.iterations() * 481);
}
BENCHMARK(BM_ChainAt481Points);

// Arguments: type set, worker threads of the global pool (0: as many as cores).
void BM_EqFit8Biquads(benchmark::State &state)
{
    EqOptimizationInput in;
    in.desiredMagnitude = correctionCurve();
    in.filterCount = 8;
    in.typeSet = static_cast<qint32>(state.range(0));
    in.minFrequency = 30.0;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    if (state.range(1) > 0)
        pool->setMaxThreadCount(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        QFuture<std::vector<std::shared_ptr<BiquadFilter>>> f = startEqOptimization(in);
        f.waitForFinished();
        benchmark::DoNotOptimize(f.result());
    }
    pool->setMaxThreadCount(threads);
}
// The fit runs on pool workers: wall-clock time is what counts.
BENCHMARK(BM_EqFit8Biquads)
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

namespace {
// One step of eight tiny parts on the parallel work's threads (argument: threads, as the global pool's limit):
// what each evaluation of the joint refinement pays for sharing its blocks, against the parts' own cost.
void BM_ParallelStep(benchmark::State &state)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(static_cast<int>(state.range(0)));
    std::array<double, 8> out{};
    for (auto _ : state)
        ParallelWork::forEach(out.size(), [&](std::size_t i) { out[i] += 1.0; });
    benchmark::DoNotOptimize(out);
    pool->setMaxThreadCount(threads);
}
BENCHMARK(BM_ParallelStep)->Arg(1)->Arg(8)->UseRealTime();
} // namespace
