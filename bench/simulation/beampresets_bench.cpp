// A filterset change rewrites every output of a beam preset on the GUI thread (with the FIR stage), and the
// package-compatibility check writes a clone without it and compares: both for 16 channels of a typical library
// channel (a fourth-order crossover, two EQs, gain, delay and polarity) into the built-in Tobr description.

#include "core/dsp/biquadfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "logic/presets/dcruniversal.h"
#include "logic/simulation/beampresetwriting.h"
#include "logic/speakerlib/channelfilterstack.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using BeamBenchLimiter = Tav::SpeakerComponentDescription::Limiter;

const Tav::DCRUniversal &beamBenchRepository()
{
    static const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    return repository;
}

struct BeamBenchChannels
{
    Tav::ChannelStackList stacks;
    QVector<std::shared_ptr<BeamBenchLimiter>> limiters;
};

BeamBenchChannels beamBenchChannels(int n)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::defaultGrid();
    auto limiter = std::make_shared<BeamBenchLimiter>();
    limiter->ampMaxPower = 1000.0;
    limiter->speakerImpedance = 8.0;
    for (int j = 0; j < 2; ++j) {
        limiter->bands.append({400.0, {std::make_shared<Ost::BiquadFilter>(60.0, 3, 0.7, 0.0, grid)}});
        limiter->rmsBands.append({200.0, 0.3, 12.0, {std::make_shared<Ost::BiquadFilter>(900.0, 4, 1.4, -6.0, grid)}});
    }
    BeamBenchChannels channels;
    for (int i = 0; i < n; ++i) {
        auto stack = std::make_shared<Tav::ChannelFilterStack>();
        stack->addXover(std::make_shared<Ost::IirFilter>(800.0 + 10 * i, Ost::IirFilter::LowPass,
                                                         Ost::IirFilter::LinkwitzRiley, 4, grid));
        stack->addEq(std::make_shared<Ost::BiquadFilter>(2000.0, 4, 1.4, -3.0, grid));
        stack->addEq(std::make_shared<Ost::BiquadFilter>(120.0, 6, 0.7, 2.0, grid));
        stack->setDacOutDbu(10.0);
        stack->setGain(-3.0 + 0.1 * i);
        stack->setDelay((1.2345 + 0.01 * i) * 1e-3);
        stack->setPhaseInvert(i % 2 == 1);
        channels.stacks.append(stack);
        channels.limiters.append(limiter);
    }
    return channels;
}

const Ost::DeviceModelKey beamBenchIdentity(Ost::VendorId(3), 273, {7, 9});

void BM_ToFirStacks(benchmark::State &state)
{
    const BeamBenchChannels channels = beamBenchChannels(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Tav::toFirStacks(channels.stacks));
}
BENCHMARK(BM_ToFirStacks)->Arg(16)->Unit(benchmark::kMillisecond);

// writeFiltersToPreset with the FIR stage: the stacks into FIRs, then every output written.
void BM_WriteFiltersToPresetWithFirStage(benchmark::State &state)
{
    const BeamBenchChannels channels = beamBenchChannels(int(state.range(0)));
    std::unique_ptr<Ost::DPreset> preset(beamBenchRepository().createPreset(252));
    for (auto _ : state) {
        Tav::writeBeamPresetOutputs(*preset, Tav::toFirStacks(channels.stacks), channels.limiters,
                                    beamBenchIdentity);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteFiltersToPresetWithFirStage)->Arg(16)->Unit(benchmark::kMillisecond);

// computeWbxCompatible: a clone written without the FIR stage and compared without the output tuning.
void BM_ComputeWbxCompatible(benchmark::State &state)
{
    const BeamBenchChannels channels = beamBenchChannels(int(state.range(0)));
    std::unique_ptr<Ost::DPreset> preset(beamBenchRepository().createPreset(252));
    Tav::writeBeamPresetOutputs(*preset, Tav::toFirStacks(channels.stacks), channels.limiters, beamBenchIdentity);
    QList<Ost::TIAddr> patterns = Tav::presetOutputTuningPatterns(*preset);
    patterns += Ost::TIAddr::patternsFromString(QStringLiteral("/device[0]/output[*]/fir[0]"));
    for (auto _ : state) {
        std::unique_ptr<Ost::DPreset> clone(preset->clone());
        Tav::writeBeamPresetOutputs(*clone, channels.stacks, channels.limiters, beamBenchIdentity);
        benchmark::DoNotOptimize(clone->equalsExcept(*preset, patterns));
    }
}
BENCHMARK(BM_ComputeWbxCompatible)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
