#pragma once

#include "logic/devices/livesyncer.h"
#include "logic/devices/requestslot.h"
#include "logic/devices/syncmanagerbase.h"

#include <memory>

namespace Ost {
class DPreset;
class HwParamsRepo;
class PresetListSyncerAmp2;
} // namespace Ost

namespace Tav {

class GlobalPresetContext;

// The sync manager of an Amp2 device (device type 176): its global preset (type 4001) edited live and read
// back, and its crossover preset list kept in step while wanted. A read-back of a preset it cannot edit marks
// the preset Unreadable. The preset, the device and the hardware table are not owned and outlive the manager.
// GUI thread.
class SyncManagerAmp2 : public SyncManagerBase
{
    Q_OBJECT
public:
    SyncManagerAmp2(Ost::DPreset *preset, Ost::Device *device, const Ost::HwParamsRepo *hwParams,
                    QObject *parent = nullptr);
    ~SyncManagerAmp2() override;

    Ost::AbstractRequest *resyncPreset(std::function<void()> onSuccess,
                                       std::function<void()> onFailure) override;
    const Ost::PresetDescription *presetDescription() const override;
    QList<int> presetCategories() const override;
    QString newUserPresetName() const override;
    Ost::AbstractRequest *uploadPreset(const QString &name) override;
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *preset) override;
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory) override;
    // An Amp2 has no user input selection: nothing is sent, null.
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &info) override;
    bool isSupportedPresetType(quint16 deviceTypeId) const override;
    Ost::SimpleCommandRequest *recallPresetAt(const Index &index) override;
    void setXoverListWanted() override;
    Ost::AbstractRequest *retrievePresetList() override;
    void resyncDeviceData() override;
    void retrieveXoverList() override;

    Ost::DPreset *preset() const { return m_preset; }
    LiveSyncer *liveSyncer() const { return m_liveSyncer; }
    Ost::PresetListSyncerAmp2 *amp2Syncer() const { return m_syncer; }

Q_SIGNALS:
    void xoverPresetInfoListChanged();

private:
    void beginPresetSync();
    void endPresetSync();
    void resumePresetSync();
    void followLiveSyncer();
    void onLiveSyncerStateChanged(LiveSyncer::State state, LiveSyncer::Reason reason);
    void onActivePresetChanged();
    void onDeviceDataChanged();
    void onXoverListStateChanged();

    Ost::PresetListSyncerAmp2 *m_syncer;
    Ost::DPreset *m_preset;
    LiveSyncer *m_liveSyncer;
    std::shared_ptr<GlobalPresetContext> m_globalContext;
    RequestSlot m_deviceDataSlot;
    RequestSlot m_resyncSlot;
    RequestSlot m_followUpSlot;
    RequestSlot m_presetListSlot;
    bool m_presetSyncBusy = false;
    bool m_presetUnreadable = false;
    bool m_recallAfterUpload = false;
};

} // namespace Tav
