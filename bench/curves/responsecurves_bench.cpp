// The acoustic response of one output on the 8193-bin grid at 48 kHz: its pre-FIR response and its total
// (PreFir plus Net), with 10 active EQs, 3 crossover filters and a stored 1024-tap FIR, measured through the
// output calculator's curveOn (which also takes the measurement to the grid). Goal: at most 2 ms.
// BM_OutputChainPerBin is the same product with one virtual response call per filter and bin, the form the
// grid evaluation replaces.

#include "bench/curves/benchapplication.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"
#include "logic/curves/firsourcecurvecalculator.h"
#include "logic/curves/measurementcurvecalculator.h"
#include "logic/curves/outputcurvecalculator.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/outputlayout.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// The FIR of the output as its calculator offers it: the stored taps on the design grid.
class StoredFir : public Tav::CurveCalculator
{
public:
    // Takes over the filter; filter() only lends it, so the pointer is valid as long as this
    // object lives.
    explicit StoredFir(std::unique_ptr<Ost::FirFilter> fir) : m_fir(std::move(fir)) {}
    // Complete from the start, so the output calculator has no design to wait for.
    int state() const override { return StateComplete; }
    QList<ResultType> resultTypes() const override { return {FilterResult}; }
    Tav::FullCurveId id() const override { return {Tav::FullCurveId::Fir, Tav::FullCurveId::Output, 0}; }
    void request() override {}
    const Ost::Filter *filter() const override { return m_fir.get(); }

private:
    std::unique_ptr<Ost::FirFilter> m_fir;
};

struct OneOutput
{
    OneOutput()
    {
        benchApplication();
        // Set before the project is opened, so that a data path taken from the environment lies in
        // the temporary directory.
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        manager = Tav::DbManager::openWorkingProject(&repository, nullptr);
        preset.reset(repository.createPreset(6500));
        preset->setContext(manager->presetContext());

        const Ost::TIAddr out{"device", "output", 0};
        const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
        Ost::SampledResponse measured;
        measured.grid = grid;
        // The magnitude rises from 0.2 to just under 1.2, with a linear phase of -0.005 rad per
        // bin.
        for (std::size_t i = 0; i < grid.binCount; ++i)
            measured.values.push_back(std::polar(float(0.2 + i / 8193.0), float(-0.005 * i)));
        manager->measurementModel()->addMeasurement(QStringLiteral("m"), measured);
        preset->setValue(out.child("measurement-id"), 1);

        preset->setChildCount(out, QStringLiteral("eq"), 10);
        // The frequencies run from 40 Hz to 40 * 1.8^9, about 7.9 kHz, and the gains alternate
        // between 4 and -3, so that no EQ is flat.
        for (int i = 0; i < 10; ++i) {
            const Ost::TIAddr eq = out.child("eq", i);
            preset->setValue(eq.child("eqtype"), 4);
            preset->setValue(eq.child("frequency"), 40.0 * std::pow(1.8, i));
            preset->setValue(eq.child("gain"), i % 2 ? -3.0 : 4.0);
            preset->setValue(eq.child("quality"), 1.0 + 0.2 * i);
            preset->setValue(eq.child("active"), true);
        }
        preset->setChildCount(out, QStringLiteral("filter"), 3);
        const double frequencies[] = {60.0, 2500.0, 18000.0};
        for (int i = 0; i < 3; ++i) {
            const Ost::TIAddr f = out.child("filter", i);
            preset->setValue(f.child("filtertype"), i == 0 ? 1 : 0);
            preset->setValue(f.child("frequency"), frequencies[i]);
            preset->setValue(f.child("characteristic"), 3);
            preset->setValue(f.child("order"), "4");
            preset->setValue(f.child("active"), true);
        }
        Ost::FloatVector taps;
        // A 0.1 rad per sample cosine, about 764 Hz at 48 kHz, under an envelope that is 1 at tap
        // 512 and falls to about 0.006 at tap 0.
        for (int i = 0; i < 1024; ++i)
            taps.append(float(std::exp(-0.01 * std::abs(i - 512)) * std::cos(0.1 * i)));
        Ost::TreeItem *firItem = preset->item(out.child("fir"));
        firItem->setValue(QVariant::fromValue(taps));
        // 32768 steps of 48000 * pi / 32768 add up to 48000 * pi, the angular frequency of 24 kHz.
        // That is about 0.73 Hz per step, four times finer than the measurement's grid.
        const Ost::FrequencyGrid design{48000, 32769, 48000 * M_PI / 32768, 0.0};

        m = std::make_shared<Tav::MeasurementCurveCalculator>(
            manager->measurementModel(), preset.get(), out.child("measurement-id"),
            Ost::TIAddr{"device", "measurement-mic-distance"});
        // The chain is built from its start: the measurement feeds the pre-FIR source, and that
        // source and the stored FIR feed the output calculator.
        source = std::make_shared<Tav::FirSourceCurveCalculator>(m, preset.get(), out, manager->measurementModel());
        fir = std::make_shared<StoredFir>(Ost::makeFirFilterFromItem(firItem, design, true));
        net = std::make_shared<Tav::OutputCurveCalculator>(source, fir, preset.get(), out);
        QEventLoop loop;
        // Connected before the request, so that the completion is not missed. After 20 s the loop
        // ends anyway without an error; BM_PreFirPlusNet checks the state before it measures.
        QObject::connect(net.get(), &Tav::CurveCalculator::resultCompleted, &loop, &QEventLoop::quit);
        net->request();
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // Read after the calculation, so that curveOn is later asked for the very grid the
        // measurement curve has.
        gridOfMeasurement = m->curve().grid;
    }

