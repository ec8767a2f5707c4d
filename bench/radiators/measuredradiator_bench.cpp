// Pressure of a measured loudspeaker at one point over all 8193 bins of the default grid, for a full-sphere
// balloon at 5° (73 × 37 rows kept in memory) and its arithmetic floor (the interpolation alone).

#include "core/dsp/measuredradiator.h"
#include "core/dsp/radiatormeasurementballoon.h"
#include "core/dsp/spkfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>

using namespace Ost;

namespace {

// Times the response of one measured loudspeaker over every bin of the default grid, and the bare
// balloon interpolation over the same frequencies as its floor. Both use one balloon, built in
// memory on first use and then shared, whose directions all get the same spectrum.
std::shared_ptr<const RadiatorMeasurement> fullBalloon()
{
    static const std::shared_ptr<const RadiatorMeasurement> m = [] {
        const FrequencyGrid grid; // 48000 Hz, 8193 bins
        CxFloatVector s(grid.binCount);
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = std::polar(1.0f / (1.0f + k * 1e-3f), -0.002f * k);
        auto out = std::make_shared<std::ostringstream>();
        SpkWriter w(out, grid, 1);
        w.writeData(s);
        const std::string bytes = out->str();
        // The two arguments are ignored, and each call opens a fresh stream that reads from the
        // first byte. The bytes are captured by copy, so the getter stays valid after this
        // function's locals are gone.
        const SpkStreamGetter getter = [bytes](int, int) { return std::make_unique<std::istringstream>(bytes); };
        return std::make_shared<RadiatorMeasurementBalloon<0, 360>>(getter, 5, 5, 2.83f);
    }();
    return m;
}

std::vector<double> gridFrequencies()
{
    const FrequencyGrid grid;
    std::vector<double> omegas(grid.binCount);
    for (std::size_t i = 0; i < omegas.size(); ++i)
        omegas[i] = double(i) * grid.step;
    return omegas;
}

void BM_MeasuredRadiatorPressureAllBins(benchmark::State &state)
{
    const MeasuredRadiator r(fullBalloon());
    const std::vector<double> omegas = gridFrequencies();
    const Point at{7.0, 2.5, -1.2};
    for (auto _ : state)
        benchmark::DoNotOptimize(r.response(omegas, at));
    // Items are bins in both benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * int64_t(omegas.size()));
}
BENCHMARK(BM_MeasuredRadiatorPressureAllBins)->Unit(benchmark::kMicrosecond);

void BM_BalloonSampleAllBins(benchmark::State &state)
{
    const auto m = fullBalloon();
    const std::vector<double> omegas = gridFrequencies();
    for (auto _ : state) {
        float sum = 0.0f;
        // The direction stays fixed and only the frequency changes; the sum makes every sample
        // count towards the result.
        for (double w : omegas)
            sum += m->sample(float(w), 0.4f, -1.9f).magnitude;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(omegas.size()));
}
BENCHMARK(BM_BalloonSampleAllBins)->Unit(benchmark::kMicrosecond);

} // namespace
