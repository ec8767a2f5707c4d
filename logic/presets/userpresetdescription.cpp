/*
 * Puts the editing rules of a user preset between a write and the stored values. A write to an
 * input is checked, widened to its linked neighbours and stored through setValuesAt; a
 * characteristic first adapts the filter's order and then, like other writes, goes to the base
 * description.
 */
#include "logic/presets/userpresetdescription.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/presetadaptation.h"

using Ost::TIAddr;

namespace {

bool stereoLinkSet(const Ost::DPreset &preset, int k)
{
    const TIAddr link{"device", "stereo-link", k};
    return k >= 0 && preset.contains(link) && preset.value(link).toBool();
}

void refuseUnlessValid(const Ost::DPreset &preset, const TIAddr &address, const QVariant &value)
{
    if (!preset.item(address)->itemProperties()->isValidValue(value))
        throw Ost::IllegalItemData(value, address.last().tag);
}

} // namespace

bool UserPresetDescription::setValue(Ost::DPreset &preset, const TIAddr &address, const QVariant &value)
{
    if (address.containsTag(QStringLiteral("input"))) {
        const int d = address.indexOf(QStringLiteral("input"));
        QList<TIAddr> targets{address};
        for (int neighbour : {d - 1, d + 1}) {
            // Link k joins inputs k and k+1, so the smaller number of the pair selects it: for
            // input 2, neighbour 1 asks link 1 and neighbour 3 asks link 2. Input 0 also asks for
            // link -1, which stereoLinkSet turns down.
            if (!stereoLinkSet(preset, qMin(d, neighbour)))
                continue;
            const TIAddr mirrored = address.withTagIndex(QStringLiteral("input"), neighbour);
            if (preset.contains(mirrored))
                targets.append(mirrored);
        }
        // All targets share the item type: one test guards them all, and a refusal changes nothing.
        refuseUnlessValid(preset, address, value);
        return preset.setValuesAt(targets, value);
    }
    if (!address.isEmpty() && address.last().tag == QLatin1String("characteristic")) {
        // The check comes before the order is adapted; otherwise a refused characteristic would
        // leave a changed order behind.
        refuseUnlessValid(preset, address, value);
        Tav::adaptOrderToCharacteristic(preset, address, value.toInt());
    }
    return Ost::PresetDescription::setValue(preset, address, value);
}

void UserPresetDescription::setChildCount(Ost::DPreset &preset, const TIAddr &address, const QString &tag,
                                          int count)
{
    const int before = preset.childCount(address, tag);
    Ost::PresetDescription::setChildCount(preset, address, tag, count);
    if (tag != QLatin1String("input"))
        return;
    // Only inputs added by this call get the start gain; when the count stays the same or shrinks,
    // the loop does not run.
    for (int k = before; k < count; ++k)
        preset.setValue(TIAddr{"device", "input", k, "gain"}, -48.0);
}
