// The hot path of editing: the signal-flow simulation of a preset with 2 inputs and 6 outputs at 48 kHz. Each
// output has 10 active EQs, 3 crossover filters, a stored 1024-tap FIR and a measurement of 8193 bins; each
// input has 10 EQs. A stand-in for the plots asks for every curve it shows whenever it becomes invalid.
//
// BM_EqEditRecompute: one EQ-gain edit of output 0, until every invalidated curve is complete again. Goal: at
// most 16 ms.
// BM_SampleRateRebuild: the sample rate changed to 96000 Hz, until the new graph is built and every curve
// computed. Goal: at most 60 ms. (The way back to 48000 Hz is not timed.)
//
// Time is wall-clock from the edit to the last completion, which includes the calculators' 1 ms coalescing
// timers; the CPU column is the GUI thread's work. The argument says which curves the plots show: 0 every
// curve, 1 the acoustic ones (measurement, pre-FIR, output total, sum, input total), 2 the filter ones (IIR,
// master and room EQ, crossover, net filter, net filter at the amplifier). The FIR curves are always computed
// (from the stored taps; no design runs).

#include "bench/curves/benchapplication.h"
#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/treeitem.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using Tav::FullCurveId;

bool isAcoustic(int kind)
{
    return kind == FullCurveId::Measurement || kind == FullCurveId::PreFir || kind == FullCurveId::Net ||
           kind == FullCurveId::Sum;
}

// Which curves a plot shows: 0 all, 1 acoustic, 2 filter; the FIR curves always.
bool isShown(int kind, int which)
{
    if (kind == FullCurveId::Fir)
        return true;
    return which == 0 || (which == 1) == isAcoustic(kind);
}

class SixOutputs
{
public:
    SixOutputs()
    {
        benchApplication();
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
        m_manager = Tav::DbManager::openWorkingProject(&m_repository, nullptr);
        m_preset.reset(m_repository.createPreset(6500));
        m_preset->setContext(m_manager->presetContext());
        build();
        m_sim = std::make_unique<Tav::SignalFlowSim>(m_preset.get(), m_manager->measurementModel());
        QObject::connect(m_sim.get(), &Tav::SignalFlowSim::resultInvalidated, [this](Tav::FullCurveId id) {
            if (id.kind != FullCurveId::Fir && isShown(id.kind, m_which) && m_sim->hasCurve(id) &&
                !m_sim->isCurveComplete(id))
                m_sim->requestCurve(id);
        });
    }

    // Shows the curves of the kind and waits until they are complete; false after 60 s.
    bool show(int which)
    {
        m_which = which;
        for (const FullCurveId &id : shown()) {
            if (id.kind != FullCurveId::Fir && !m_sim->isCurveComplete(id))
                m_sim->requestCurve(id);
        }
        return waitComplete();
    }

