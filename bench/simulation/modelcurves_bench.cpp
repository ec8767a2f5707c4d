// The simulation's curve work on a routed system of twelve measured boxes (5° spheres): the broadband level at
// 10,000 venue points on one shared system (goal: at most 1 s on eight cores, at least 0.8 × 8 times as fast
// as on one thread), and an auto-EQ's curves over an area of 1,000 samples on the 8193-point grid (goal: at
// most 1.5 s on eight cores, linear in samples, the same speed-up), beside the way that walks every sample's
// paths anew. Arguments: threads (and samples).

#include "core/dsp/audiosystem.h"
#include "core/dsp/excitationspectrum.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/logbandaxis.h"
#include "core/dsp/measuredradiator.h"
#include "core/dsp/parallelwork.h"
#include "core/dsp/radiatormeasurementdat.h"
#include "logic/simulation/modelcurves.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

// Builds the same twelve-box system for each benchmark and times curve evaluation on it for a
// given number of threads. The measurement is created once per process and shared by the twelve
// radiators, while the system and the points or samples are rebuilt on each call of a benchmark
// function, before its timed loop. Each benchmark first sets the size of the global thread pool
// from its first argument. The random points come from a fixed seed, so runs with different thread
// counts work on equal input and their times can be compared.
std::shared_ptr<const Ost::RadiatorMeasurement> curvesBenchMeasurement()
{
    static const std::shared_ptr<const Ost::RadiatorMeasurement> m = [] {
        const Ost::LogBandAxis &axis = Ost::defaultBandAxis();
        const int nF = int(axis.edges.size()), nH = 37, nV = 72;
        std::vector<float> values;
        // Two blocks of nV × nH × nF floats, magnitudes before phases, with the frequency index
        // running fastest and h next. At h = 0 each magnitude is 3 and each phase 0; at h = 36 and
        // k = 0 the magnitude is 3 / 2.8, about 1.07, and it falls further as k grows.
        values.reserve(std::size_t(2 * nF * nH * nV));
        for (int part = 0; part < 2; ++part)
            for (int v = 0; v < nV; ++v)
                for (int h = 0; h < nH; ++h)
                    for (int k = 0; k < nF; ++k)
                        values.push_back(part == 0 ? 3.0f / (1.0f + 0.05f * h * (1.0f + k / 60.0f))
                                                   : -0.001f * k * h);
        std::string bytes(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
        return std::make_shared<Ost::RadiatorMeasurementDat<0, 360>>(std::make_unique<std::istringstream>(bytes),
                                                                      5, 5, 2.83f, axis, 0.0);
    }();
    return m;
}

// Twelve boxes on one amplifier's outputs, each with its gain and delay; a falling excitation.
Ost::AudioSystem curvesBenchSystem()
{
    constexpr int boxes = 12;
    Ost::AudioSystem system;
    std::vector<Ost::FilterPtr> outputs;
    for (int i = 0; i < boxes; ++i) {
        auto f = std::make_shared<Ost::GainDelayPhaseFilter>();
        // Gains run from 0.5 to 1.05 and delays from 0 to 0.0022, so no two boxes are driven
        // alike.
        f->gain = 0.5 + 0.05 * i;
        f->delay = 0.0002 * i;
        outputs.push_back(f);
    }
    // One input filter feeds twelve outputs: each output's routing list holds the single index 0.
    Ost::AudioSystem::DSP dsp({std::make_shared<Ost::GainDelayPhaseFilter>()}, outputs,
                              std::vector<std::vector<std::size_t>>(std::size_t(boxes), {0}));
    system.dsps.push_back(dsp);
    for (int i = 0; i < boxes; ++i) {
        Ost::AudioSystem::Speaker s({std::make_shared<Ost::MeasuredRadiator>(curvesBenchMeasurement())});
        // The third coordinate runs from 3.0 to 6.3 and the rotation from -0.3 to 0.25, with 0 at
        // i = 6.
        s.setPosition(0.0, 0.0, 3.0 + 0.3 * i);
        s.setRotation(0.05 * (i - boxes / 2));
        system.addSpeaker(s);
        system.connections[s.input(0)] = dsp.output(std::size_t(i));
    }
    system.environment->airAbsorption = true;
    // Sized by the system's own grid, which is also handed over with the spectrum. Values fall as
    // 1 / sqrt(1 + k): 1 at bin 0, 0.5 at bin 3.
    Ost::CxFloatVector spectrum(system.grid.binCount);
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = {1.0f / std::sqrt(1.0f + float(k)), 0.0f};
    system.setExcitationSpectrum(std::make_shared<Ost::ExcitationSpectrum>(std::move(spectrum), system.grid));
    return system;
}

std::vector<Ost::Point> curvesBenchPoints(int n)
{
    // Drawing in sequence from one seed makes the 250 points of a small run the first 250 of the
    // run with 1,000. The braced list below evaluates x, y and z from left to right, which keeps
    // that sequence defined.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(2.0, 40.0), y(-15.0, 15.0), z(0.0, 2.0);
    std::vector<Ost::Point> points(static_cast<std::size_t>(n));
    for (Ost::Point &p : points)
        p = {x(rng), y(rng), z(rng)};
    return points;
}

// Equal weights that sum to 1, for example 0.004 each for 250 samples.
QVector<Tav::ModelCurveSample> curvesBenchSamples(int n)
{
    QVector<Tav::ModelCurveSample> samples;
    for (const Ost::Point &p : curvesBenchPoints(n))
        samples.append(Tav::ModelCurveSample(p, 1.0 / n));
    return samples;
}

// The pool is global and keeps its size after a benchmark ends, so each benchmark has to call this
// before its parallel work. The counter reports the thread count that ParallelWork itself sees.
void curvesBenchThreads(benchmark::State &state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(int(state.range(0)));
    state.counters["threads"] = Ost::ParallelWork::threads();
}

void BM_VenueBroadbandLevels(benchmark::State &state)
{
    curvesBenchThreads(state);
    const Ost::AudioSystem system = curvesBenchSystem();
    const std::vector<Ost::Point> points = curvesBenchPoints(10000);
    std::vector<double> levels(points.size());
    for (auto _ : state) {
        // Each index writes its own element of the preallocated vector, so the threads need no
        // lock.
        Ost::ParallelWork::forEach(points.size(), [&](std::size_t i) {
            levels[i] = Tav::bandLevelCurve(system, points[i], 0).front().y();
        });
        benchmark::DoNotOptimize(levels.data());
    }
}
// Wall time is what shows the speed-up; the default CPU time covers the calling thread and misses
// the work of the pool's threads.
BENCHMARK(BM_VenueBroadbandLevels)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoEqAreaCurves(benchmark::State &state)
{
    curvesBenchThreads(state);
    const Ost::AudioSystem system = curvesBenchSystem();
    const QVector<Tav::ModelCurveSample> samples = curvesBenchSamples(int(state.range(1)));
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    for (auto _ : state) {
        const Tav::Qem::AutoEqCurves curves = Tav::modelCurvesOfSamples(system, samples, {}, grid);
        benchmark::DoNotOptimize(curves.modelCurve.data());
    }
}
// 1 against 8 threads at 1,000 samples gives the speed-up; 250, 500 and 1,000 samples at 8 threads
// show whether the time grows linearly.
BENCHMARK(BM_AutoEqAreaCurves)
    ->Args({1, 1000})
    ->Args({8, 250})
    ->Args({8, 500})
    ->Args({8, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same reduction with every sample evaluating its paths on the grid itself.
void BM_AutoEqAreaCurvesWalkingPaths(benchmark::State &state)
{
    curvesBenchThreads(state);
    const Ost::AudioSystem system = curvesBenchSystem();
    const QVector<Tav::ModelCurveSample> samples = curvesBenchSamples(int(state.range(1)));
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    const std::vector<double> frequencies = Tav::modelCurveFrequencies(grid);
    for (auto _ : state) {
        std::vector<Tav::ModelCurveSampleResult> sampleResults(std::size_t(samples.size()));
        Ost::ParallelWork::forEach(sampleResults.size(), [&](std::size_t i) {
            sampleResults[i] = {system.splCurveDb(frequencies, samples[int(i)].first), samples[int(i)].second};
        });
        // The curves are computed in parallel above, but they are added up here on the calling
        // thread in sample order. The reduction starts with the full sample count and one zero per
        // bin of the grid.
        Tav::ModelCurveReduction reduction;
        reduction.remaining = samples.size();
        reduction.sum.assign(grid.binCount, 0.0);
        reduction.grid = grid;
        Tav::Qem::AutoEqCurves curves;
        for (const auto &sampleResult : sampleResults)
            Tav::accumulateModelCurves(reduction, curves, sampleResult);
        benchmark::DoNotOptimize(curves.modelCurve.data());
    }
}
// To be read against the run of BM_AutoEqAreaCurves with the same arguments, 8 threads and 250
// samples.
BENCHMARK(BM_AutoEqAreaCurvesWalkingPaths)
    ->Args({8, 250})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
