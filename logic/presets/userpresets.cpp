/*
 * Keeps a user preset and the full preset it is based on in step. adaptUserPreset gives the user
 * preset its shape, restoreDefaultValues fills it from a full preset, applyToBasePreset writes the
 * user's values back into one, and verifyStructure tells whether the two still fit. The link
 * between them is positional: the n-th EQ or filter of a user channel stands for the n-th item
 * flagged is-special in the same channel of the full preset. The value and item patterns are
 * shared by both copy directions, so a tag added there travels both ways.
 */
#include "logic/presets/userpresets.h"

#include "core/dsp/eqband.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/tagcodes.h"
#include "core/preset/treeitem.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>

using Ost::TIAddr;

namespace Tav {

namespace {

const TIAddr kDeviceAddr{"device"};

int userChildCount(const Ost::DPreset &preset, const QString &tag)
{
    return preset.childCount(kDeviceAddr, tag);
}

// A missing is-special child means not special, which is why the count is tested before the child
// is fetched.
bool isSpecialUserItem(const Ost::TreeItem *item)
{
    return item->childCount(QStringLiteral("is-special")) > 0 &&
           item->child(QStringLiteral("is-special"))->value().toInt() == 1;
}

// Keeps the child order, on which the positional matching rests. The items are not copies: writing
// to them changes the preset, even though it is passed as const.
QList<Ost::TreeItem *> specialItems(const Ost::DPreset &preset, const TIAddr &channel, const QString &tag)
{
    QList<Ost::TreeItem *> special;
    for (Ost::TreeItem *item : preset.item(channel)->children(tag))
        if (isSpecialUserItem(item))
            special.append(item);
    return special;
}

bool boolValue(const Ost::DPreset &preset, const TIAddr &address)
{
    return preset.value(address).toBool();
}

// Any tag other than eq gets the filter tags, so callers should pass only eq or filter.
const QStringList &valueTagsOf(const QString &tag)
{
    return tag == QLatin1String("eq") ? Ost::eqParameterTags : Ost::filterParameterTags;
}

void copyTags(const Ost::TreeItem *from, Ost::TreeItem *to, const QStringList &tags)
{
    for (const QString &t : tags)
        Ost::copyChildValue(from, to, t);
}

// Used for log lines, so a preset without a name yields an empty string instead of an error.
QString presetDeviceName(const Ost::DPreset &preset)
{
    const TIAddr name{"device", "name"};
    return preset.contains(name) ? preset.value(name).toString() : QString();
}

} // namespace

Ost::PresetInfoList::Index basePresetIndex(const Ost::DPreset &preset)
{
    Ost::PresetInfoList::Index index;
    // Only the low byte is kept, as the index is a quint8: a stored 258 would become 2.
    index.index = quint8(preset.value(TIAddr{"device", "base", "preset-idx"}).toUInt() & 0xFF);
    return index;
}

namespace Rux {

// Resolved with addressesOf to visit each existing input and output of a preset.
const QList<TIAddr> userPresetItemPatterns = TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}}) +
                                             TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}});

// The plain values copied in both directions. EQs, filters and limiters are absent because they
// need matching by position or by differing tags; the copy functions handle them separately.
const QList<TIAddr> userPresetValuePatterns = [] {
    QList<TIAddr> patterns;
    for (const char *tag : {"gain", "mute", "delay"})
        patterns += TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, tag});
    for (const char *tag : {"mute", "post-fir-delay", "gain", "phase-inversion"})
        patterns += TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, tag});
    patterns += TIAddr::pattern({"device", "stereo-link", TIAddr::AnyIndex{}});
    patterns.append(TIAddr{"device", "name"});
    return patterns;
}();

// These lists name the children copied by copyLimiterSet. Unlike the channel paste, they include
// the active flags of both limiters.
const QStringList powerTags{QStringLiteral("impedance"), QStringLiteral("extgain"), QStringLiteral("maxw")};
const QStringList rmsLimiterTags{QStringLiteral("powerthreshold"), QStringLiteral("timeconstant"),
                                 QStringLiteral("release-rate"), QStringLiteral("active")};
const QStringList peakLimiterTags{QStringLiteral("powerthreshold"), QStringLiteral("active")};
// The plain values that a linked pair of inputs is compared by and equalised with; the EQs are
// treated apart.
const QStringList linkedInputTags{QStringLiteral("mute"), QStringLiteral("gain"), QStringLiteral("delay")};