    bool waitComplete()
    {
        QElapsedTimer bound;
        bound.start();
        while (bound.elapsed() < 60000) {
            bool all = true;
            for (const FullCurveId &id : shown())
                all = all && m_sim->isCurveComplete(id);
            if (all)
                return true;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return false;
    }

    int shownCount() const { return shown().size(); }
    Ost::DPreset &preset() { return *m_preset; }

private:
    QList<FullCurveId> shown() const
    {
        QList<FullCurveId> ids;
        for (int direction : {int(FullCurveId::Input), int(FullCurveId::Output)}) {
            for (int index = 0; index < 6; ++index) {
                for (int kind = 0; kind < FullCurveId::NoKind; ++kind) {
                    const FullCurveId id{kind, direction, index};
                    if (isShown(kind, m_which) && m_sim->hasCurve(id))
                        ids.append(id);
                }
            }
        }
        return ids;
    }

    void setEqs(const Ost::TIAddr &channel, double base)
    {
        m_preset->setChildCount(channel, QStringLiteral("eq"), 10);
        for (int i = 0; i < 10; ++i) {
            const Ost::TIAddr eq = channel.child("eq", i);
            m_preset->setValue(eq.child("eqtype"), 4);
            m_preset->setValue(eq.child("frequency"), base * std::pow(1.8, i));
            m_preset->setValue(eq.child("gain"), i % 2 ? -3.0 : 4.0);
            m_preset->setValue(eq.child("quality"), 1.0 + 0.2 * i);
            m_preset->setValue(eq.child("active"), true);
        }
    }

    void build()
    {
        const Ost::TIAddr device{"device"};
        m_preset->setValue(device.child("auto-pre-delay"), false);
        m_preset->setChildCount(device, QStringLiteral("output"), 6);
        // Two input types among the outputs make two inputs: 0 feeds outputs 0–2, 1 feeds 3–5.
        for (int n = 0; n < 6; ++n)
            m_preset->setValue(Ost::TIAddr{"device", "output", n, "inputtype"}, n < 3 ? 3 : 4);

        Tav::DefaultFlatMeasurementListModel *model = m_manager->measurementModel();
        const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
        for (int n = 0; n < 6; ++n) {
            Ost::SampledResponse measured;
            measured.grid = grid;
            for (std::size_t i = 0; i < grid.binCount; ++i)
                measured.values.push_back(std::polar(float(0.2 + (n + 1) * i / 8193.0), float(-0.005 * i)));
            model->addMeasurement(QStringLiteral("m%1").arg(n), measured);
        }

        Ost::FloatVector taps;
        for (int i = 0; i < 1024; ++i)
            taps.append(float(std::exp(-0.01 * std::abs(i - 512)) * std::cos(0.1 * i)));
        const double frequencies[] = {60.0, 2500.0, 18000.0};
        for (int n = 0; n < 6; ++n) {
            const Ost::TIAddr out{"device", "output", n};
            m_preset->setValue(out.child("measurement-id"), n + 1);
            setEqs(out, 40.0 + 5 * n);
            m_preset->setChildCount(out, QStringLiteral("filter"), 3);
            for (int i = 0; i < 3; ++i) {
                const Ost::TIAddr f = out.child("filter", i);
                m_preset->setValue(f.child("filtertype"), i == 0 ? 1 : 0);
                m_preset->setValue(f.child("frequency"), frequencies[i]);
                m_preset->setValue(f.child("characteristic"), 3);
                m_preset->setValue(f.child("order"), "4");
                m_preset->setValue(f.child("active"), true);
            }
            m_preset->setValue(out.child("crossover-fir").child("active"), true);
            m_preset->setValue(out.child("crossover-fir").child("algorithm-id"), 3);
            m_preset->item(out.child("fir"))->setValue(QVariant::fromValue(taps));
        }
        for (int i = 0; i < 2; ++i)
            setEqs(Ost::inputPath(i), 30.0 + 7 * i);
    }

    QTemporaryDir m_dir;
    Tav::DCRUniversal m_repository{QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()};
    std::unique_ptr<Tav::DbManager> m_manager;
    std::unique_ptr<Ost::DPreset> m_preset;
    std::unique_ptr<Tav::SignalFlowSim> m_sim;
    int m_which = 0;
};

SixOutputs &sixOutputs()
{
    static SixOutputs f;
    return f;
}

void BM_EqEditRecompute(benchmark::State &state)
{
    SixOutputs &f = sixOutputs();
    const int which = int(state.range(0));
    if (!f.show(which)) {
        state.SkipWithError("the curves did not complete");
        return;
    }
    const Ost::TIAddr gain{"device", "output", 0, "eq", 0, "gain"};
    double value = 4.0;
    for (auto _ : state) {
        value = value == 4.0 ? 2.0 : 4.0;
        QElapsedTimer t;
        t.start();
        f.preset().setValue(gain, value);
        if (!f.waitComplete()) {
            state.SkipWithError("the curves did not complete");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) * 1e-9);
    }
    state.counters["curves"] = f.shownCount();
}
BENCHMARK(BM_EqEditRecompute)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

void BM_SampleRateRebuild(benchmark::State &state)
{
    SixOutputs &f = sixOutputs();
    const int which = int(state.range(0));
    const Ost::TIAddr sampleRate{"device", "samplerate"};
    if (!f.show(which)) {
        state.SkipWithError("the curves did not complete");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f.preset().setValue(sampleRate, 96000);
        const bool done = f.waitComplete();
        const double seconds = double(t.nsecsElapsed()) * 1e-9;
        state.PauseTiming();
        f.preset().setValue(sampleRate, 48000);
        const bool back = f.waitComplete();
        state.ResumeTiming();
        if (!done || !back) {
            state.SkipWithError("the curves did not complete");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["curves"] = f.shownCount();
}
BENCHMARK(BM_SampleRateRebuild)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

} // namespace
