// Whole responses on the default 8193-bin grid. The numpy/scipy figures for the same computations come from
// filters_scipy.py beside this file; BM_ComplexMultiplyFloor is the arithmetic floor of a cascade (one complex
// double multiply per section and bin).

#include "core/dsp/biquadfilter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/serialfilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

using namespace Ost;

namespace {

std::shared_ptr<SerialFilter> eqChain()
{
    const FrequencyGrid g;
    auto chain = std::make_shared<SerialFilter>(g);
    for (int i = 0; i < 20; ++i) {
        const double f = 30.0 * std::pow(1.4, i);
        chain->append(std::make_shared<BiquadFilter>(f, 4, 1.0 + 0.1 * i, (i % 2 ? -3.0 : 4.5), g));
    }
    chain->append(std::make_shared<IirFilter>(40.0, IirFilter::HighPass, IirFilter::LinkwitzRiley, 8, g));
    chain->append(std::make_shared<IirFilter>(16000.0, IirFilter::LowPass, IirFilter::Butterworth, 8, g));
    return chain;
}

void BM_BiquadResponseOnGrid(benchmark::State &state)
{
    const BiquadFilter f(1000.0, 4, 1.0, 6.0, FrequencyGrid{});
    for (auto _ : state)
        benchmark::DoNotOptimize(f.responseOnGrid());
    state.SetItemsProcessed(state.iterations() * 8193);
}
BENCHMARK(BM_BiquadResponseOnGrid);

// The obvious alternative: four trigonometric calls per bin through response().
void BM_BiquadPointByPoint(benchmark::State &state)
{
    const FrequencyGrid g;
    const BiquadFilter f(1000.0, 4, 1.0, 6.0, g);
    for (auto _ : state) {
        CxFloatVector r(g.binCount);
        for (quint64 i = 0; i < g.binCount; ++i) {
            const std::complex<double> v = f.response(static_cast<double>(i) * g.step);
            r[i] = {static_cast<float>(v.real()), static_cast<float>(v.imag())};
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 8193);
}
BENCHMARK(BM_BiquadPointByPoint);

// 20 bells plus an order-8 Linkwitz–Riley high pass and an order-8 Butterworth low pass: 28 sections.
void BM_EqChainResponseOnGrid(benchmark::State &state)
{
    // One chain shared by all threads, as pool tasks share a channel's filters.
    static const auto chain = eqChain();
    for (auto _ : state)
        benchmark::DoNotOptimize(chain->responseOnGrid());
    state.SetItemsProcessed(state.iterations() * 8193 * 28);
}
BENCHMARK(BM_EqChainResponseOnGrid)->Threads(1)->Threads(4)->UseRealTime();

void BM_ComplexMultiplyFloor(benchmark::State &state)
{
    const std::size_t sections = 28, bins = 8193;
    std::vector<std::complex<double>> acc(bins), factor(bins * sections);
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(0.9, 1.1);
    for (auto &v : factor)
        v = {d(gen), d(gen) - 1.0};
    for (auto _ : state) {
        std::fill(acc.begin(), acc.end(), std::complex<double>(1.0, 0.0));
        for (std::size_t s = 0; s < sections; ++s) {
            const std::complex<double> *f = factor.data() + s * bins;
            for (std::size_t i = 0; i < bins; ++i) {
                const double re = acc[i].real() * f[i].real() - acc[i].imag() * f[i].imag();
                const double im = acc[i].real() * f[i].imag() + acc[i].imag() * f[i].real();
                acc[i] = {re, im};
            }
        }
        benchmark::DoNotOptimize(acc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8193 * 28);
}
BENCHMARK(BM_ComplexMultiplyFloor);

void BM_Fir1024Spectrum(benchmark::State &state)
{
    GridFft gf(FrequencyGrid{});
    std::vector<float> taps(1024);
    std::mt19937 gen(2);
    std::normal_distribution<float> d;
    for (float &t : taps)
        t = d(gen);
    for (auto _ : state)
        benchmark::DoNotOptimize(FirFilter::make(gf, taps, 512));
}
BENCHMARK(BM_Fir1024Spectrum);

// The same with its own FFT set-up per filter, as fromTaps does.
void BM_Fir1024FromTaps(benchmark::State &state)
{
    std::vector<float> taps(1024, 0.01f);
    const FrequencyGrid g;
    for (auto _ : state)
        benchmark::DoNotOptimize(FirFilter::fromTaps(taps, g, false));
}
BENCHMARK(BM_Fir1024FromTaps);

} // namespace
