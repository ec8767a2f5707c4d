/*
 * Carries a changed value through the rest of the preset tree, so that dependent items stay
 * consistent with it. The address predicates tell which changes put computed FIRs or pre-FIR
 * delays out of date, and the other functions make the matching writes. Some of these go through
 * the preset, which runs the description's rules again, and others go straight to a tree item,
 * which does not, so swapping one kind for the other changes what follows. On the store path,
 * storeValue first adapts the filter order and then stores the adjusted value. The automatic delay
 * is computed without side effects by autoPreFirDelay and written by applyAutoPreFirDelay.
 */
#include "logic/presets/presetadaptation.h"

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <set>

namespace Tav {

namespace {

using Ost::TIAddr;

constexpr double kSpeedOfSound20C = 343.21462268256795; // m/s

const TIAddr kDevice{"device"};

TIAddr firOf(int output)
{
    return outputAddress(output).child(QStringLiteral("crossover-fir"));
}

// /device/output[*] followed by the tags.
QList<TIAddr> outputPattern(const QStringList &tags)
{
    // The index stays a wildcard, so the tags appended below apply to all outputs. The single
    // address is returned as a list because the tree lookups take lists of patterns.
    TIAddr pattern = TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}}).first();
    for (const QString &tag : tags)
        pattern.append(tag);
    return {pattern};
}

// The value clamped to the item's range, with a warning when it had to be.
double clampedToItem(const Ost::TreeItem *item, double value, const TIAddr &address)
{
    const Ost::ItemProperties *type = item->itemProperties();
    const double clamped = std::clamp(value, type->min(), type->max());
    if (clamped != value)
        qWarning() << "Clamping" << value << "to" << clamped << "at" << address.toString();
    return clamped;
}

} // namespace

// Four settings are recognised by the last tag alone, whereas global-fir-target may stand anywhere
// in the address, so a change to an item below it counts too.
bool invalidatesAllFirs(const TIAddr &q)
{
    const QString &t = q.last().tag;
    return t == QLatin1String("measurement-mic-distance") || t == QLatin1String("xover-type") ||
           t == QLatin1String("overlap-active") || t == QLatin1String("overlap-ratio") ||
           q.containsTag(QStringLiteral("global-fir-target"));
}

// Any item under crossover-fir counts except algorithm-id, the very item a reset writes: if it
// counted, resetting an algorithm would look like a fresh reason to reset it.
bool invalidatesOutputFir(const TIAddr &q)
{
    const QString &t = q.last().tag;
    return (q.containsTag(QStringLiteral("crossover-fir")) && t != QLatin1String("algorithm-id")) ||
           t == QLatin1String("pre-fir-delay") || t == QLatin1String("measurement-id") ||
           t == QLatin1String("extgain") || t == QLatin1String("maxv");
}

// Several of these tags are direct inputs of autoPreFirDelay: the rate converts taps to time, and
// the microphone distance enters its offset. The algorithm-id belongs here because
// applyAutoPreFirDelay acts for ids 0 and 3 only.
bool affectsAllPreFirDelays(const TIAddr &q)
{
    static const QSet<QString> tags = {"measurement-mic-distance",
                                       "samplerate",
                                       "auto-pre-delay",
                                       "target-delay",
                                       "delay-locked",
                                       "xover-type",
                                       "algorithm-id"};
    return tags.contains(q.last().tag);
}

