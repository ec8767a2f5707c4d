#pragma once

// Global presets of the type-176 amplifier: the amplifier mapping of the outputs, which outputs serve which
// input and speaker-component channel, and the mute state that the solo and mute flags give an input.

#include "core/preset/tiaddr.h"
#include "core/preset/xoverpresetinfolist.h"

#include <QList>
#include <QMap>
#include <QVector>

namespace Ost {
class DeviceConfigRepo;
class DPreset;
} // namespace Ost

namespace Tav {

constexpr int ampMappingChannelCount = 4;

// A new preset of type 4001 without parent, owned by the caller: one amp, four inputs and four outputs,
// output i on channel i of amp 0.
Ost::DPreset *buildAmpMapping(const Ost::DeviceConfigRepo &repository);
// /context/amp-ref[a]/amp-channel[c] of the item's amp-ref and amp-channel.
Ost::TIAddr ampChannelAddress(const Ost::DPreset &preset, const Ost::TIAddr &itemAddress);
// /device/input[r] of the item's input-ref.
Ost::TIAddr inputAddressOfItem(const Ost::DPreset &preset, const Ost::TIAddr &itemAddress);
int inputCount(const Ost::DPreset &preset);
// Speaker-component channel id -> the output serving it, of the outputs that refer to the input; a later
// output with the same id replaces an earlier one.
QMap<int, Ost::TIAddr> outputsByComponentChannel(const Ost::DPreset &preset, const Ost::TIAddr &inputAddress);
// The speaker-preset-ref of every input that some output refers to, in input order.
QList<Ost::XoverPresetKey> usedSpeakerPresetRefs(const Ost::DPreset &preset);
// 0 .. count - 1 without the given indices.
QVector<int> indicesNotIn(int count, const QVector<int> &indices);
// a, a + 1, ..., b - 1; empty when b <= a.
QVector<int> makeIndexRange(int a, int b);

struct InputMuteState
{
    bool muted = false;
    QVector<bool> channelMuted; // per speaker-component channel id 0 .. highest
    bool inputMute = false;
    QVector<bool> channelMute; // the mute flag of the output serving each channel
};

// What the solo and mute flags of all inputs and of the input's outputs leave audible; a channel id that no
// output serves counts as muted.
InputMuteState soloValueFunction(const Ost::DPreset &preset, const Ost::TIAddr &inputAddress);

} // namespace Tav
