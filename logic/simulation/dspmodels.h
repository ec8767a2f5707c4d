#pragma once

// The DSP models of a scenario's amplifiers and of its virtual matrix, made from their presets: one channel
// stack per input and output, the routing by input type, the outputs' band peak limiters and the inputs' clip
// levels. The builders keep no state and run on the thread that owns the presets; a missing required item or
// an input type out of range throws the tree's error and nothing partly built escapes.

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

class AmplifierObject;
class ChannelFilterStack;
class DeviceObject;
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
// An empty value for a matrix without preset.
VirtualMatrixDsp buildVirtualMatrixDsp(VirtualMatrixObject *matrix);

} // namespace Tav
