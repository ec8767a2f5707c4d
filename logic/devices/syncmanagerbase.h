#pragma once

#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/livesyncer.h"
#include "logic/devices/requestslot.h"

#include "core/device/devices/connectionpulser.h"

namespace Ost {
class DeviceErrorCode;
class RetrievePresetListRequest;
class SubmitPresetRequest;
} // namespace Ost

namespace Tav {

// The common implementation of the sync managers: the device, its live-mode connection pulser and the resync
// of each category, and the behaviour the kinds share, which their overrides call. The device is not owned;
// the pulser's parent is the device.
class SyncManagerBase : public AbstractSyncManager
{
    Q_OBJECT
public:
    static constexpr int PulsePeriodMs = 3000;
    static constexpr int ConnectionModeTimeoutMs = 7000;
    // In units of 10 ms, carried by the pulses while monitoring is wanted.
    static constexpr int MonitoringPeriod = 10;

    SyncManagerBase(Ost::Device *device, QObject *parent = nullptr);
    ~SyncManagerBase() override;

    Ost::Device *device() const override { return m_device; }
    bool canTakeOver() const override;
    void stopConnectionPulses() override;
    void interestChanged() override;
    Ost::AbstractRequest *startConnectionPulses() override;
    void resyncCategory(int category) override;

    virtual void setXoverListWanted();
    virtual Ost::AbstractRequest *retrievePresetList() = 0;
    virtual void resyncDeviceData() = 0;
    virtual void retrieveXoverList();

    Ost::ConnectionPulser *connectionPulser() const { return m_connectionPulser; }
    // Milliseconds; the defaults above unless a test sets others.
    void setPulseTimings(int pulsePeriodMs, int connectionModeTimeoutMs);

    void ensureLiveConnection();

    // The state of Preset after a failed resync read (reason of Ost::AbstractRequest): Unreadable when the
    // device does not know the resource (rejected with code 2) or the answer could not be processed (3 and
    // above), else OutOfSync. Logs the failure.
    static LinkState resyncFailureState(int reason, const Ost::DeviceErrorCode &code);
    // Preset from the live syncer's state; Syncing while the manager brings the preset in step itself.
    static LinkState presetStateFromLiveSyncer(LiveSyncer::State state, bool presetSyncing,
                                               bool unreadable = false);

protected:
    // PresetList follows the syncer's list retrievals: InSync after one, OutOfSync after a failed one. Once,
    // when a kind is made.
    void followPresetListSyncer();
    // Aborts the slot's retrieval, sets PresetList Syncing and starts a new one into the slot.
    Ost::RetrievePresetListRequest *retrievePresetListInto(RequestSlot &slot);
    // Preset Syncing, then a recall with flags 0, so that the syncer announces the new active preset; a
    // failed recall sets Preset OutOfSync.
    Ost::SimpleCommandRequest *recallAndFollow(const Index &index);
    // Sets the category Syncing; the upload scheduler of the upload category (1: user presets) picks the
    // index. Tracked.
    Ost::SubmitPresetRequest *submitToFreeIndexOf(const Ost::DPreset *preset, int uploadCategory,
                                                  int category);
    // Takes ownership of the preset; PresetList Syncing; tracked.
    Ost::SubmitPresetRequest *uploadUserPresetTo(Ost::DPreset *preset, int uploadCategory);
    // Devices that are not directly connected have their data in step already; while DeviceData is Syncing
    // nothing new is asked. A failed query sets DeviceData OutOfSync.
    void queryDeviceDataInto(RequestSlot &query, const QList<const RequestSlot *> &deviceDataSlots);
    // True when the slot's resync read runs: the callables then follow its end (finished: onSuccess when
    // Preset is InSync by then, else onFailure; failed: onFailure).
    bool joinRunningResync(const RequestSlot &slot, const std::function<void()> &onSuccess,
                           const std::function<void()> &onFailure);
    // Once the upload has finished, and while stillWanted() holds, the written index is recalled silently;
    // the syncer's active-preset query that follows goes into followUp.
    void recallAfterUpload(Ost::SubmitPresetRequest *upload, std::function<bool()> stillWanted,
                           RequestSlot &followUp);
    // recallAfterUpload while *recallWanted holds (set here), then onRecalled or onEnded after the follow-up
    // query's end; a failed upload is logged and runs onEnded. The flag and slot belong to the kind.
    void finishUploadWithRecall(Ost::SubmitPresetRequest *upload, bool *recallWanted, RequestSlot &followUp,
                                std::function<void()> onRecalled, std::function<void()> onEnded);
    // DeviceData InSync unless it is OutOfSync, one of the slots runs or the kind is busy otherwise.
    void markDeviceDataInStep(const QList<const RequestSlot *> &deviceDataSlots, bool busy = false);

private:
    void onPresetListRetrieved();
    void onPresetListRetrievalFailed();
    void onConnectionStateChanged(Ost::ConnectionPulser::ConnectionState state);
    void followConnection();

    Ost::Device *m_device;
    Ost::ConnectionPulser *m_connectionPulser;
    int m_pulsePeriodMs = PulsePeriodMs;
    int m_connectionModeTimeoutMs = ConnectionModeTimeoutMs;
};

} // namespace Tav
