/*
 * Changes developer presets value by value and keeps the values that depend on each other in step.
 * A new value is first tested together with everything the locks would copy from it, and these
 * tests throw before the first change. Then come the rules tied to the value's tag, the locks, the
 * store itself and last the FIRs, delays, orders and flags that follow from it. Limits are
 * narrowed by the current state of the preset, and a companion method names the further addresses
 * that a change affects.
 */
#include "logic/presets/developerpresetdescription.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetchecks.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/lockrules.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetadaptation.h"

#include <algorithm>

namespace Tav {

namespace {

using Ost::TIAddr;

// The index q carries for "output"; -1 without one.
int outputIndexOf(const TIAddr &q)
{
    return q.containsTag(QStringLiteral("output")) ? q.indexOf(QStringLiteral("output")) : -1;
}

QString parentTag(const TIAddr &q)
{
    return q.size() < 2 ? QString() : q.at(q.size() - 2).tag;
}

void checkItemValue(const Ost::DPreset &preset, const TIAddr &address, const QVariant &value)
{
    // The test runs on the form that would be stored, while the error carries the value as the
    // caller gave it.
    const QVariant stored = adjustedStoreValue(preset, address, value);
    if (!preset.item(address)->itemProperties()->isValidValue(stored))
        throw Ost::IllegalItemData(value, address.last().tag);
    // A characteristic can force another order, so the order it leads to must be acceptable too.
    // The order belongs to the same parent and carries the same index. An order that stays as it
    // is gets no test.
    if (address.last().tag == QLatin1String("characteristic")) {
        const TIAddr order = address.parent().child(QStringLiteral("order"), address.last().index);
        const int current = preset.value(order).toInt();
        const int wanted = orderForCharacteristic(current, value.toInt());
        if (wanted != current && !preset.item(order)->itemProperties()->isValidValue(wanted))
            throw Ost::IllegalItemData(wanted, order.last().tag);
    }
}

void checkChildCount(const Ost::DPreset &preset, const QString &tag, int count)
{
    const Ost::TreeItem *device = preset.item(TIAddr{"device"});
    const Ost::FamilyRule rule = device->itemProperties()->childRule(tag);
    // Both bounds are allowed counts: with a rule of 1 to 4, the counts 0 and 5 throw.
    if (count < rule.minElements || count > rule.maxElements)
        throw Ost::IllegalChildArraySizeError(count, device->xmlTag(), tag, rule.minElements,
                                              rule.maxElements);
}

} // namespace

// Tries out what setValue() is about to do without changing the preset. A rule there that stores
// further values needs its test here, or a refusal could come when half the work is done.
void DeveloperPresetDescription::checkAcceptance(const Ost::DPreset &preset, const TIAddr &q,
                                                 const QVariant &v, const QList<TIAddr> &lockFlags) const
{
    checkItemValue(preset, q, v);
    const QString &t = q.last().tag;
    // A new input type can call for another number of inputs, and an output's type for another
    // number of crossover locks as well. Both counts are tested before anything is rebuilt.
    if (t == QLatin1String("inputtype")) {
        checkChildCount(preset, QStringLiteral("input"), neededInputCount(preset, q, v.toInt()));
        if (outputIndexOf(q) >= 0)
            checkChildCount(preset, QStringLiteral("xover-lock"),
                            xoverLockCount(inputTypesWith(preset, q, v.toInt())));
    }
    // Every value a lock would store must be accepted before the first is stored.
    for (const TIAddr &flag : lockFlags) {
        const QVariant w = lockPropagationValue(preset, q, flag, v);
        // An invalid variant means that this lock stores nothing for q.
        if (!w.isValid())
            continue;
        for (const TIAddr &a : preset.addressesOf(lockBoundPatterns(flag, preset)))
            checkItemValue(preset, a, w);
    }
}

bool DeveloperPresetDescription::setValue(Ost::DPreset &preset, const TIAddr &q, const QVariant &v)
{
    // The root has no value to set, and q.last() below needs at least one element.
    if (q.isEmpty())
        throw Ost::ChildNotFoundError(preset.rootItem()->typeName(), QString());
    const QList<TIAddr> lockFlags = presentLockFlags(preset);
    checkAcceptance(preset, q, v, lockFlags);

    const QString t = q.last().tag;
    const TIAddr parent = q.parent();
    const int k = outputIndexOf(q);
    bool changed = false;
    // Set by the rules of step 1, which may add or remove lock flags.
    bool ruleRan = true;

    // 1. Rules that run before the value is stored.
    if (t == QLatin1String("limiter-type")) {
        adaptToLimiterType(preset, parent, v.toInt());
    } else if (t == QLatin1String("xover-type")) {
        applyCrossoverFirSetting(preset, v.toInt());
    } else if (t == QLatin1String("inputtype")) {
        rebuildInputs(preset, q, v.toInt());
        // An input's type changes no output's: the crossover locks stay as they are.
        if (k >= 0) {
            applyXoverLockForInputType(preset, q, v.toInt());
            releaseBrokenLocks(preset);
        }
    } else if (t == QLatin1String("samplerate")) {
        // a is the new rate and b the one still stored, which is why this has to run before step
        // 3. Nearly equal rates leave the delays alone and so add no rounding.
        const double a = v.toDouble();
        const double b = preset.value(q).toDouble();
        if (!fuzzyEqual(a, b))
            rescaleFirDelays(preset, a, b);
    } else if (t == QLatin1String("fir-latency")) {
        // Written to all outputs because checkDeveloperPreset() wants the same latency everywhere.
        // The call stands left of the || so that it runs for each item even after one has changed.
        for (Ost::TreeItem *item :
             preset.findItems(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "fir-latency"})))
            changed = item->setValue(v) || changed;
    } else {
        ruleRan = false;
    }

    // 2. Locks.
    for (const TIAddr &flag : ruleRan ? presentLockFlags(preset) : lockFlags) {
        // Kept in its own variable so that every lock is propagated; joined to changed by ||, the
        // call would be skipped after the first success. A value spread by a lock can reach other
        // outputs, so all FIR algorithms are reset and not just that of output k.
        const bool r = propagateLock(*this, preset, q, flag, v);
        if (r)
            resetAllFirAlgorithms(preset);
        changed = changed || r;
    }

    // 3. Store. An input's own type may name an input that the rebuild of step 1 removed: it takes nothing
    // then.
    if (t == QLatin1String("inputtype") && k < 0 && !preset.contains(q))
        changed = true;
    else
        changed = storeValue(*this, preset, q, v) || changed;

    // 4. Computed FIRs the change makes stale.
    if (changed) {
        // Goes from the widest effect to the narrowest. The FIR's own active switch is tested
        // before the general case because it resets with a different last argument.
        if (invalidatesAllFirs(q))
            resetAllFirAlgorithms(preset);
        else if (t == QLatin1String("active") && parentTag(q) == QLatin1String("crossover-fir"))
            resetFirAlgorithm(preset, k, true);
        else if (invalidatesOutputFir(q))
            resetFirAlgorithm(preset, k, false);
    }

    // 5. The automatic pre-FIR delay.
    if (preset.value(TIAddr{"device", "auto-pre-delay"}).toBool()) {
        // The flag is read after the store, so when q is the flag itself its new value counts.
        // This step does not depend on changed. Only tags with an effect on the whole device
        // recompute all outputs; a new taps value touches output k alone.
        if (affectsAllPreFirDelays(q)) {
            const int n = outputCount(preset);
            for (int i = 0; i < n; ++i)
                applyAutoPreFirDelay(preset, i);
        } else if (t == QLatin1String("measurement-id") ||
                   (q.containsTag(QStringLiteral("crossover-fir")) &&
                    (t == QLatin1String("taps") || t == QLatin1String("active")))) {
            applyAutoPreFirDelay(preset, k);
        }
    }

    // 6. Orders and special flags.
    const QString pt = parentTag(q);
    if (t == QLatin1String("order") || (t == QLatin1String("is-special") && pt == QLatin1String("filter"))) {
        // The order is read back from the preset, since v is the flag and not an order when
        // is-special was set.
        raiseMaxOrder(preset, parent, preset.value(parent.child(QStringLiteral("order"))).toInt());
    } else if (t == QLatin1String("max-order")) {
        limitOrderToMaxOrder(preset, parent, v.toInt());
    } else if (t == QLatin1String("active") && pt == QLatin1String("crossover-fir")) {
        if (!v.toBool())
            preset.setValue(outputAddress(k).child(QStringLiteral("pre-fir-delay")), 0);
    } else if (t == QLatin1String("is-special") && pt == QLatin1String("output")) {
        // checkDeveloperPreset() reports an output that is configurable without being special, so
        // iirs-configurable cannot stay on. Setting is-special to true switches nothing else on.
        if (!v.toBool()) {
            preset.setValue(outputAddress(k).child(QStringLiteral("iirs-configurable")), false);
            preset.setValue(outputAddress(k).child(QStringLiteral("limiter-configurable")), false);
        }
    } else if (t == QLatin1String("iirs-configurable")) {
        // The flags of the output's EQs and filters have to equal iirs-configurable, as
        // checkSpecialFlags() demands.
        setOutputSpecialFlags(preset, k, v.toBool());
    }

    // 7. The output's total delay.
    if (t == QLatin1String("pre-fir-delay") || t == QLatin1String("post-fir-delay"))
        refreshOutputDelay(preset, k, 0.0);

    // Covers the latency written to all outputs, the locks and the store. The adjustments of steps
    // 5 to 7 do not enter the result.
    return changed;
}

