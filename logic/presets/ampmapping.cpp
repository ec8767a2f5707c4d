/*
 * Creates the amplifier mapping preset and reads such presets back; their outputs hold numbers
 * that refer to an input, a speaker-component channel and an amp channel.
 * outputsByComponentChannel() follows these numbers backwards, from an input to its outputs, and
 * soloValueFunction() combines the result with the solo and mute flags. Nothing is cached here, so
 * a result describes the preset as it was at the call.
 */
#include "logic/presets/ampmapping.h"

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/presetidentifiers.h"

#include <QSet>

#include <memory>

namespace Tav {

using Ost::TIAddr;

namespace {

constexpr int kAmpMappingPresetType = 4001;

const TIAddr &deviceAddress()
{
    static const TIAddr address{"device"};
    return address;
}

// toInt() gives 0 for an invalid or non-numeric value, so such a reference reads as index 0.
int intChild(const Ost::DPreset &preset, const TIAddr &address, const char *tag)
{
    return preset.value(address.child(QString::fromLatin1(tag))).toInt();
}

bool boolChild(const Ost::DPreset &preset, const TIAddr &address, const char *tag)
{
    return preset.value(address.child(QString::fromLatin1(tag))).toBool();
}

} // namespace

Ost::DPreset *buildAmpMapping(const Ost::DeviceConfigRepo &repository)
{
    // Held here so that an exception further down frees the preset; release() then hands it to the
    // caller.
    std::unique_ptr<Ost::DPreset> preset(repository.createPreset(kAmpMappingPresetType));
    preset->setChildCount(deviceAddress(), QStringLiteral("amp"), 1);
    preset->setChildCount(deviceAddress(), QStringLiteral("input"), ampMappingChannelCount);
    preset->setChildCount(deviceAddress(), QStringLiteral("output"), ampMappingChannelCount);
    for (int i = 0; i < ampMappingChannelCount; ++i) {
        const TIAddr output{"device", "output", i};
        preset->setValue(output.child(QStringLiteral("amp-ref")), 0);
        preset->setValue(output.child(QStringLiteral("amp-channel")), i);
    }
    return preset.release();
}

TIAddr ampChannelAddress(const Ost::DPreset &preset, const TIAddr &itemAddress)
{
    return TIAddr{"context", "amp-ref", intChild(preset, itemAddress, "amp-ref"), "amp-channel",
                  intChild(preset, itemAddress, "amp-channel")};
}

TIAddr inputAddressOfItem(const Ost::DPreset &preset, const TIAddr &itemAddress)
{
    return TIAddr{"device", "input", intChild(preset, itemAddress, "input-ref")};
}

int inputCount(const Ost::DPreset &preset)
{
    return preset.childCount(deviceAddress(), QStringLiteral("input"));
}

QMap<int, TIAddr> outputsByComponentChannel(const Ost::DPreset &preset, const TIAddr &inputAddress)
{
    QMap<int, TIAddr> outputs;
    // An empty address becomes -1 and so finds just the outputs whose input-ref reads -1.
    const int input = inputAddress.isEmpty() ? -1 : inputAddress.last().index;
    const int n = preset.childCount(deviceAddress(), QStringLiteral("output"));
    for (int i = 0; i < n; ++i) {
        const TIAddr output{"device", "output", i};
        if (intChild(preset, output, "input-ref") == input)
            outputs.insert(intChild(preset, output, "speaker-component-channel-id"), output);
    }
    return outputs;
}

QList<Ost::XoverPresetKey> usedSpeakerPresetRefs(const Ost::DPreset &preset)
{
    const QList<QVariant> refs =
        preset.valuesAt(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "input-ref"}));
    // The set counts an input once however many outputs use it, and the walk over the inputs sets
    // the order: with four inputs, refs 2, 0, 2, -1 yield inputs 0 and 2.
    QSet<int> used;
    for (const QVariant &r : refs)
        used.insert(r.toInt());
    QList<Ost::XoverPresetKey> keys;
    for (int j = 0; j < inputCount(preset); ++j)
        if (used.contains(j))
            keys.append(speakerMetaIds(preset.item(TIAddr{"device", "input", j, "speaker-preset-ref"})));
    return keys;
}

QVector<int> indicesNotIn(int count, const QVector<int> &indices)
{
    QVector<int> rest;
    // Repeated or out-of-range indices change nothing: 4 without {1, 3, 7} leaves 0 and 2.
    for (int i = 0; i < count; ++i)
        if (!indices.contains(i))
            rest.append(i);
    return rest;
}

QVector<int> makeIndexRange(int a, int b)
{
    QVector<int> range;
    for (int i = a; i < b; ++i)
        range.append(i);
    return range;
}

InputMuteState soloValueFunction(const Ost::DPreset &preset, const TIAddr &inputAddress)
{
    const QMap<int, TIAddr> channels = outputsByComponentChannel(preset, inputAddress);
    // Looks at the solo flags of inputs alone; a soloed output matters only among the outputs of
    // its own input.
    const bool anySolo =
        Ost::anyValueMatches(preset, TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "solo"}),
                             [](const QVariant &v) { return v.toBool(); });
    const bool inSolo = boolChild(preset, inputAddress, "solo");
    const bool inMute = boolChild(preset, inputAddress, "mute");
    bool outMuted = false;
    bool outSolo = false;
    bool outNotSolo = false;
    for (const TIAddr &output : channels) {
        // Each output sets one of outSolo and outNotSolo, so both are true only when some but not
        // all outputs are soloed.
        outMuted = outMuted || boolChild(preset, output, "mute");
        (boolChild(preset, output, "solo") ? outSolo : outNotSolo) = true;
    }
    const bool othersSoloed = anySolo && !inSolo;

    InputMuteState state;
    // The input's own mute flag is left out of muted and told separately in inputMute.
    state.muted = othersSoloed || outMuted || (outSolo && outNotSolo);
    state.inputMute = inMute;
    if (channels.isEmpty())
        return state;
    // lastKey() needs a non-empty map, hence the return above.
    const int highest = channels.lastKey();
    for (int k = 0; k <= highest; ++k) {
        const auto it = channels.constFind(k);
        if (it == channels.constEnd()) {
            state.channelMuted.append(true);
            state.channelMute.append(true);
            continue;
        }
        // Takes in the input's mute but not the output's own, which channelMute tells. With
        // outputs on channels 0 and 2, only 0 soloed and no other flag set, channelMuted becomes
        // {false, true, true} and channelMute {false, true, false}.
        state.channelMuted.append(inMute || othersSoloed || (outSolo && !boolChild(preset, *it, "solo")));
        state.channelMute.append(boolChild(preset, *it, "mute"));
    }
    return state;
}

} // namespace Tav
