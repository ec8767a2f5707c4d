/*
 * Compares the values of a developer preset with each other and collects each disagreement as a
 * report made of a kind number and an address. The main check runs the base description's check
 * first, then goes through device-wide values, each output, the inputs, the output maps and the
 * locks. It builds on small predicates that answer true when a stated type, delay or flag agrees
 * with the rest of the tree. A finding does not stop the run, so one pass gathers them all, but a
 * malformed tree can still end it with an exception.
 */
#include "logic/presets/developerpresetchecks.h"

#include "core/binary/presettreeutils.h"
#include "core/dsp/eqband.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicetypechecks.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetidentifiers.h"

#include <QDebug>

namespace Tav {

using Ost::PresetErrorReport;
using Ost::TIAddr;
using Ost::TreeItem;

namespace {

constexpr int kLowPass12 = 1;
constexpr int kHighPass12 = 3;
constexpr int kAutomaticWindowing = 1;
// Modes 0 to 2 are in range, and of these only mode 1 can make an output a FIR output.
constexpr int kMaxWindowing = 2;
// Unit codes for delayInUnit(). The stored delay-unit is numbered differently: only zero and
// non-zero are told apart there.
constexpr int kMillisecondsUnit = 1;
constexpr int kMillimetresUnit = 5;

// A null item or one without an "active" child counts as inactive. The limiter checks rely on this
// when they pass a band or EQ that may not exist.
bool itemActive(const TreeItem *item)
{
    return item && item->hasChild(QStringLiteral("active")) &&
           item->childValue(QStringLiteral("active")).toBool();
}

// A missing child reads as false, but the item itself must not be null.
bool childBool(const TreeItem *item, const QString &tag)
{
    return item->hasChild(tag) && item->childValue(tag).toBool();
}

bool anyFilterActive(const TreeItem *output)
{
    for (const TreeItem *f : output->children(QStringLiteral("filter")))
        if (itemActive(f))
            return true;
    return false;
}

// Takes the crossover-fir child for granted, with no fallback as in childBool().
bool firActive(const TreeItem *output)
{
    return output->child(QStringLiteral("crossover-fir"))->childValue(QStringLiteral("active")).toBool();
}

// The plain and the compensated case differ only in the equalize-measurement value they want. An
// inactive FIR answers false before its windowing is read, so a bad windowing mode raises only on
// an active one.
bool isFirOutput(const TreeItem *output, const Ost::DPreset &preset, bool compensated)
{
    const TreeItem *fir = output->child(QStringLiteral("crossover-fir"));
    if (!fir->childValue(QStringLiteral("active")).toBool())
        return false;
    const QString windowing = QStringLiteral("ir-windowing");
    const int mode = fir->childValue(windowing).toInt();
    // Mode 3 or -1 raises, while 0 and 2 are legal and merely fail the next test.
    if (mode < 0 || mode > kMaxWindowing)
        throw Ost::TreeItemDataOutOfRange(mode, windowing);
    if (mode != kAutomaticWindowing)
        return false;
    if (fir->childValue(QStringLiteral("equalize-measurement")).toBool() != compensated)
        return false;
    // Both locks belong to the device, so with either of them off no output of the preset passes.
    if (!preset.value(TIAddr{"device", "delay-locked"}).toBool() ||
        !preset.value(TIAddr{"device", "spl-locked"}).toBool())
        return false;
    return !childBool(output, QStringLiteral("iirs-configurable")) && !anyFilterActive(output);
}

QList<TreeItem *> outputItems(const Ost::DPreset &preset)
{
    return preset.deviceItem()->children(QStringLiteral("output"));
}

int eqTypeOfBand(const TreeItem *band)
{
    return Ost::eqType(band->child(QStringLiteral("eq")));
}

} // namespace

// Being configurable counts as a crossover even when no filter is active. A preset without outputs
// passes.
bool outputsWithoutCrossover(const Ost::DPreset &preset)
{
    for (const TreeItem *o : outputItems(preset))
        if (firActive(o) || childBool(o, QStringLiteral("iirs-configurable")) || anyFilterActive(o))
            return false;
    return true;
}

bool isPlainFirOutput(const TreeItem *output, const Ost::DPreset &preset)
{
    return isFirOutput(output, preset, false);
}

bool isCompensatedFirOutput(const TreeItem *output, const Ost::DPreset &preset)
{
    return isFirOutput(output, preset, true);
}

// Types 1 and 2 need every output to be of the same sort: with one plain and one compensated FIR
// output both fail, and only type 4, which accepts any state, fits.
bool checkXoverType(const Ost::DPreset &preset)
{
    const int type = preset.value(TIAddr{"device", "xover-type"}).toInt();
    const QList<TreeItem *> outputs = outputItems(preset);
    switch (type) {
    case 0:
        return outputsWithoutCrossover(preset);
    case 1:
    case 2:
        for (const TreeItem *o : outputs)
            if (!(type == 1 ? isPlainFirOutput(o, preset) : isCompensatedFirOutput(o, preset)))
                return false;
        return true;
    // Rules out active FIRs but asks for no active filter, so a preset that satisfies type 0
    // satisfies type 3 too.
    case 3:
        for (const TreeItem *o : outputs)
            if (firActive(o))
                return false;
        return true;
    case 4:
        return true;
    default:
        qCritical() << "Unknown xoverType" << type;
        return false;
    }
}

bool bandsActiveWithoutEq(const QList<TreeItem *> &bands)
{
    for (const TreeItem *band : bands) {
        if (!itemActive(band))
            return false;
        // A band without any EQ passes, since only an active one is refused.
        for (const TreeItem *eq : band->children(QStringLiteral("eq")))
            if (itemActive(eq))
                return false;
    }
    return true;
}

// Stricter than its counterpart about the EQ: findChild() may yield null, which itemActive() takes
// as inactive, so a band without an EQ fails. An empty list passes, and the caller has to test the
// sizes itself.
bool bandsActiveWithActiveEq(const QList<TreeItem *> &bands)
{
    for (const TreeItem *band : bands)
        if (!itemActive(band) || !itemActive(band->findChild(QStringLiteral("eq"))))
            return false;
    return true;
}

bool checkLimiterType(const Ost::DPreset &preset, int output)
{
    const TIAddr o = outputAddress(output);
    const int type = preset.value(o.child(QStringLiteral("limiter-type"))).toInt();
    const TreeItem *item = preset.item(o);
    const QList<TreeItem *> peak = item->children(QStringLiteral("band-peaklimiter"));
    const QList<TreeItem *> rms = item->children(QStringLiteral("band-rmslimiter"));
    switch (type) {
    case 0: // simple
        // The isEmpty() tests must stay in front because first() is not allowed on an empty list.
        // value(1) gives null when there is no second band, which counts as inactive, so layouts
        // with one or two bands both fit.
        return !peak.isEmpty() && !rms.isEmpty() && bandsActiveWithoutEq({rms.first(), peak.first()}) &&
               !itemActive(peak.value(1)) && !itemActive(rms.value(1));
    case 1: // two bands
        // The order of the tests matters: the sizes protect first() and last(), and the test for
        // active EQs makes sure that eqTypeOfBand() finds one. The low-pass band comes first and
        // the high-pass band last, for RMS and peak alike.
        return rms.size() == 2 && peak.size() == 2 && bandsActiveWithActiveEq(rms + peak) &&
               eqTypeOfBand(rms.first()) == kLowPass12 && eqTypeOfBand(peak.first()) == kLowPass12 &&
               eqTypeOfBand(rms.last()) == kHighPass12 && eqTypeOfBand(peak.last()) == kHighPass12;
    case 2: // custom
        return true;
    case 3: // off
        for (const TreeItem *band : rms + peak)
            if (itemActive(band))
                return false;
        return true;
    default:
        qCritical() << "Unknown limiterType" << type;
        return false;
    }
}

// The plain delay is compared as a whole number of samples. Only without one is the sum converted
// to the unit of delay-with-unit: at a rate of 48000, 100 + 44 samples are 0.003 seconds, so
// delay-num has to be 3 in milliseconds.
bool checkDelayConsistency(const Ost::DPreset &preset, const TIAddr &o)
{
    const int pre = preset.value(o.child(QStringLiteral("pre-fir-delay"))).toInt();
    const int post = preset.value(o.child(QStringLiteral("post-fir-delay"))).toInt();
    const TIAddr delay = o.child(QStringLiteral("delay"));
    if (preset.contains(delay))
        return pre + post == preset.value(delay).toInt();
    const TIAddr withUnit = o.child(QStringLiteral("delay-with-unit"));
    if (preset.contains(withUnit)) {
        // Kept as a double so that the division of the integer sum below does not drop the
        // fraction.
        const double rate = Ost::presetSampleRate(&preset);
        const int unit = preset.value(withUnit.child(QStringLiteral("delay-unit"))).toInt();
        const double x = delayInUnit(Ost::DelayValue{(pre + post) / rate, 20.0, rate},
                                     unit != 0 ? kMillimetresUnit : kMillisecondsUnit);
        // x is a computed double, so the item decides what counts as equal instead of a bare ==.
        return preset.item(withUnit.child(QStringLiteral("delay-num")))->isValueEqual(x);
    }
    // An output with neither form of delay fails, and checkDeveloperPreset() then names the
    // delay-with-unit address in its report.
    qCritical().noquote() << "checkDelayConsistency: no delay item on" << Ost::presetDeviceName(preset) << ","
                          << o.toString();
    return false;
}

bool checkFilterMaxOrder(const Ost::DPreset &preset, const TIAddr &filterAddress)
{
    const TIAddr maxOrder = filterAddress.child(QStringLiteral("max-order"));
    // Asks the description, not the preset: where the format has no max-order there is nothing to
    // compare.
    if (!preset.description()->isValidAddress(maxOrder))
        return true;
    // A special filter of order 6 with max-order 4 fails. Without is-special the same numbers
    // pass.
    return !preset.value(filterAddress.child(QStringLiteral("is-special"))).toBool() ||
           preset.value(maxOrder).toInt() >=
               preset.value(filterAddress.child(QStringLiteral("order"))).toInt();
}

bool checkSpecialFlags(const Ost::DPreset &preset, const TIAddr &o)
{
    const bool configurable = boolAt(&preset, o.child(QStringLiteral("iirs-configurable")), false);
    QList<TIAddr> patterns = TIAddr::pattern({o, "eq", TIAddr::AnyIndex{}, "is-special"});
    patterns += TIAddr::pattern({o, "filter", TIAddr::AnyIndex{}, "is-special"});
    // Searches for a counterexample, so an output without EQs and filters passes. With
    // iirs-configurable false, a single is-special set to true is enough to fail.
    return !Ost::anyValueMatches(preset, patterns,
                                 [configurable](const QVariant &v) { return v.toBool() != configurable; });
}

QList<PresetErrorReport> brokenLockReports(const Ost::DPreset &preset)
{
    QList<PresetErrorReport> reports;
    for (const TIAddr &flag : presentLockFlags(preset))
        if (isLockBroken(preset, flag))
            reports.append({1, {flag}});
    return reports;
}

QList<PresetErrorReport> checkDeveloperPreset(const Ost::DPreset &preset)
{
    // The qualified name switches off virtual dispatch. A plain check() could end in
    // DeveloperPresetDescription::check(), which calls this function again without end.
    QList<PresetErrorReport> reports = preset.description()->Ost::PresetDescription::check(preset);
    // Kinds used below: 1 for a value that breaks a rule, 3 for one outside its limits, 4 for a
    // reference to something that is not there.
    const auto report = [&reports](int kind, const TIAddr &address) { reports.append({kind, {address}}); };

    const TIAddr xoverType{"device", "xover-type"};
    if (!checkXoverType(preset))
        report(1, xoverType);

    const TIAddr meta{"device", "speaker-meta"};
    if (preset.contains(meta)) {
        const std::pair<const char *, int> ids[] = {
            {"product-line-id", 0}, {"speaker-component-id", 2}, {"preset-id", 3}};
        // Each id is tested under its own kind and reported by itself; a result of 0 means
        // accepted.
        for (const auto &[tag, kind] : ids) {
            const TIAddr a = meta.child(QString::fromLatin1(tag));
            if (checkSystemId(preset.value(a).toString(), kind) != 0)
                report(1, a);
        }
    }

    const int n = outputCount(preset);
    // Output 0 sets the latency that the others must match, so the loop never reports output 0
    // itself. With 512, 512 and 1024 only output 2 is reported. If output 0 has no latency, the
    // others are measured against 0.
    const TIAddr latency0 = outputAddress(0).child(QStringLiteral("fir-latency"));
    const int referenceLatency = preset.contains(latency0) ? preset.value(latency0).toInt() : 0;
    const bool largeFir = hasLargeFirFeature(preset);

    for (int i = 0; i < n; ++i) {
        const TIAddr o = outputAddress(i);
        const TIAddr limiterType = o.child(QStringLiteral("limiter-type"));
        if (preset.contains(o.child(QStringLiteral("band-rmslimiter"))) && preset.contains(limiterType) &&
            !checkLimiterType(preset, i))
            report(1, limiterType);

        const TIAddr measurementId = o.child(QStringLiteral("measurement-id"));
        const int m = preset.value(measurementId).toInt();
        // The measurement-id is used as an index into the context's measurement delays, so it must
        // hit an existing entry.
        if (!preset.contains(TIAddr{"context", "measurement-delay", m}))
            report(4, measurementId);

        if (!checkDelayConsistency(preset, o)) {
            const TIAddr delay = o.child(QStringLiteral("delay"));
            report(1, preset.contains(delay) ? delay : o.child(QStringLiteral("delay-with-unit")));
        }

        if (!largeFir) {
            // Without the large FIR feature both delays must be even: 100 passes, 101 is reported.
            // The remainder is compared with 0, not 1, because it is -1 for a negative odd number.
            for (const char *tag : {"post-fir-delay", "pre-fir-delay"}) {
                const TIAddr a = o.child(QString::fromLatin1(tag));
                if (preset.value(a).toInt() % 2 != 0)
                    report(1, a);
            }
        }

        const TIAddr isSpecial = o.child(QStringLiteral("is-special"));
        const TIAddr configurable = o.child(QStringLiteral("iirs-configurable"));
        // Configurable IIRs need a special output; the reverse is allowed.
        // DeveloperPresetDescription::setValue() keeps to this by clearing the flag together with
        // the output's is-special.
        if (boolAt(&preset, configurable, false) && !boolAt(&preset, isSpecial, false))
            report(1, isSpecial);
        // Reported once per output at the common flag, however many EQs or filters differ from it.
        if (!checkSpecialFlags(preset, o))
            report(1, configurable);

        const TIAddr latency = o.child(QStringLiteral("fir-latency"));
        if (i != 0 && preset.contains(latency) && preset.value(latency).toInt() != referenceLatency)
            report(1, latency);

        for (const TIAddr &filter : preset.addressesOf(TIAddr::pattern({o, "filter", TIAddr::AnyIndex{}})))
            if (!checkFilterMaxOrder(preset, filter))
                report(1, filter.child(QStringLiteral("max-order")));
    }

    if (!largeFir) {
        for (const TIAddr &a :
             preset.addressesOf(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "delay"}))) {
            // A value that cannot be converted to an integer is passed over here instead of being
            // judged as 0.
            bool ok = false;
            const int delay = preset.value(a).toInt(&ok);
            if (ok && delay % 2 != 0)
                report(1, a);
        }
    }

    reports += checkInputsAvailable(preset);

    QList<TIAddr> maps =
        TIAddr::pattern({"device", "xover-lock", TIAddr::AnyIndex{}, "output-map", TIAddr::AnyIndex{}});
    maps += TIAddr::pattern({"device", "output-map", TIAddr::AnyIndex{}});
    // Map entries are output indices counted from 0: with n = 4 the entries 0 to 3 are valid and 4
    // is reported.
    for (const TIAddr &a : preset.addressesOf(maps))
        if (preset.value(a).toInt() >= n)
            report(4, a);

    // A crossover lock joins two outputs, so its entries 0 and 1 must differ. The report names the
    // lock, as neither entry is wrong alone.
    for (const TIAddr &lock :
         preset.addressesOf(TIAddr::pattern({"device", "xover-lock", TIAddr::AnyIndex{}})))
        if (preset.value(lock.child(QStringLiteral("output-map"), 0)).toInt() ==
            preset.value(lock.child(QStringLiteral("output-map"), 1)).toInt())
            report(1, lock);

    reports += brokenLockReports(preset);

    for (const TIAddr &a : preset.addressesOf(firTargetDelayAddresses)) {
        // Asked for each address, since the limits can differ between outputs. Both ends belong to
        // the range: with limits 0 and 20, the value 20 passes.
        const QPair<double, double> limits = preset.valueLimits(a);
        const double v = preset.value(a).toDouble();
        if (v < limits.first || v > limits.second)
            report(3, a);
    }

    reports += checkPresetForDeviceType(preset);
    return reports;
}

} // namespace Tav
