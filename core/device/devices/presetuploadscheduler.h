#pragma once

#include "core/preset/presetinfolist.h"

#include <QSet>

namespace Ost {

class PresetListSyncer;
class PresetListSyncerAmp2;

// Picks a free upload slot of one kind and remembers it as promised until the owning syncer has read the list
// again: reserved by schedule, confirmed when the submission ends, released after the next list retrieval.
class PresetUploadScheduler
{
public:
    using Index = PresetInfoList::Index;

    explicit PresetUploadScheduler(PresetListSyncer *syncer) : m_syncer(syncer) {}
    virtual ~PresetUploadScheduler();

    // Ost::SchedulePresetIdxFailed when no slot is free.
    virtual Index pickFreeIndex(bool userPreset) = 0;

    // The pick, reserved; nothing is reserved when the pick throws.
    Index schedule(bool userPreset);
    // Only a reserved index is confirmed.
    void confirm(const Index &index);
    void releaseConfirmed();

    bool isReserved(const Index &index) const { return m_reserved.contains(index); }

protected:
    PresetListSyncer *syncer() const { return m_syncer; }

private:
    QSet<Index> m_reserved;
    QSet<Index> m_confirmed;
    PresetListSyncer *m_syncer;
};

// User presets of bank 0 against the first component's preset list; slots 0-254 (255 is the live preset).
class PresetUploadSchedulerBank0 : public PresetUploadScheduler
{
public:
    using PresetUploadScheduler::PresetUploadScheduler;
    Index pickFreeIndex(bool userPreset) override;
};

// Crossover presets against the Amp2 syncer's crossover list: bank by bank, every index 0-255.
class PresetUploadSchedulerXover : public PresetUploadScheduler
{
public:
    explicit PresetUploadSchedulerXover(PresetListSyncerAmp2 *syncer);
    Index pickFreeIndex(bool userPreset) override;

private:
    PresetListSyncerAmp2 *m_amp2;
};

} // namespace Ost
