#pragma once

// Writing the speaker library's channel filters and limiters into a beam preset, and comparing two DSP presets
// while ignoring the output tuning that writing sets. GUI thread (the preset's).

#include "core/preset/tiaddr.h"
#include "logic/speakerlib/speakerdescriptions.h"

#include <QList>
#include <QVector>

#include <memory>
#include <optional>

namespace Ost {
class DPreset;
struct DeviceModelKey;
} // namespace Ost

namespace Tav {

class ChannelFilterStack;

using ChannelStackList = QList<std::shared_ptr<ChannelFilterStack>>;

// Three hardware inputs of types 2, 1, 0 where the device has them, every hardware output the type allows, and
// a 1024-tap unit impulse as the FIR of input 0.
void resetBeamPresetDevice(Ost::DPreset &preset);

// Copies of the stacks whose gain, polarity and sub-sample delay have moved into a 512-tap FIR (together with
// the stack's own FIR); the whole-sample delay stays a delay (rounded halves away from zero).
ChannelStackList toFirStacks(const ChannelStackList &stacks);

// One output per stack: the preset's device is reset, the identity (when given) written into its
// identity item, the outputs sized, and each written from its stack and then from its limiter (null: none).
// Every count to be set is checked against the preset's child rules first: a Tav::ScenarioDataInconsistency
// ("WBX defines %1 channels, the preset allows %2", "… %1 filters …", "… %1 eq bands …") leaves the preset
// as it was.
void writeBeamPresetOutputs(Ost::DPreset &preset, const ChannelStackList &stacks,
                            const QVector<std::shared_ptr<SpeakerComponentDescription::Limiter>> &limiters,
                            const std::optional<Ost::DeviceModelKey> &identity);

// The items the writing sets: EQs, filters, levels and limiter bands of every output, and the identity except
// for type 251.
QList<Ost::TIAddr> presetOutputTuningPatterns(const Ost::DPreset &preset);
// Same type and equal outside presetOutputTuningPatterns.
bool presetsEqualExceptOutputTuning(const Ost::DPreset &a, const Ost::DPreset &b);

} // namespace Tav
