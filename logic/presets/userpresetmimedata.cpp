/*
 * Packs a selection of device presets for a drag. The names are resolved once, in the constructor,
 * so the text does not follow later changes of the list.
 */
#include "logic/presets/userpresetmimedata.h"

#include "core/device/devices/presetlistsyncer.h"

namespace Tav {

DeviceUserPresetMimeData::DeviceUserPresetMimeData(Ost::PresetListSyncer *syncer,
                                                   QList<Ost::PresetInfoList::Index> &indices)
    : m_syncer(syncer)
{
    // The swap comes before the text is built, because the loop below reads m_indices.
    m_indices.swap(indices);
    QString text = tr("Presets on \"%1\":\n").arg(syncer ? syncer->deviceName() : QString());
    const Ost::PresetInfoList list = syncer ? syncer->presetList() : Ost::PresetInfoList();
    for (const Ost::PresetInfoList::Index &index : qAsConst(m_indices))
        text += list.nameOf(index) + QLatin1Char('\n');
    setText(text);
}

Ost::DeviceModelKey DeviceUserPresetMimeData::sourceModelKey() const
{
    return Ost::DeviceModelKey::fromPresetListSyncer(m_syncer);
}

QString DeviceUserPresetMimeData::sourceText() const
{
    // The QPointer turns null when the syncer is destroyed during the drag.
    return m_syncer ? m_syncer->toString() : QString();
}

} // namespace Tav
