// The FIRs of a 6-output preset designed on the global thread pool: from the first request to the last
// completion, wall-clock time (the designs run in parallel). Each output designs 1024 taps from a measured
// response; the design itself is bench/firdesign's.

#include "bench/curves/benchapplication.h"
#include "core/preset/dpreset.h"
#include "logic/curves/fircurvecalculator.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The pre-FIR response of every output: complete from the start.
class MeasuredSource : public Tav::CurveCalculator
{
public:
    MeasuredSource()
    {
        m_response.grid = Ost::FrequencyGrid::forSampleRate(48000);
        // The magnitude climbs from 0.3 at bin 0 to just under 1.3 and is zero nowhere; the phase
        // falls by 0.004 rad per bin, which is a pure delay.
        for (std::size_t i = 0; i < m_response.grid.binCount; ++i)
            m_response.values.push_back(std::polar(float(0.3 + i / 8193.0), float(-0.004 * i)));
        m_response.grid.offsetMs = 8.0;
    }
    int state() const override { return StateComplete; }
    QList<ResultType> resultTypes() const override { return {CurveResult}; }
    Tav::FullCurveId id() const override { return {Tav::FullCurveId::PreFir, Tav::FullCurveId::Output, 0}; }
    // Nothing to start: the curve exists from construction on, so six calculators can share one
    // source.
    void request() override {}
    Ost::SampledResponse curve() const override { return m_response; }

private:
    Ost::SampledResponse m_response;
};

void BM_SixFirDesignsOnThePool(benchmark::State &state)
{
    benchApplication();
    static Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
    preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 6);
    const double crossovers[] = {80, 250, 800, 2500, 8000};
    for (int n = 0; n < 6; ++n) {
        const Ost::TIAddr fir{"device", "output", n, "crossover-fir"};
        preset->setValue(fir.child("active"), true);
        preset->setValue(fir.child("taps"), 1024);
        // Neighbours share a crossover: output 2 gets 250 and 800. Output 0 sets no index 0 and
        // output 5 no index 1; those keep the preset's own value.
        if (n > 0)
            preset->setValue(fir.child("frequency", 0), crossovers[n - 1]);
        if (n < 5)
            preset->setValue(fir.child("frequency", 1), crossovers[n]);
    }
    QVector<double> frequencies;
    // Evenly spaced on a log scale, from 20 Hz to 20 * 1200 = 24000 Hz.
    for (int i = 0; i < 1000; ++i)
        frequencies.append(20.0 * std::pow(1200.0, i / 999.0));
    auto source = std::make_shared<MeasuredSource>();

    for (auto _ : state) {
        // New calculators in each pass, so that no finished design carries over. The loop is
        // declared after them and goes first, which cuts the connections before they are
        // destroyed.
        std::vector<std::shared_ptr<Tav::FirCurveCalculator>> firs;
        QEventLoop loop;
        int pending = 6;
        for (int n = 0; n < 6; ++n) {
            firs.push_back(std::make_shared<Tav::FirCurveCalculator>(source, frequencies, preset.get(),
                                                                     Ost::TIAddr{"device", "output", n}));
            QObject::connect(firs.back().get(), &Tav::CurveCalculator::resultCompleted, &loop, [&] {
                if (--pending == 0)
                    loop.quit();
            });
        }
        // Requested only once all six are connected, so that the countdown misses no completion.
        for (const auto &fir : firs)
            fir->request();
        // Bounds the wait to 120 s. The timer is tied to this loop, so one left over cannot quit
        // the next pass's loop.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        if (pending != 0)
            state.SkipWithError("designs did not complete");
        for (const auto &fir : firs) {
            // The cast gives null for a missing filter or one of another type.
            const auto *f = dynamic_cast<const Ost::FirFilter *>(fir->filter());
            if (fir->isFirFailed() || !f || f->taps().size() != 1024)
                state.SkipWithError("a design failed");
        }
    }
}
// Real time, because this thread's CPU time would leave out the work of the pool threads.
BENCHMARK(BM_SixFirDesignsOnThePool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
