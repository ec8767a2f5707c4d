/*
 * Hands out the lowest free upload slot, where free means neither occupied in the syncer's current
 * list nor reserved by an earlier schedule call. The reservation covers the time in which an
 * upload is under way but the list does not show it yet, so two uploads scheduled in a row get
 * different slots.
 */
#include "core/device/devices/presetuploadscheduler.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/preset/exception.h"

namespace Ost {

namespace {

constexpr int LivePresetNumber = 255;

} // namespace

PresetUploadScheduler::~PresetUploadScheduler() = default;

PresetInfoList::Index PresetUploadScheduler::schedule(bool userPreset)
{
    const Index index = pickFreeIndex(userPreset);
    m_reserved.insert(index);
    return index;
}

void PresetUploadScheduler::confirm(const Index &index)
{
    // Ignoring indexes that were not reserved keeps m_confirmed a subset of m_reserved.
    if (m_reserved.contains(index))
        m_confirmed.insert(index);
}

void PresetUploadScheduler::releaseConfirmed()
{
    for (const Index &index : qAsConst(m_confirmed))
        m_reserved.remove(index);
    m_confirmed.clear();
}

PresetInfoList::Index PresetUploadSchedulerBank0::pickFreeIndex(bool userPreset)
{
    // Only bank 0 entries of the requested kind block a number; the same number in another bank or
    // with the other up value does not.
    QSet<int> occupied;
    for (const PresetInfoList::Entry &e : syncer()->presetList().firstOrEmpty())
        if ((e.index.up != 0) == userPreset && e.index.bank == 0)
            occupied.insert(e.index.index);
    // With 0, 1 and 3 occupied and 2 reserved, the pick is 4. The loop ends at 254, so the live
    // preset's number is not handed out.
    for (int n = 0; n < LivePresetNumber; ++n) {
        const Index candidate{quint8(n), quint8(userPreset ? 1 : 0), 0};
        if (!occupied.contains(n) && !isReserved(candidate))
            return candidate;
    }
    throw SchedulePresetIdxFailed(QStringLiteral("PresetUploadSchedulerBank0"));
}

PresetUploadSchedulerXover::PresetUploadSchedulerXover(PresetListSyncerAmp2 *syncer)
    : PresetUploadScheduler(syncer), m_amp2(syncer)
{
}

PresetInfoList::Index PresetUploadSchedulerXover::pickFreeIndex(bool)
{
    const QSet<Index> occupied = m_amp2->xoverList().usedPresetIndices();
    // When all 256 indexes of bank 0 are taken, the next candidate is index 0 of bank 1. The
    // counters are int because a quint8 could never reach 256 and end the loop.
    for (int bank = 0; bank < 256; ++bank)
        for (int n = 0; n < 256; ++n) {
            const Index candidate{quint8(n), 0, quint8(bank)};
            if (!occupied.contains(candidate) && !isReserved(candidate))
                return candidate;
        }
    throw SchedulePresetIdxFailed(QStringLiteral("PresetUploadSchedulerXover"));
}

} // namespace Ost
