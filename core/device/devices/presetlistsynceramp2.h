#pragma once

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/abstractrequest.h"
#include "core/preset/xoverpresetinfolist.h"

#include <functional>

namespace Ost {

class PresetUploadSchedulerXover;
class RetrieveXoverPresetInfoListRequest;

// The syncer of Amp2 devices: the base's user-preset list and active preset, plus the crossover-preset list,
// kept in step on demand. User presets go to free bank-0 slots, crossover presets to free crossover slots.
class PresetListSyncerAmp2 : public PresetListSyncer
{
    Q_OBJECT
public:
    // The crossover list's state.
    enum XoverSyncState
    {
        InStep = 0,
        Retrieving = 1,
        NotInStep = 2
    };

    explicit PresetListSyncerAmp2(Device *device);
    ~PresetListSyncerAmp2() override;

    // The crossover list and the preset list, both started, in one sequence.
    AbstractRequest *retrieveLists() override;
    // (byte 26 of the first entry, 1, 0).
    Index indexFromDeviceData(const DeviceData &data) const override;
    // User presets from the bank-0 scheduler, crossover presets from the crossover one.
    Index scheduleUploadIndex(bool userPreset) override;
    void afterDelete(SimpleCommandRequest *request, const Index &index, bool batch) override;
    void afterReorder(SimpleCommandRequest *request) override;
    void watchSubmit(SubmitPresetRequest *request, bool batch) override;
    void resync() override;

    // Started; null once it no longer exists.
    RetrieveXoverPresetInfoListRequest *retrieveXoverList();
    // onReady once the crossover list is in step (at once when it is); onFailed with the reason of the
    // retrieval it waited for.
    void withXoverList(std::function<void()> onReady,
                       std::function<void(AbstractRequest::FailureReason)> onFailed);
    void setXoverListWanted(bool wanted);
    bool isXoverListWanted() const { return m_xoverListWanted; }
    int xoverListSyncState() const { return m_xoverListSyncState; }
    XoverPresetInfoList xoverList() const { return m_xoverList; }

    PresetUploadSchedulerBank0 *bank0Scheduler() const { return m_bank0Scheduler.get(); }
    PresetUploadSchedulerXover *xoverScheduler() const { return m_xoverScheduler.get(); }

Q_SIGNALS:
    void xoverListSyncStateChanged();
    void retrievedXoverList();

private:
    void setXoverState(int state);

    XoverPresetInfoList m_xoverList;
    QPointer<RetrieveXoverPresetInfoListRequest> m_xoverListRequest;
    bool m_xoverListWanted = false;
    int m_xoverListSyncState = NotInStep;
    std::unique_ptr<PresetUploadSchedulerBank0> m_bank0Scheduler;
    std::unique_ptr<PresetUploadSchedulerXover> m_xoverScheduler;
};

} // namespace Ost