// Both peak and both RMS bands must exist under the output, since their items are used without a
// check. Band values are written directly on the items, so the description's rules do not run for
// each one. An unknown type changes nothing.
void adaptToLimiterType(Ost::DPreset &preset, const TIAddr &o, int limiterType)
{
    const TIAddr name{"device", "name"};
    qDebug() << "Adapting preset" << (preset.contains(name) ? preset.value(name).toString() : QString())
             << o.toString() << "to limiter type" << limiterType;
    Ost::TreeItem *p0 = preset.item(o.child(QStringLiteral("band-peaklimiter"), 0));
    Ost::TreeItem *p1 = preset.item(o.child(QStringLiteral("band-peaklimiter"), 1));
    Ost::TreeItem *r0 = preset.item(o.child(QStringLiteral("band-rmslimiter"), 0));
    Ost::TreeItem *r1 = preset.item(o.child(QStringLiteral("band-rmslimiter"), 1));
    const QString active = QStringLiteral("active");
    const QString eq = QStringLiteral("eq");
    const TIAddr configurable = o.child(QStringLiteral("limiter-configurable"));
    switch (limiterType) {
    case 0: // Simple
        // One band does all the work: its eqs are switched off so that no filter splits the
        // signal, and the second band is disabled below.
        for (Ost::TreeItem *band : {p0, r0}) {
            band->setChildValue(active, true);
            for (Ost::TreeItem *e : band->children(eq))
                e->setChildValue(active, false);
        }
        p1->setChildValue(active, false);
        r1->setChildValue(active, false);
        break;
    case 1: // 2 Band: a low pass below, a high pass above
        // Band 0 of each limiter gets eqtype 1 and band 1 gets eqtype 3, so peak and RMS limiters
        // split the signal the same way.
        for (const auto &[band, eqType] :
             {std::pair{p0, 1}, std::pair{r0, 1}, std::pair{p1, 3}, std::pair{r1, 3}}) {
            // Must come before child(eq) is fetched: it makes sure there is exactly one eq to set
            // and drops any others that would still filter the band.
            band->setChildCount(eq, 1);
            band->setChildValue(active, true);
            Ost::TreeItem *e = band->child(eq);
            e->setChildValue(active, true);
            e->setChildBinaryValue(QStringLiteral("eqtype"), eqType);
        }
        preset.setValueIfExists(configurable, false);
        break;
    // The bands keep whatever settings they have; only the configurable flag is cleared.
    case 2: // Custom
        preset.setValueIfExists(configurable, false);
        break;
    case 3: // Off
        for (Ost::TreeItem *band : {p0, p1, r0, r1})
            band->setChildValue(active, false);
        preset.setValueIfExists(configurable, false);
        break;
    default:
        break;
    }
}

// Type 0 switches off both the FIR and the output's filters, 1 and 2 use the FIR instead of the
// filters, and 3 switches the FIR off but leaves the filters as they are. Type 2 differs from 1
// only in equalizing the measurement. Other types change nothing.
void applyCrossoverFirSetting(Ost::DPreset &preset, int type)
{
    const int n = outputCount(preset);
    for (int x = 0; x < n; ++x) {
        const TIAddr out = outputAddress(x);
        const TIAddr c = firOf(x);
        const TIAddr iirs = out.child(QStringLiteral("iirs-configurable"));
        auto filtersOff = [&] {
            for (Ost::TreeItem *f : preset.item(out)->children(QStringLiteral("filter")))
                f->setChildValue(QStringLiteral("active"), false);
        };
        switch (type) {
        case 0:
            preset.setValue(c.child(QStringLiteral("active")), false);
            preset.setValueIfExists(iirs, false);
            filtersOff();
            break;
        case 1:
        case 2: {
            preset.setValue(c.child(QStringLiteral("active")), true);
            preset.setValueIfExists(iirs, false);
            filtersOff();
            Ost::TreeItem *fir = preset.item(c);
            fir->setChildBinaryValue(QStringLiteral("ir-windowing"), 1); // automatic
            fir->setChildValue(QStringLiteral("equalize-measurement"), type == 2);
            // Both locks are set directly on their items, without running the rules, before the
            // targets are made equal below.
            preset.item(TIAddr{"device", "spl-locked"})->setValue(true);
            preset.item(TIAddr{"device", "delay-locked"})->setValue(true);
            // Locked targets have one value for all outputs, and output 0 supplies it: target
            // delays of 5, 7 and 7 become 5, 5 and 5.
            for (const char *tag : {"target-spl", "target-delay"}) {
                const QVariant first = preset.value(firOf(0).child(QLatin1String(tag)));
                preset.setValuesAt(outputPattern({QStringLiteral("crossover-fir"), QString::fromLatin1(tag)}),
                                   first);
            }
            // An imported FIR does not follow these settings, so its id is reset as well. That
            // needs the always flag, because without it only id 3 would be reset.
            if (preset.value(c.child(QStringLiteral("algorithm-id"))).toInt() == importedFirAlgorithmId)
                resetFirAlgorithm(preset, x, true);
            break;
        }
        case 3:
            preset.setValue(c.child(QStringLiteral("active")), false);
            break;
        default:
            break;
        }
    }
}

namespace {

// The input types the outputs need once the changed address takes the new type, ascending.
std::set<int> neededInputTypes(const Ost::DPreset &preset, const TIAddr &changed, int inputType)
{
    // The set both removes duplicates and sorts. Outputs whose component types are {1, 2} and {2,
    // 3} need {1, 2, 3}, which makes three inputs.
    std::set<int> types;
    for (const TIAddr &a : preset.addressesOf(outputPattern({"inputtype"}))) {
        // The new type is not in the tree yet, so it is substituted at the changed address. An
        // address that matches no output leaves the result to the stored types.
        const int t = a == changed ? inputType : preset.value(a).toInt();
        for (int c : componentInputTypeSet(t))
            types.insert(c);
    }
    return types;
}

} // namespace

