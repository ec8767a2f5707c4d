// FIR design of 1024 taps for a band-pass target and a measured loudspeaker, with and without the optimiser,
// on one thread and on all.
// BM_DesignError is one objective evaluation of the optimiser without its FIR spectrum (the optimiser makes
// up to 1800 of them, each with one 16384-point FFT of the taps).

#include "core/dsp/biquadfilter.h"
#include "core/dsp/firdesign.h"
#include "core/dsp/serialfilter.h"

#include <benchmark/benchmark.h>

#include <QThreadPool>

using namespace Ost;

namespace {

class BandPass final : public CrossoverTarget
{
public:
    BandPass()
    {
        for (const BiquadParam &p :
             {BiquadParam{100, 3, 0.70710678, 0}, BiquadParam{100, 3, 0.70710678, 0},
              BiquadParam{4000, 1, 0.70710678, 0}, BiquadParam{4000, 1, 0.70710678, 0}})
            m_chain.append(std::make_shared<BiquadFilter>(p, FrequencyGrid{}));
    }
    std::complex<double> response(double omega) const override { return m_chain.response(omega); }

private:
    SerialFilter m_chain;
};

CxFloatVector speaker()
{
    SerialFilter s;
    for (const BiquadParam &p :
         {BiquadParam{60, 3, 0.7, 0}, BiquadParam{2000, 4, 1.0, -6.0}, BiquadParam{9000, 8, 0.7, 4.0}})
        s.append(std::make_shared<BiquadFilter>(p, FrequencyGrid{}));
    return s.responseOnGrid();
}

// Arguments: with the optimiser (1) or without (0); threads of the parallel work (0: as many as cores).
void BM_DesignFir1024(benchmark::State &state)
{
    const BandPass target;
    const CxFloatVector measurement = speaker();
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.005;
    designSpec.useOptimizer = state.range(0) != 0;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    if (state.range(1) > 0)
        pool->setMaxThreadCount(static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FirFilter::design(measurement, FrequencyGrid{}, designSpec, target, FrequencyGrid{}));
    pool->setMaxThreadCount(threads);
}
// The optimiser's evaluations run on several threads: wall-clock time is what counts.
BENCHMARK(BM_DesignFir1024)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_DesignError(benchmark::State &state)
{
    const FrequencyGrid d = FirDesignSteps::designGrid(48000);
    const BandPass target;
    std::vector<double> a(8193);
    FirDesignSteps::Spectrum h(8193), g(8193, 1.0);
    for (int k = 0; k < 8193; ++k) {
        h[k] = target.response(k * d.step);
        a[k] = std::abs(h[k]) * 1.01;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FirDesignSteps::firDesignError(a, h, g, d, 0.005));
    state.SetItemsProcessed(state.iterations() * 8193);
}
BENCHMARK(BM_DesignError);
} // namespace
