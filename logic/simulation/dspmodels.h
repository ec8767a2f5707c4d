#pragma once

// The DSP models of a scenario's amplifiers of both generations and of its virtual matrix, made from their
// presets: one channel stack per input and output, the routing by input type, the outputs' band peak limiters
// and the inputs' clip levels. The builders keep no state and run on the thread that owns the presets; a
// missing required item or an input type out of range throws the tree's error and nothing partly built
// escapes.

#include "core/dsp/audiosystem.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/preset/tiaddr.h"

#include <QHash>
#include <QList>
#include <QVector>

#include <memory>
#include <vector>

namespace Ost {
class DPreset;
class TreeItem;
} // namespace Ost

namespace Tav {

class Amplifier2Object;
class AmplifierObject;
class ChannelFilterStack;
class DeviceObject;
class SpeakerLibrary;
struct PackageXoverLookup;
class VirtualMatrixObject;

using DspModel = Ost::AudioSystemCore::DSP::Internal;

struct DeviceDsp
{
    std::shared_ptr<DspModel> dsp;
    std::shared_ptr<Ost::DPreset> preset; // the preset the model was made from
};

struct VirtualMatrixDsp
{
    std::shared_ptr<DspModel> dsp;
    // Output k of the model ends in analogStages[k], output n + k in digitalStages[k].
    QList<std::shared_ptr<Ost::GainDelayPhaseFilter>> analogStages;
    QList<std::shared_ptr<Ost::GainDelayPhaseFilter>> digitalStages;
};

// Without filters only the stage is set: delay, gain and polarity.
std::unique_ptr<ChannelFilterStack> buildChannelStack(const Ost::TreeItem *item, double sampleRate,
                                                      bool withFilters);
// The channel at the address with its level references, its input-type gain and its mute or solo.
std::unique_ptr<ChannelFilterStack> buildPresetChannelStack(const Ost::DPreset &preset,
                                                            const Ost::TIAddr &address, bool withFilters,
                                                            int userInput);
// A speaker preset's output played by an output of a second-generation amplifier: the speaker output's
// filters with the level references of the amplifier channel and the input feeding it, muted with the
// amplifier output. Channel values the amplifier's context does not carry read as 0.
std::unique_ptr<ChannelFilterStack> buildSpeakerOutputStack(const Ost::DPreset &speakerPreset,
                                                            const Ost::TIAddr &speakerOutput,
                                                            const Ost::DPreset &ampPreset,
                                                            const Ost::TIAddr &ampOutput);
std::vector<Ost::AudioSystemCore::Limiter> buildBandLimiters(const Ost::DPreset &preset,
                                                             const Ost::TIAddr &output);
// The index-th "inputtype" child; Ost::TreeItemDataOutOfRange above 25.
int inputTypeOfItem(const Ost::TreeItem *item, int index = 0);
// Per output, the first input of each component type of the output's type.
std::vector<std::vector<std::size_t>> routeOutputsByInputType(const QVector<int> &outputTypes,
                                                              const QVector<int> &inputTypes);

// The characteristic is the installed definition's, else the DSP row's device type; null when neither is
// known.
std::shared_ptr<DspModel> buildAmplifierDsp(AmplifierObject *amplifier, const Ost::DPreset &preset,
                                            bool withInputFilters);
// Amplifiers without effective preset or characteristic are left out.
QHash<const DeviceObject *, DeviceDsp> buildAmplifierDsps(const QList<AmplifierObject *> &amplifiers,
                                                          bool withInputFilters);
// A second-generation preset: each output takes its processing from the speaker preset its reference names
// (the output's own "speaker-preset-ref", else that of the input it refers to). No input clip levels.
std::shared_ptr<DspModel> buildSpeakerPresetDsp(const Ost::DPreset &preset, const PackageXoverLookup &lookup,
                                                bool withInputFilters);
// Each model is made from a clone of the amplifier's preset, kept with it; amplifiers without preset are left
// out.
QHash<const DeviceObject *, DeviceDsp> buildAmplifier2Dsps(const QList<Amplifier2Object *> &amplifiers,
                                                           SpeakerLibrary *library, bool withInputFilters);
// An empty value for a matrix without preset.
VirtualMatrixDsp buildVirtualMatrixDsp(VirtualMatrixObject *matrix);

} // namespace Tav