void rebuildInputs(Ost::DPreset &preset, const TIAddr &changed, int inputType)
{
    const std::set<int> types = neededInputTypes(preset, changed, inputType);
    // Sizing the list first guarantees that indices 0 to size - 1 exist for the loop below and
    // removes surplus inputs.
    preset.setChildCount(kDevice, QStringLiteral("input"), int(types.size()));
    int j = 0;
    for (int t : types)
        preset.item(TIAddr{"device", "input", j++})->setChildBinaryValue(QStringLiteral("inputtype"), t);
}

// Uses the same set as rebuildInputs without touching the tree, so the count can be tested before
// anything is changed.
int neededInputCount(const Ost::DPreset &preset, const TIAddr &changed, int inputType)
{
    return int(neededInputTypes(preset, changed, inputType).size());
}

void rescaleFirDelays(Ost::DPreset &preset, double a, double b)
{
    // Automatic pre-FIR delays are left out because applyAutoPreFirDelay derives them from the
    // target delay and the rate; scaling is for values entered by hand. Post-FIR delays are scaled
    // in either case.
    QList<TIAddr> patterns = outputPattern({"post-fir-delay"});
    if (!preset.value(TIAddr{"device", "auto-pre-delay"}).toBool())
        patterns += outputPattern({"pre-fir-delay"});
    for (const TIAddr &address : preset.addressesOf(patterns)) {
        Ost::TreeItem *item = preset.item(address);
        // Delays are in samples, so the same time needs a / b times as many: 101 samples at b =
        // 96000 become 50.5 at a = 48000, stored as 50. The rate b must not be 0.
        const double scaled = std::floor(a / b * item->value().toDouble());
        item->setValue(int(clampedToItem(item, scaled, address)));
    }
    // Has to follow the loop, since each output's total is the sum of the two delays just scaled.
    // The new rate is passed explicitly rather than read from the preset.
    const int n = outputCount(preset);
    for (int i = 0; i < n; ++i)
        refreshOutputDelay(preset, i, a);
}

QVariant adjustedStoreValue(const Ost::DPreset &preset, const TIAddr &q, const QVariant &v)
{
    // An odd count goes up by one, so 1023 taps are stored as 1024.
    if (preset.presetTypeId() != 2100 && q.last().tag == QLatin1String("taps") && (v.toInt() % 2) != 0)
        return v.toInt() + 1;
    return v;
}

bool storeValue(Ost::PresetDescription &description, Ost::DPreset &preset, const TIAddr &q, const QVariant &v)
{
    // The order is brought into line before the characteristic is stored, so the two do not
    // contradict each other once it is.
    if (q.last().tag == QLatin1String("characteristic"))
        adaptOrderToCharacteristic(preset, q, v.toInt());
    // The qualified call skips any override in a derived description, so an override can call
    // storeValue without ending up in itself.
    return description.Ost::PresetDescription::setValue(preset, q, adjustedStoreValue(preset, q, v));
}

// Order 12 becomes 10 for characteristic 1, and order 3 becomes 4 for characteristic 3. Rounding
// goes up, so a filter is not made less steep than was asked for.
int orderForCharacteristic(int order, int characteristic)
{
    if (characteristic == 1 && order > 10) // Bessel
        return 10;
    if (characteristic == 3 && order % 2 != 0) // Linkwitz-Riley
        return order + 1;
    return order;
}

void adaptOrderToCharacteristic(Ost::DPreset &preset, const TIAddr &q, int characteristic)
{
    // The order belonging to a characteristic is its sibling with the same index, so
    // characteristic 1 of a filter adapts order 1.
    const TIAddr order = q.parent().child(QStringLiteral("order"), q.last().index);
    const int current = preset.value(order).toInt();
    const int wanted = orderForCharacteristic(current, characteristic);
    // An order that already fits is not written, which spares another run of the rules.
    if (wanted != current)
        preset.setValue(order, wanted);
}

// Without the always flag only id 3 falls back to 0, and other ids, such as that of an imported
// FIR, survive.
void resetFirAlgorithm(Ost::DPreset &preset, int output, bool always)
{
    Ost::TreeItem *id = preset.item(firOf(output).child(QStringLiteral("algorithm-id")));
    if (always || id->value().toInt() == 3)
        id->setValue(0);
}

