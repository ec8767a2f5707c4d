/*
 * Works out which presets of a device can be chosen and lists them in a combo box.
 * selectablePresetInfos does the filtering, and the indices, the names and the box items are all
 * built from its result, so their positions agree as long as the device's list does not change
 * between the calls.
 */
#include "ui/editing/selectablepresets.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "ui/kit/globalstyleparams.h"

#include <QComboBox>
#include <QIcon>
#include <QSignalBlocker>

namespace {

// Its presets live in several banks; only bank 0 is offered.
constexpr int Bank0OnlyDeviceType = 273;

} // namespace

QList<Ost::PresetInfoList::Entry> selectablePresetInfos(const Ost::Device *device)
{
    QList<Ost::PresetInfoList::Entry> out;
    const Ost::PresetListSyncer *syncer = device ? device->presetListSyncer() : nullptr;
    if (!syncer)
        return out;
    const Ost::PresetInfoList list = syncer->presetList();
    // Uniform lists let the first component stand for all of them; the count is checked because
    // component 0 is read next.
    if (list.componentCount() == 0 || !list.isUniform())
        return out;
    const bool bank0Only = device->deviceTypeId() == Bank0OnlyDeviceType;
    const Ost::PresetInfoList::ComponentList first = list.componentList(0);
    // i is a position in the full list, not in the result: if position 1 of A, B, C is dropped, C
    // moves from 2 to 1.
    for (int i = 0; i < first.size(); ++i) {
        const Ost::PresetInfoList::Entry &e = first.at(i);
        if (list.stateAt(i) == 2 || (bank0Only && e.index.bank != 0))
            continue;
        out << e;
    }
    return out;
}

QList<Ost::PresetInfoList::Index> selectablePresetIndices(const Ost::Device *device)
{
    QList<Ost::PresetInfoList::Index> out;
    for (const Ost::PresetInfoList::Entry &e : selectablePresetInfos(device))
        out << e.index;
    return out;
}

QStringList selectablePresetNames(const Ost::Device *device)
{
    QStringList out;
    for (const Ost::PresetInfoList::Entry &e : selectablePresetInfos(device))
        out << e.name;
    return out;
}

void fillPresetComboBox(const Ost::Device *device, QComboBox *box)
{
    // Both icons are fetched on the first call and kept for later ones.
    static const QIcon userIcon = GlobalStyleParams::instance()->icon(QStringLiteral("smile32"), 0);
    static const QIcon factoryIcon = GlobalStyleParams::instance()->icon(QStringLiteral("factory32"), 0);
    const QSignalBlocker blocker(box);
    box->clear();
    int current = -1;
    const Ost::PresetListSyncer *syncer = device ? device->presetListSyncer() : nullptr;
    if (syncer) {
        const std::optional<Ost::PresetInfoList::Index> active = syncer->activeIndex();
        const bool dirty = syncer->isDirty();
        const int variant = Tav::userPresetVariant(device->deviceData());
        for (const Ost::PresetInfoList::Entry &e : selectablePresetInfos(device)) {
            // Compared by index and not by name, since two presets may share a name.
            const bool isActive = active && e.index == *active;
            // A modified "Club" reads "Club*", so identify an item by its data and not by its
            // text.
            const QString text = isActive && dirty ? e.name + QLatin1Char('*') : e.name;
            const QVariant data = QVariant::fromValue(e.index);
            if (variant == 0)
                box->addItem(text, data);
            else
                box->addItem(Tav::testFlagByKind(e.index, variant) ? userIcon : factoryIcon, text, data);
            if (isActive)
                current = box->count() - 1;
        }
    }
    // Needed even for -1, because adding the first item to an empty box makes that item current.
    box->setCurrentIndex(current);
}