void DeveloperPresetDescription::setChildCount(Ost::DPreset &preset, const TIAddr &address,
                                               const QString &tag, int count)
{
    // Only for formats whose inputs carry no inputtype. The lock rule then gets one zero per
    // future output, such as 0, 0, 0 for a count of 3, and runs before the base class changes the
    // number of outputs.
    if (tag == QLatin1String("output") && !isValidAddress(TIAddr{"device", "input", "inputtype"}))
        applyXoverLock(preset, QVector<int>(count, 0));
    Ost::PresetDescription::setChildCount(preset, address, tag, count);
}

QList<Ost::PresetErrorReport> DeveloperPresetDescription::check(const Ost::DPreset &preset)
{
    // The base check is not called here because checkDeveloperPreset() runs it first itself.
    return checkDeveloperPreset(preset);
}

QPair<double, double> DeveloperPresetDescription::valueLimits(const Ost::DPreset &preset,
                                                              const TIAddr &address)
{
    QPair<double, double> limits = Ost::PresetDescription::valueLimits(preset, address);
    if (address.isEmpty())
        return limits;
    const QString &t = address.last().tag;
    if (t == QLatin1String("target-delay")) {
        QList<int> outputs;
        // With locked delays one target delay applies to every output, so the limits of all of
        // them count. Otherwise only the output named in the address does.
        if (preset.value(TIAddr{"device", "delay-locked"}).toBool()) {
            for (int i = 0; i < outputCount(preset); ++i)
                outputs.append(i);
        } else {
            outputs.append(outputIndexOf(address));
        }
        // Takes the overlap of all ranges: a base of 0 to 100 with outputs at 5 to 40 and 10 to 60
        // leaves 10 to 40. Ranges without overlap leave first above second, and then no value
        // passes the check.
        for (int n : outputs) {
            const QPair<double, double> own = targetDelayLimits(preset, n);
            limits.first = std::max(limits.first, own.first);
            limits.second = std::min(limits.second, own.second);
        }
    } else if (t == QLatin1String("pre-fir-delay")) {
        // Keeps the sum of both delays within the base limit: with a limit of 1000 and a
        // post-fir-delay of 300, at most 700 remain.
        limits.second -= preset.value(address.parent().child(QStringLiteral("post-fir-delay"))).toInt();
    } else if (t == QLatin1String("post-fir-delay")) {
        limits.second -= preset.value(address.parent().child(QStringLiteral("pre-fir-delay"))).toInt();
    }
    return limits;
}

