/*
 * Turns a change in the preset into the live commands a device gets. buildDeviceValueList starts
 * with the command of the value itself and, for preset type 6501, appends the EQ commands of a
 * user filter or puts the combined delay in front. readEqBand covers an EQ band that is added or
 * removed as a whole. Where a band's parameters are written, its active state comes last.
 */
#include "logic/presets/livecommands.h"

#include "core/dsp/eqband.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "logic/presets/userpresets.h"

#include <QDebug>

using Ost::LiveCmd;
using Ost::TIAddr;

namespace Tav {

namespace {

// The user presets' filters are realised on the device at this rate.
constexpr double kUserFilterSampleRate = 48000.0;

// The tag must be known to the preset's description, as its properties are read straight away.
quint32 binaryOf(const Ost::DPreset &preset, const QString &tag, const QVariant &value)
{
    return quint32(preset.description()->itemProperties(tag)->binaryValue(value));
}

// Spreads the filter over EQ bands of its channel: section i of the realised filter goes to slot
// i, and slots beyond the last section are only switched off. With 2 sections and 3 slots, two
// bands get parameters and active 1, the third just active 0.
void appendUserFilterCommands(Ost::DPreset &preset, const TIAddr &filter, Ost::LiveCmdGroup &commands)
{
    const TIAddr channel = filter.parent();
    const QVector<int> slotNumbers = Rux::userFilterBiquadSlots(preset, filter);
    const auto eqAt = [&](int w, const char *tag) {
        return channel.child(QStringLiteral("eq"), w).child(tag);
    };
    const Ost::TreeItem *item = preset.item(filter);
    // An inactive filter is not realised at all: its slots only get active 0.
    if (!item->child(QStringLiteral("active"))->value().toBool()) {
        for (int w : slotNumbers)
            commands.append(LiveCmd(eqAt(w, "active"), 0, false));
        return;
    }
    const std::unique_ptr<Ost::IirFilter> iir = Ost::makeIirFilterFromItem(item, kUserFilterSampleRate);
    const auto &sections = iir->sections();
    for (int i = 0; i < slotNumbers.size(); ++i) {
        const int w = slotNumbers.at(i);
        const bool used = size_t(i) < sections.size();
        if (used) {
            const Ost::BiquadParam &s = sections.at(size_t(i)).param();
            commands.append(LiveCmd(eqAt(w, "eqtype"), quint32(s.type), true));
            commands.append(LiveCmd(eqAt(w, "frequency"),
                                    binaryOf(preset, QStringLiteral("frequency"), s.frequency), true));
            // The first-order types have no quality.
            if (s.type != 0 && s.type != 2)
                commands.append(LiveCmd(eqAt(w, "quality"),
                                        binaryOf(preset, QStringLiteral("quality"), s.quality), true));
        }
        // Comes after the parameters, so a slot is switched on only once its new values are in the
        // list.
        commands.append(LiveCmd(eqAt(w, "active"), used ? 1 : 0, false));
    }
}

// The device gets one delay for both: the base preset's pre-FIR delay of the same output, 0 if
// there is none, plus the post-FIR delay at the address. With 10 and 5, the command for the
// sibling delay item carries 15, if the range allows it.
LiveCmd postFirDelayCommand(Ost::DPreset &preset, const TIAddr &address)
{
    const int n = address.indexOf(QStringLiteral("output"));
    const TIAddr basePreFir{"context", "base-preset", "device", "output", n, "pre-fir-delay"};
    const double preFir = preset.contains(basePreFir) ? preset.value(basePreFir).toDouble() : 0.0;
    double sum = preFir + preset.value(address).toDouble();
    // Both delays may reach the maximum, the device's delay holds only one of them.
    const double maximum = preset.description()->valueRange(QStringLiteral("delay")).second;
    if (sum > maximum) {
        qWarning() << "Delay of" << address.toString() << "limited to" << maximum << "instead of" << sum;
        sum = maximum;
    }
    return LiveCmd(address.parent().child(QStringLiteral("delay")),
                   binaryOf(preset, QStringLiteral("delay"), sum), false);
}

} // namespace

DeviceValueList buildDeviceValueList(const TIAddr &address, Ost::DPreset &preset, bool flag)
{
    DeviceValueList result;
    result.commands.append(LiveCmd::fromTreeItem(address, &preset, flag));
    if (preset.presetTypeId() == 6501) {
        // A changed value directly under a filter sends the filter's whole realisation again,
        // since one parameter can alter several biquads.
        if (address.containsTag(QStringLiteral("filter"))) {
            // A value of a filter item; a filter item itself holds no value.
            if (address.size() >= 2 && address.at(address.size() - 2).tag == QLatin1String("filter"))
                appendUserFilterCommands(preset, address.parent(), result.commands);
        } else if (address.last().tag == QLatin1String("post-fir-delay")) {
            result.commands.prepend(postFirDelayCommand(preset, address));
        }
    }
    // Taken only after all additions, as a prepend can move the list's elements; for a post-FIR
    // change this is the delay command.
    const LiveCmd &first = result.commands.first();
    result.sendAsGroup = (first.crtFlags() & LiveCmd::TextFollows) || result.commands.size() > 1;
    return result;
}

Ost::LiveCmdGroup readEqBand(const TIAddr &parent, Ost::ChangeType changeType, const TIAddr &child,
                             const Ost::DPreset &preset)
{
    const TIAddr b = parent + child;
    // This path does not read the preset, so the band may already be gone from the tree.
    if (changeType != Ost::ChangeType::Add)
        return {LiveCmd(b, 0, false)};
    const Ost::EqBand band = Ost::readBiquadParam(preset.item(b));
    const Ost::BiquadParam &p = band.first;
    return {LiveCmd(b, 1, true),
            LiveCmd(b.child(QStringLiteral("eqtype")), quint32(p.type), true),
            LiveCmd(b.child(QStringLiteral("frequency")),
                    binaryOf(preset, QStringLiteral("frequency"), p.frequency), true),
            LiveCmd(b.child(QStringLiteral("quality")),
                    binaryOf(preset, QStringLiteral("quality"), p.quality), true),
            LiveCmd(b.child(QStringLiteral("gain")), binaryOf(preset, QStringLiteral("gain"), p.gain), true),
            LiveCmd(b.child(QStringLiteral("active")),
                    binaryOf(preset, QStringLiteral("active"), band.second), false)};
}

} // namespace Tav