    // The order of the members matters: they are destroyed from the last to the first. The
    // calculators go before the preset and the manager whose objects they were given, and the
    // directory goes last, after the manager that works in it.
    QTemporaryDir dir;
    Tav::DCRUniversal repository{QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()};
    std::unique_ptr<Tav::DbManager> manager;
    std::unique_ptr<Ost::DPreset> preset;
    std::shared_ptr<Tav::MeasurementCurveCalculator> m;
    std::shared_ptr<Tav::FirSourceCurveCalculator> source;
    std::shared_ptr<StoredFir> fir;
    std::shared_ptr<Tav::OutputCurveCalculator> net;
    Ost::FrequencyGrid gridOfMeasurement;
};

OneOutput &fixture()
{
    // Built on first use and shared by both benchmarks, outside their timed loops. The application
    // object is completed inside this constructor and is therefore destroyed after the fixture.
    static OneOutput f;
    return f;
}

void BM_PreFirPlusNet(benchmark::State &state)
{
    OneOutput &f = fixture();
    if (f.net->state() != Tav::CurveCalculator::StateComplete) {
        state.SkipWithError("the output did not compute");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.net->curveOn(f.gridOfMeasurement));
    // One item is one bin, so the reported rate is bins per second.
    state.SetItemsProcessed(state.iterations() * 8193);
}
BENCHMARK(BM_PreFirPlusNet)->Unit(benchmark::kMillisecond);

// The same product, filter by filter, one virtual response call per bin.
void BM_OutputChainPerBin(benchmark::State &state)
{
    OneOutput &f = fixture();
    const Ost::TreeItem *item = f.preset->item(Ost::TIAddr{"device", "output", 0});
    const Ost::SampledResponse measured = f.m->curve();
    // The factor is ln(10) / 20, so this equals 10^(level / 20): 0 gives 1, and -20 gives 0.1.
    // Like the frequencies below, it is worked out once, outside the timed loop.
    const float level = float(std::exp(Tav::outputMaxLevelDbuWithExtGain(*f.preset, Ost::TIAddr{"device", "output", 0}) *
                                       0.1151292546497023));
    const std::vector<double> hz = Tav::gridFrequencies(measured.grid);
    const double fs = 48000.0;
    for (auto _ : state) {
        // A fresh copy in each pass, because the filters multiply into v in place; without it each
        // pass would filter the result of the one before.
        Ost::CxFloatVector v = measured.values;
        Tav::applyItemFiltersToCurve(v, hz, item->children(QStringLiteral("eq")), fs);
        for (std::complex<float> &x : v)
            x *= level;
        Tav::applyItemFiltersToCurve(v, hz, item->children(QStringLiteral("filter")), fs);
        Tav::multiplyByFilterResponse(v, hz, *f.fir->filter());
        // This filter is built from the item in every pass, so its construction counts in the
        // time. The temporary lives until the call returns.
        Tav::multiplyByFilterResponse(v, hz, *Ost::makeGainDelayPhaseFilterFromItem(item, fs));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * 8193);
}
BENCHMARK(BM_OutputChainPerBin)->Unit(benchmark::kMillisecond);

} // namespace