// Stores the index as an int; basePresetIndex reads it back from the same address.
void setBasePresetName(Ost::DPreset &preset, const QString &name, quint8 index)
{
    qDebug() << "Setting base preset name to" << name;
    preset.setValue(TIAddr{"device", "base", "name"}, name);
    preset.setValue(TIAddr{"device", "base", "preset-idx"}, int(index));
}

QString defaultUserPresetName()
{
    // The untranslated form is always 21 characters long, 7 for the prefix and 14 for the time,
    // which fits the 22 that the name validator's own expressions allow. Two names made within the
    // same minute are equal.
    return QObject::tr("Preset %1")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH:mm")));
}

// Gives null without a context, without a base preset or when the object is of another class. The
// context owns the result and destroys it when another base preset is set, so fetch it anew rather
// than keep it.
const Ost::DPreset *basePresetOf(const Ost::DPreset &preset)
{
    const TIAddr address{"context", "base-preset"};
    if (!preset.context() || !preset.contains(address))
        return nullptr;
    return qobject_cast<const Ost::DPreset *>(preset.value(address).value<QObject *>());
}

int specialItemCount(const Ost::DPreset &preset, const TIAddr &channel, const QString &tag)
{
    return specialItems(preset, channel, tag).size();
}

// Sets only the structure and the outputs' active flags; the remaining values come from a later
// copy such as restoreDefaultValues. Channels are created before their children are counted out,
// since a child count needs an existing parent.
void adaptUserPreset(Ost::DPreset &u, const Ost::DPreset &b)
{
    const int n = userChildCount(b, QStringLiteral("input"));
    const int m = userChildCount(b, QStringLiteral("output"));
    qDebug() << "Adapting User Preset to preset" << presetDeviceName(b) << "with" << n << "Inputs";
    u.setChildCount(kDeviceAddr, QStringLiteral("input"), n);
    // One link for each pair of neighbours: 4 inputs have 3 links, 0-1, 1-2 and 2-3.
    u.setChildCount(kDeviceAddr, QStringLiteral("stereo-link"), n - 1);
    for (int i = 0; i < n; ++i) {
        const TIAddr a{"device", "input", i};
        const int eqs = specialItemCount(b, a, QStringLiteral("eq"));
        u.setChildCount(a, QStringLiteral("eq"), eqs);
        qDebug() << "Setting" << eqs << "Room EQs on input" << i;
    }
    u.setChildCount(kDeviceAddr, QStringLiteral("output"), m);
    for (int i = 0; i < m; ++i) {
        const TIAddr a{"device", "output", i};
        const bool user = boolValue(b, a.child(QStringLiteral("is-special")));
        // In a user preset, active on an output records that the base preset marks this output as
        // special. verifyStructure later compares the same two flags.
        u.setValue(a.child(QStringLiteral("active")), user);
        const int eqs = specialItemCount(b, a, QStringLiteral("eq"));
        const int filters = specialItemCount(b, a, QStringLiteral("filter"));
        u.setChildCount(a, QStringLiteral("eq"), eqs);
        u.setChildCount(a, QStringLiteral("filter"), filters);
        const bool limiters = boolValue(b, a.child(QStringLiteral("limiter-configurable")));
        // The five limiter items exist once or not at all, depending on limiter-configurable. Code
        // that reads them must check that flag first.
        for (const char *tag : {"peaklimiter", "rmslimiter", "impedance", "maxw", "extgain"})
            u.setChildCount(a, QString::fromLatin1(tag), limiters ? 1 : 0);
        qDebug() << "Setting" << eqs << "EQs +" << filters << "Filters on output" << i
                 << ", userControllable =" << user << ", limitersControllable = " << limiters;
    }
}

// Copies from the n-th special item of the full preset to the n-th item of the user preset. If
// special filters sit at indices 1 and 3 of s, they fill user filters 0 and 1.
void restoreSpecialItems(const QString &tag, const TIAddr &channel, Ost::DPreset &u, const Ost::DPreset &s)
{
    const QList<Ost::TreeItem *> special = specialItems(s, channel, tag);
    for (int n = 0; n < special.size(); ++n)
        copyTags(special.at(n), u.item(channel.child(tag, n)), valueTagsOf(tag));
    // The counts are compared after copying, so when the user preset has surplus items the
    // exception arrives with the others already written. A caller that catches it must treat the
    // preset as partly changed.
    const int have = u.childCount(channel, tag);
    if (have != special.size())
        throw UserPresetError(QStringLiteral("UP has %1 filters, %2 expected").arg(have).arg(special.size()));
}