// Names addresses other than q whose limits or values can shift when q is set. It mirrors the
// dependencies in valueLimits(), so a new one there needs an entry here.
QList<TIAddr> DeveloperPresetDescription::extraAddresses(const TIAddr &q)
{
    QList<TIAddr> result;
    if (q.isEmpty())
        return result;
    const QString &t = q.last().tag;
    // These belong to the device as a whole and so concern the target delays of all outputs.
    if (t == QLatin1String("measurement-mic-distance") || t == QLatin1String("auto-pre-delay") ||
        t == QLatin1String("samplerate") || t == QLatin1String("delay-locked"))
        result += firTargetDelayAddresses;
    const int k = outputIndexOf(q);
    // The test of k is needed because inputs have a "delay" too, and that one affects no target
    // delay.
    if (k >= 0 && (t == QLatin1String("measurement-id") || t == QLatin1String("equalize-measurement") ||
                   t == QLatin1String("delay") || t == QLatin1String("taps"))) {
        TIAddr target = outputAddress(k).child(QStringLiteral("crossover-fir"));
        target.append(QStringLiteral("target-delay"));
        result.append(target);
    }
    // Each of the two delays is taken off the other's upper limit in valueLimits(), so a change of
    // one moves the limit of its partner.
    if (t == QLatin1String("pre-fir-delay"))
        result.append(q.parent().child(QStringLiteral("post-fir-delay")));
    else if (t == QLatin1String("post-fir-delay"))
        result.append(q.parent().child(QStringLiteral("pre-fir-delay")));
    return result;
}

} // namespace Tav
