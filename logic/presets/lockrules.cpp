/*
 * Carries the effects of a lock through the preset tree. propagateLock either aligns the bound
 * values to the first one or copies the new value to them, both through setLockedValues;
 * lockPropagationValue decides the same cases without storing. Crossover locks are laid out as a
 * whole: applyXoverLock links an output to the next one of its input type, so n outputs of a type
 * form a chain of n - 1 locks.
 */
#include "logic/presets/lockrules.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/presetadaptation.h"

#include <QMap>

namespace Tav {

using Ost::TIAddr;

QVariant lockPropagationValue(const Ost::DPreset &preset, const TIAddr &q, const TIAddr &flag,
                              const QVariant &v)
{
    const QList<TIAddr> bound = lockBoundPatterns(flag, preset);
    if (q == flag && v.toBool()) {
        const QList<TIAddr> addresses = preset.addressesOf(bound);
        return addresses.isEmpty() ? QVariant() : preset.value(addresses.first());
    }
    if (Ost::anyPatternMatches(bound, q) && preset.value(flag).toBool())
        return v;
    return QVariant();
}

bool propagateLock(Ost::PresetDescription &description, Ost::DPreset &preset, const TIAddr &q,
                   const TIAddr &flag, const QVariant &v)
{
    const QList<TIAddr> bound = lockBoundPatterns(flag, preset);
    if (q == flag && v.toBool()) {
        const QList<TIAddr> addresses = preset.addressesOf(bound);
        // Nothing to align: the conditions stay as they are too.
        if (addresses.isEmpty())
            return false;
        // The conditions are stored before the alignment value is read, so a condition that alters
        // the first bound item reaches the others too.
        for (const LockCondition &c : lockConditions(flag, preset))
            storeValue(description, preset, c.first, c.second);
        return setLockedValues(description, preset, bound, preset.value(addresses.first()));
    }
    if (Ost::anyPatternMatches(bound, q) && preset.value(flag).toBool())
        return setLockedValues(description, preset, bound, v);
    return false;
}

bool setLockedValues(Ost::PresetDescription &description, Ost::DPreset &preset,
                     const QList<TIAddr> &boundPatterns, const QVariant &value)
{
    bool changed = false;
    for (const TIAddr &a : preset.addressesOf(boundPatterns))
        changed = storeValue(description, preset, a, value) || changed;
    return changed;
}

// Only the flag is cleared; the bound values keep what they hold.
void releaseBrokenLocks(Ost::DPreset &preset)
{
    for (const TIAddr &flag : presentLockFlags(preset)) {
        if (isLockBroken(preset, flag))
            preset.item(flag)->setValue(false);
    }
}

// Types {3, 3, 5, 3, 16} give 2: three outputs of type 3 need two links, the single 5 none.
int xoverLockCount(const QVector<int> &types)
{
    QMap<int, int> perType;
    for (int t : types) {
        if (t != 16)
            ++perType[t];
    }
    int count = 0;
    for (int n : perType)
        count += n - 1;
    return count;
}

// Types {3, 5, 3, 3} give the pairs (0, 2) and (2, 3). The position f carries over from lock to
// lock, and xoverLockCount yields as many locks as there are such pairs, so every lock finds one.
void applyXoverLock(Ost::DPreset &preset, const QVector<int> &types)
{
    const int count = xoverLockCount(types);
    preset.setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), count);
    int f = 0;
    for (int x = 0; x < count; ++x) {
        // Tie the next output to the next later one of the same type.
        for (; f < types.size(); ++f) {
            if (types.at(f) == 16)
                continue;
            const int g = types.indexOf(types.at(f), f + 1);
            if (g < 0)
                continue;
            Ost::TreeItem *lock = preset.item(TIAddr{"device", "xover-lock", x});
            lock->child(QStringLiteral("output-map"), 0)->setValue(f);
            lock->child(QStringLiteral("output-map"), 1)->setValue(g);
            // The break skips the loop's own increment; without this step the next lock would
            // repeat the same pair.
            ++f;
            break;
        }
    }
}

QVector<int> inputTypesWith(const Ost::DPreset &preset, const TIAddr &q, int t)
{
    if (!q.containsTag(QStringLiteral("output")))
        return {};
    QVector<int> types =
        intValuesAt(preset, TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "inputtype"}));
    const int k = q.indexOf(QStringLiteral("output"));
    if (k >= 0 && k < types.size())
        types[k] = t;
    return types;
}

void applyXoverLockForInputType(Ost::DPreset &preset, const TIAddr &q, int t)
{
    // Without this return, the empty type list would reduce the locks to none.
    if (!q.containsTag(QStringLiteral("output")))
        return;
    applyXoverLock(preset, inputTypesWith(preset, q, t));
}

} // namespace Tav