// The reverse of restoreSpecialItems: user item n overwrites the n-th special item of b, and items
// that are not special stay untouched. The same count rule applies, with b being the preset
// already written to.
void applySpecialItems(const QString &tag, const TIAddr &channel, const Ost::DPreset &u, Ost::DPreset &b)
{
    const QList<Ost::TreeItem *> special = specialItems(b, channel, tag);
    for (int n = 0; n < special.size(); ++n)
        copyTags(u.item(channel.child(tag, n)), special.at(n), valueTagsOf(tag));
    const int have = u.childCount(channel, tag);
    if (have != special.size())
        throw UserPresetError(QStringLiteral("UP has %1 filters, %2 expected").arg(have).arg(special.size()));
}

namespace {

// from/to are the user and the full preset's output, or the other way round.
void copyLimiterSet(const Ost::TreeItem *from, Ost::TreeItem *to, bool fromUser)
{
    // The power values have the same tags on both sides, while the limiters do not: the full
    // preset keeps them under band-rmslimiter and band-peaklimiter. With fromUser true, rmslimiter
    // is copied to band-rmslimiter; with false, the other way.
    copyTags(from, to, powerTags);
    const QString rms = QStringLiteral("rmslimiter"), bandRms = QStringLiteral("band-rmslimiter");
    const QString peak = QStringLiteral("peaklimiter"), bandPeak = QStringLiteral("band-peaklimiter");
    copyTags(from->child(fromUser ? rms : bandRms), to->child(fromUser ? bandRms : rms), rmsLimiterTags);
    copyTags(from->child(fromUser ? peak : bandPeak), to->child(fromUser ? bandPeak : peak), peakLimiterTags);
}

// Runs before the first write of either copy, so a differing number of channels leaves both
// presets unchanged. The operation's name opens the error text.
void requireSameChannels(const Ost::DPreset &a, const Ost::DPreset &b, const char *operation)
{
    if (userChildCount(a, QStringLiteral("input")) != userChildCount(b, QStringLiteral("input")) ||
        userChildCount(a, QStringLiteral("output")) != userChildCount(b, QStringLiteral("output")))
        throw UserPresetError(QString::fromLatin1(operation) +
                              QStringLiteral(" failed due to preset structure mismatch"));
}

bool isOutput(const TIAddr &channel)
{
    return channel.last().tag == QLatin1String("output");
}

} // namespace

// Needs an output whose limiters are configurable, as the user preset has no limiter items
// otherwise; applyToBasePreset checks this before calling.
void applyLimiters(const TIAddr &output, const Ost::DPreset &u, Ost::DPreset &b)
{
    copyLimiterSet(u.item(output), b.item(output), true);
}

void restoreLimiters(const TIAddr &output, Ost::DPreset &u, const Ost::DPreset &s)
{
    copyLimiterSet(s.item(output), u.item(output), false);
}

// Expects u to have the structure of s already, as adaptUserPreset creates it. The links are part
// of the copied values, so clearing them first does not lose the state that s prescribes.
void restoreDefaultValues(Ost::DPreset &u, const Ost::DPreset &s)
{
    requireSameChannels(s, u, "restoreDefaultValues");
    qDebug() << "Restore default values on" << presetDeviceName(u) << "from" << presetDeviceName(s);
    // Unlinked first, so that the input values copied next are not mirrored onto the neighbours.
    u.setValuesAt(TIAddr::pattern({"device", "stereo-link", TIAddr::AnyIndex{}}), false);
    Ost::copyPresetValues(s, u, userPresetValuePatterns);
    for (const TIAddr &p : u.addressesOf(userPresetItemPatterns)) {
        restoreSpecialItems(QStringLiteral("eq"), p, u, s);
        restoreSpecialItems(QStringLiteral("filter"), p, u, s);
        // The flag is read from the full preset, which alone decides whether the user preset has
        // limiter items to fill.
        if (isOutput(p) && boolValue(s, p.child(QStringLiteral("limiter-configurable"))))
            restoreLimiters(p, u, s);
    }
}

// Leaves u unchanged and writes to b only. Besides the special items and the configurable
// limiters, b also takes over the channel values, the links and the device name of u.
void applyToBasePreset(const Ost::DPreset &u, Ost::DPreset &b)
{
    requireSameChannels(u, b, "applyToBasePreset");
    Ost::copyPresetValues(u, b, userPresetValuePatterns);
    for (const TIAddr &p : u.addressesOf(userPresetItemPatterns)) {
        applySpecialItems(QStringLiteral("eq"), p, u, b);
        applySpecialItems(QStringLiteral("filter"), p, u, b);
        if (isOutput(p) && boolValue(b, p.child(QStringLiteral("limiter-configurable"))))
            applyLimiters(p, u, b);
    }
}

