// Sampling and outlines of listener areas, as the simulation asks for them at 1 sample per metre. Goals: at
// most 20 ns per sample for a 1000 x 1000 m rectangle (about a million samples) and for an annular sector (r1
// 100, r2 600, alpha 120); under 100 us for the outline of the default annular sector.

#include "logic/presets/dcruniversal.h"
#include "logic/scenario/listeners/listenerarearect.h"
#include "logic/scenario/listeners/listenerareasector.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenariodbmanager.h"

#include <QDir>
#include <QGuiApplication>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

// One application and one scenario for every benchmark of the target, never destroyed.
Tav::ListenerObjectsModel &scenarioListeners()
{
    static int argc = 1;
    static char name[] = "ost_scenario_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication &app =
        qApp ? *static_cast<QGuiApplication *>(qApp) : *new QGuiApplication(argc, argv);
    (void)app;
    static const auto &repository = *new Tav::DCRUniversal(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    static const auto *manager = new std::shared_ptr<Tav::ScenarioDbManager>(
        Tav::ScenarioDbManager::open(&repository, nullptr, nullptr));
    return *(*manager)->listenerObjectsModel();
}

template<typename T> T *newArea(Tav::Qem::ListenerObjectType type)
{
    Tav::ListenerObjectsModel &listeners = scenarioListeners();
    const int id = listeners.addListenerObject(type);
    return qobject_cast<T *>(listeners.listenerAt(listeners.rowOfId(id)));
}

void BM_RectangleSamples(benchmark::State &state)
{
    auto *rect = newArea<Tav::ListenerAreaRect>(Tav::Qem::ListenerObjectType::RectangleArea);
    const double side = double(state.range(0));
    rect->setValue("rect.pos_x", side);
    rect->setValue("rect.pos_y", side);
    rect->setValue("rect.pos_z", 20.0);
    rect->setValue("dir_phi", 30.0);
    size_t samples = 0;
    for (auto _ : state) {
        const Tav::WeightedSamples weighted = rect->weightedSamples(1.0);
        samples = size_t(weighted.size());
        benchmark::DoNotOptimize(weighted.constData());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * samples));
    state.counters["samples"] = double(samples);
    state.counters["bytes_per_sample"] = double(sizeof(Tav::WeightedSample));
}
BENCHMARK(BM_RectangleSamples)->Arg(1000)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_AnnularSectorSamples(benchmark::State &state)
{
    auto *annular = newArea<Tav::ListenerAreaAnnularSector>(Tav::Qem::ListenerObjectType::AnnularSectorArea);
    annular->setValue("geom2.pos_x", 600.0);
    annular->setValue("geom.pos_x", 100.0);
    annular->setValue("geom.pos_y", 120.0);
    annular->setValue("geom.pos_z", 10.0);
    size_t samples = 0;
    for (auto _ : state) {
        const Tav::WeightedSamples weighted = annular->weightedSamples(1.0);
        samples = size_t(weighted.size());
        benchmark::DoNotOptimize(weighted.constData());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * samples));
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_AnnularSectorSamples)->Unit(benchmark::kMillisecond);

// The first call flattens the painter path; later ones with the same geometry reuse it.
void BM_AnnularSectorOutline(benchmark::State &state)
{
    auto *annular = newArea<Tav::ListenerAreaAnnularSector>(Tav::Qem::ListenerObjectType::AnnularSectorArea);
    const bool fresh = state.range(0) != 0;
    double phi = 0.0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            phi += 1.0;
            annular->setValue("dir_phi", phi);
            state.ResumeTiming();
        }
        const QPolygonF outline = annular->outline();
        benchmark::DoNotOptimize(outline.constData());
    }
}
BENCHMARK(BM_AnnularSectorOutline)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
