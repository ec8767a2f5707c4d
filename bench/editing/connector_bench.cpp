// Every preset change reaches every connector of the preset in the same call, and the designer holds about 50
// of them. One value change reaching 50 connectors of 40 bound widgets and 20 state functions each should
// cost at most 200 us (a 120 ms live batch of 10 changes then stays near 2 ms): a connector finds the widgets
// at the changed address and the states that read it without walking its lists.
//
// ChangeElsewhere: the change concerns no connector's widgets or states (a gain of an input).
// ChangeOfOneOutput: it reloads the widget that each connector of one output (a sixth of them) binds to that
// address. ChangeReadByStates: it re-evaluates the states of those connectors that read it.

#include "core/preset/dpreset.h"
#include "logic/presets/dcruniversal.h"
#include "ui/editing/uipresetconnector.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kConnectors = 50;
constexpr int kWidgets = 40;
constexpr int kStates = 20;
constexpr int kOutputs = 6;
constexpr int kEqs = 20;

using Ost::TIAddr;

struct Designer
{
    Designer()
    {
        static int argc = 1;
        static char name[] = "ost_editing_bench";
        static char *argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // One application for all benchmarks of the executable.
        if (!QApplication::instance())
            static QApplication app(argc, argv);
        form = std::make_unique<QWidget>();
        static Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
        preset.reset(repository.createPreset(6500));
        preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), kOutputs);
        for (int n = 0; n < kOutputs; ++n)
            preset->setChildCount(TIAddr{"device", "output", n}, QStringLiteral("eq"), kEqs);
        // Each connector edits one output: the EQ gains and frequencies, each widget with a state that reads
        // the EQ's type and activity.
        for (int k = 0; k < kConnectors; ++k) {
            auto *connector = new UiPresetConnector(preset.get());
            connector->setBaseAddress(TIAddr{"device", "output", k % kOutputs});
            for (int w = 0; w < kWidgets; ++w) {
                auto *box = new QDoubleSpinBox(form.get());
                box->setRange(-100000, 100000);
                const int eq = w / 2;
                connector->bind(box, TIAddr{"eq", eq, w % 2 == 0 ? "gain" : "frequency"});
                if (w < kStates) {
                    const TIAddr base{"device", "output", k % kOutputs, "eq", eq};
                    connector->setElementStateFunction(box, [base](const UiPresetConnector::PresetProxy &p) {
                        const bool on = p.value(base.child(QStringLiteral("active"))).toBool();
                        const int type = p.value(base.child(QStringLiteral("eqtype"))).toInt();
                        return on || type == 4 ? UiPresetConnector::Enabled : UiPresetConnector::Disabled;
                    });
                }
            }
            connector->reload();
        }
    }

    std::unique_ptr<QWidget> form;
    std::unique_ptr<Ost::DPreset> preset;
};

Designer &designer()
{
    static Designer d;
    return d;
}

void changeRepeatedly(benchmark::State &state, const TIAddr &address, double a, double b)
{
    Designer &d = designer();
    bool flip = false;
    for (auto _ : state) {
        d.preset->setValue(address, flip ? a : b);
        flip = !flip;
    }
    state.counters["connectors"] = kConnectors;
}

void BM_ChangeElsewhere(benchmark::State &state)
{
    changeRepeatedly(state, TIAddr{"device", "input", 0, "gain"}, -1.0, -2.0);
}
BENCHMARK(BM_ChangeElsewhere)->Unit(benchmark::kMicrosecond);

void BM_ChangeOfOneOutput(benchmark::State &state)
{
    changeRepeatedly(state, TIAddr{"device", "output", 2, "eq", 3, "gain"}, -1.0, -2.0);
}
BENCHMARK(BM_ChangeOfOneOutput)->Unit(benchmark::kMicrosecond);

void BM_ChangeReadByStates(benchmark::State &state)
{
    changeRepeatedly(state, TIAddr{"device", "output", 2, "eq", 3, "eqtype"}, 4, 2);
}
BENCHMARK(BM_ChangeReadByStates)->Unit(benchmark::kMicrosecond);

// The same change of a preset without connectors: the floor of the three above.
void BM_ChangeWithoutConnectors(benchmark::State &state)
{
    designer();
    static std::unique_ptr<Ost::DPreset> bare(designer().preset->clone());
    bool flip = false;
    for (auto _ : state) {
        bare->setValue(TIAddr{"device", "output", 2, "eq", 3, "gain"}, flip ? -1.0 : -2.0);
        flip = !flip;
    }
}
BENCHMARK(BM_ChangeWithoutConnectors)->Unit(benchmark::kMicrosecond);

} // namespace