// Returns an empty string when the presets fit, otherwise a text for the first mismatch found. It
// changes neither preset, so it can be asked before a copy that would throw.
QString verifyStructure(const Ost::DPreset &u, const Ost::DPreset &b)
{
    const QString eq = QStringLiteral("eq"), filter = QStringLiteral("filter");
    const int n = userChildCount(u, QStringLiteral("input"));
    if (n != userChildCount(b, QStringLiteral("input")))
        return QStringLiteral("verifyStructure: Input number mismatch");
    const int m = userChildCount(u, QStringLiteral("output"));
    if (m != userChildCount(b, QStringLiteral("output")))
        return QStringLiteral("verifyStructure: Output number mismatch");
    // The channel counts are known to be equal from here on, so the same index can be used in both
    // presets.
    for (int i = 0; i < n; ++i) {
        const TIAddr a{"device", "input", i};
        if (u.childCount(a, eq) != specialItemCount(b, a, eq))
            return QStringLiteral("verifyStructure: EQ number mismatch on %1").arg(a.toString());
    }
    for (int i = 0; i < m; ++i) {
        const TIAddr a{"device", "output", i};
        const QString where = a.toString();
        if (boolValue(b, a.child(QStringLiteral("is-special"))) !=
            boolValue(u, a.child(QStringLiteral("active"))))
            return QStringLiteral("verifyStructure: active/user mismatch on %1").arg(where);
        if (u.childCount(a, eq) != specialItemCount(b, a, eq))
            return QStringLiteral("verifyStructure: EQ number mismatch on %1").arg(where);
        if (u.childCount(a, filter) != specialItemCount(b, a, filter))
            return QStringLiteral("verifyStructure: Filter number mismatch on %1").arg(where);
        // The expected count is 1 or 0 for all five items, the same rule by which adaptUserPreset
        // creates them.
        const int l = boolValue(b, a.child(QStringLiteral("limiter-configurable"))) ? 1 : 0;
        const std::pair<const char *, const char *> limiterChecks[] = {{"peaklimiter", "nPeaklimiter"},
                                                                       {"rmslimiter", "nRmslimiter"},
                                                                       {"impedance", "nImpedance"},
                                                                       {"maxw", "nMaxw"},
                                                                       {"extgain", "nExtgain"}};
        for (const auto &c : limiterChecks)
            if (u.childCount(a, QString::fromLatin1(c.first)) != l)
                return QStringLiteral("verifyStructure: %1 mismatch on %2")
                    .arg(QLatin1String(c.second), where);
    }
    qDebug() << "Successfully verified preset" << presetDeviceName(u) << "against" << presetDeviceName(b);
    return QString();
}

// Slots are numbered from 0 within a channel: first one for each user EQ, then a block for each
// special filter. The result is empty without a base preset, for an empty address, for a channel
// the base lacks and for a filter index past the last special filter.
QVector<int> userFilterBiquadSlots(const Ost::DPreset &u, const TIAddr &filter)
{
    const Ost::DPreset *base = basePresetOf(u);
    if (!base || filter.isEmpty())
        return {};
    const TIAddr channel = filter.parent();
    int start = u.childCount(channel, QStringLiteral("eq"));
    if (!base->contains(channel))
        return {};
    const int k = filter.last().index;
    int n = 0;
    for (const Ost::TreeItem *item : base->item(channel)->children(QStringLiteral("filter"))) {
        if (!isSpecialUserItem(item))
            continue;
        // One slot serves two orders, rounded up: max-order 4 needs 2 slots and 5 needs 3. Taking
        // the maximum rather than the current order keeps the slots of later filters in place when
        // an order is edited.
        const int j = (item->child(QStringLiteral("max-order"))->value().toInt() + 1) / 2;
        if (n == k) {
            QVector<int> slotNumbers;
            for (int w = 0; w < j; ++w)
                slotNumbers.append(start + w);
            return slotNumbers;
        }
        // Skips the block of an earlier filter. With 4 user EQs and special filters of max-order 4
        // and 3, filter 0 has slots 4 and 5, the start moves to 6, and filter 1 gets 6 and 7.
        start += j;
        ++n;
    }
    return {};
}

} // namespace Rux
} // namespace Tav
