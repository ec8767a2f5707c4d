// Total level of an audio system of measured loudspeakers at many listener points over the default band axis,
// one point after another and side by side on the parallel work's threads, on the shared read-only system (as
// the simulation does).
// Arguments: loudspeakers, points.

#include "core/dsp/audiosystem.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/measuredradiator.h"
#include "core/dsp/parallelwork.h"
#include "core/dsp/radiatormeasurementdat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace Ost;

namespace {

// A full sphere at 5° on the default band axis: magnitudes falling off axis, phases with a small delay.
std::shared_ptr<const RadiatorMeasurement> datMeasurement()
{
    // Built on the first call and then shared by every loudspeaker of every system.
    static const std::shared_ptr<const RadiatorMeasurement> m = [] {
        const LogBandAxis &axis = defaultBandAxis();
        // At 5° steps, 37 values cover 0 to 180° with both ends, and 72 cover a full turn without
        // repeating 0° at 360°.
        const int nF = int(axis.edges.size()), nH = 37, nV = 72;
        std::vector<float> values;
        values.reserve(std::size_t(2 * nF * nH * nV));
        // All magnitudes come before all phases; within each part the band runs fastest, then h,
        // then v. On axis (h = 0) the magnitude is 3 and the phase 0 in every band; at h = 36, k =
        // 60 the magnitude is 3 / (1 + 1.8 * 2), about 0.65.
        for (int part = 0; part < 2; ++part)
            for (int v = 0; v < nV; ++v)
                for (int h = 0; h < nH; ++h)
                    for (int k = 0; k < nF; ++k)
                        values.push_back(part == 0 ? 3.0f / (1.0f + 0.05f * h * (1.0f + k / 60.0f)) : -0.001f * k * h);
        std::string bytes(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
        return std::make_shared<RadiatorMeasurementDat<0, 360>>(std::make_unique<std::istringstream>(bytes), 5, 5,
                                                                 2.83f, axis, 0.0);
    }();
    return m;
}

AudioSystem makeSystem(int loudspeakers)
{
    AudioSystem sys;
    std::vector<FilterPtr> outputs;
    for (int i = 0; i < loudspeakers; ++i) {
        auto f = std::make_shared<GainDelayPhaseFilter>();
        // Every output differs: with 12 loudspeakers the last has gain 1.05 and delay 0.0022.
        f->gain = 0.5 + 0.05 * i;
        f->delay = 0.0002 * i;
        outputs.push_back(f);
    }
    // One input filter, and a routing list of {0} for every output, so each output is fed from
    // input 0.
    AudioSystem::DSP dsp({std::make_shared<GainDelayPhaseFilter>()}, outputs,
                         std::vector<std::vector<std::size_t>>(std::size_t(loudspeakers), {0}));
    sys.dsps.push_back(dsp);
    for (int i = 0; i < loudspeakers; ++i) {
        AudioSystem::Speaker s({std::make_shared<MeasuredRadiator>(datMeasurement())});
        s.setPosition(0.0, 0.0, 3.0 + 0.3 * i);
        // The integer division centres the fan for odd counts only: 3 loudspeakers give -0.05, 0
        // and 0.05, while 12 run from -0.30 to 0.25.
        s.setRotation(0.05 * (i - loudspeakers / 2));
        sys.addSpeaker(s);
        sys.connections[s.input(0)] = dsp.output(std::size_t(i));
    }
    sys.environment->airAbsorption = true;
    // A falling excitation spectrum on the system grid.
    CxFloatVector spectrum(sys.grid.binCount);
    // The 1 under the root keeps bin 0 finite: bin 0 gets 1, bin 3 gets 0.5.
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = {1.0f / std::sqrt(1.0f + float(k)), 0.0f};
    sys.setExcitationSpectrum(std::make_shared<ExcitationSpectrum>(std::move(spectrum), sys.grid));
    return sys;
}

std::vector<Point> listenerPoints(int n)
{
    // The fixed seed gives the same points on every call, so both benchmarks work on equal input.
    // With x from 2 upwards, no point comes nearer than 2 to the loudspeakers, which stand at x =
    // 0.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(2.0, 40.0), y(-15.0, 15.0), z(0.0, 2.0);
    std::vector<Point> pts(static_cast<std::size_t>(n));
    for (Point &p : pts)
        p = {x(rng), y(rng), z(rng)};
    return pts;
}

void BM_TotalSplSingleThread(benchmark::State &state)
{
    const AudioSystem sys = makeSystem(int(state.range(0)));
    const std::vector<Point> pts = listenerPoints(int(state.range(1)));
    const LogBandAxis &axis = defaultBandAxis();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Point &p : pts)
            sum += sys.totalSplDb(axis, p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_TotalSplParallel(benchmark::State &state)
{
    const AudioSystem sys = makeSystem(int(state.range(0)));
    const std::vector<Point> pts = listenerPoints(int(state.range(1)));
    const LogBandAxis &axis = defaultBandAxis();
    std::vector<double> levels(pts.size());
    for (auto _ : state) {
        // The vector has its full size beforehand and each index writes only its own element, so
        // the threads need no lock. The system is const and shared by them all.
        ParallelWork::forEach(pts.size(), [&](std::size_t i) { levels[i] = sys.totalSplDb(axis, pts[i]); });
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    state.counters["threads"] = ParallelWork::threads();
}

void systemSizes(benchmark::internal::Benchmark *b)
{
    // Three system sizes at equal points show the cost per loudspeaker; the extra 250-point run
    // shows how the cost follows the number of points.
    for (int speakers : {3, 6, 12})
        b->Args({speakers, 1000});
    b->Args({12, 250});
}

BENCHMARK(BM_TotalSplSingleThread)->Apply(systemSizes)->Unit(benchmark::kMillisecond);
// Work done on other threads is missing from the main thread's CPU time, so the parallel run is
// measured by wall clock.
BENCHMARK(BM_TotalSplParallel)->Apply(systemSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
