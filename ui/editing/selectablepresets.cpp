#include "ui/editing/selectablepresets.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"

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
    if (list.componentCount() == 0 || !list.isUniform())
        return out;
    const bool bank0Only = device->deviceTypeId() == Bank0OnlyDeviceType;
    const Ost::PresetInfoList::ComponentList first = list.componentList(0);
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