void resetAllFirAlgorithms(Ost::DPreset &preset)
{
    for (Ost::TreeItem *id : preset.findItems(outputPattern({"crossover-fir", "algorithm-id"}))) {
        if (id->value().toInt() == 3)
            id->setValue(0);
    }
}

// Works in milliseconds and returns seconds. With a target of 20 ms, an active FIR of 1024 taps at
// 48000 Hz and no offset, the FIR itself takes 1024 * 1000 / 96000 = 10.67 ms, leaving 9.33 ms, or
// 448 samples.
Ost::DelayValue autoPreFirDelay(const Ost::DPreset &preset, int k)
{
    const TIAddr x = outputAddress(k);
    const TIAddr c = firOf(k);
    const bool active = preset.value(c.child(QStringLiteral("active"))).toBool();
    const int m = preset.value(x.child(QStringLiteral("measurement-id"))).toInt();
    const bool equalize = preset.value(c.child(QStringLiteral("equalize-measurement"))).toBool();
    const int taps = preset.value(c.child(QStringLiteral("taps"))).toInt();
    const double target = preset.value(c.child(QStringLiteral("target-delay"))).toDouble();
    // From the samplerate value list: never 0.
    const int r = preset.value(TIAddr{"device", "samplerate"}).toInt();
    Q_ASSERT(r > 0);
    const double d = preset.value(TIAddr{"device", "measurement-mic-distance"}).toDouble();

    double offset = 0.0;
    // The offset is the measured delay minus the sound's travel time to the microphone. At 3.43 m
    // that time is about 10 ms, so a measured 12 ms gives an offset of about 2 ms. Measurement id
    // 0 means none.
    if (equalize && m != 0)
        offset = preset.value(TIAddr{"context", "measurement-delay", m}).toDouble() -
                 d / kSpeedOfSound20C * 1000.0;
    double delay = target - offset - (active ? taps * 1000.0 / (2.0 * r) : 0.0);
    // Written as a negation so that NaN becomes 0 too, not just negative results.
    if (!(delay > 0.0))
        delay = 0.0;
    return Ost::DelayValue{delay / 1000.0, 20.0, double(r)};
}

void applyAutoPreFirDelay(Ost::DPreset &preset, int k)
{
    const TIAddr c = firOf(k);
    const int algorithm = preset.value(c.child(QStringLiteral("algorithm-id"))).toInt();
    // Outputs with an inactive FIR or another algorithm, imported ones included, keep their
    // pre-FIR delay.
    if (!preset.value(c.child(QStringLiteral("active"))).toBool() || (algorithm != 3 && algorithm != 0))
        return;
    const double x = delayInUnit(autoPreFirDelay(preset, k), 4);
    // Preset type 4000 takes any whole number of samples, the others the nearest even one: 446.9
    // becomes 446 and 447 becomes 448.
    const double n = preset.presetTypeId() == 4000 ? std::round(x) : 2.0 * std::round(x / 2.0);
    const TIAddr pre = outputAddress(k).child(QStringLiteral("pre-fir-delay"));
    // A target inside its range can still ask for more samples than the item holds at high rates.
    preset.setValue(pre, int(clampedToItem(preset.item(pre), n, pre)));
}

// Only ever raises the limit, and only on special filters. The new limit is even: order 5 with a
// limit of 4 gives 6.
void raiseMaxOrder(Ost::DPreset &preset, const TIAddr &f, int n)
{
    const TIAddr maxOrder = f.child(QStringLiteral("max-order"));
    if (boolAt(&preset, f.child(QStringLiteral("is-special")), false) && preset.value(maxOrder).toInt() < n)
        preset.setValue(maxOrder, n % 2 != 0 ? n + 1 : n);
}

// The counterpart of raiseMaxOrder: a special filter of order 8 drops to 6 when m is 6. It
// compares with the m passed in, not with the stored max-order.
void limitOrderToMaxOrder(Ost::DPreset &preset, const TIAddr &f, int m)
{
    const TIAddr order = f.child(QStringLiteral("order"));
    if (boolAt(&preset, f.child(QStringLiteral("is-special")), false) && m < preset.value(order).toInt())
        preset.setValue(order, m);
}

void setOutputSpecialFlags(Ost::DPreset &preset, int k, bool special)
{
    const TIAddr o = outputAddress(k);
    TIAddr eqs = o.child(QStringLiteral("eq"), -1);
    eqs.append(QStringLiteral("is-special"));
    TIAddr filters = o.child(QStringLiteral("filter"), -1);
    filters.append(QStringLiteral("is-special"));
    Ost::setValueAtAll(preset, {eqs, filters}, special);
}

} // namespace Tav
