/*
 * Drives the link states that the device kinds have in common. The pulser's state changes set
 * Connection, Monitoring copies it while wanted, and a lost connection marks all categories out of
 * sync. The request helpers set a category Syncing and start a request, mostly through the
 * device's preset list syncer; signals or handlers then settle the state. An upload that is to
 * become active runs as a chain: upload, silent recall of the written index, active preset query,
 * then a callback of the kind. Running requests sit in slots that the kinds own and pass in.
 */
#include "logic/devices/syncmanagerbase.h"

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/deviceerrorcode.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/dpreset.h"

#include <QDebug>

#include <memory>

namespace Tav {

SyncManagerBase::SyncManagerBase(Ost::Device *device, QObject *parent)
    : AbstractSyncManager(parent), m_device(device), m_connectionPulser(new Ost::ConnectionPulser(device))
{
    connect(m_connectionPulser, &Ost::ConnectionPulser::connectionStateChanged, this,
            [this](Ost::ConnectionPulser::ConnectionState state) { onConnectionStateChanged(state); });
    // The signal is used for both directions; ensureLiveConnection checks itself whether the
    // device is online.
    connect(m_device, &Ost::Device::onlineStateChanged, this, &SyncManagerBase::ensureLiveConnection);
}

SyncManagerBase::~SyncManagerBase() = default;

bool SyncManagerBase::canTakeOver() const
{
    return isDeviceSupported() && m_connectionPulser->mayTakeOver();
}

void SyncManagerBase::stopConnectionPulses()
{
    m_connectionPulser->stopPulsing();
}

void SyncManagerBase::interestChanged()
{
    // Wanted monitoring sends 10 units of 10 ms, so 100 ms; otherwise the period is 0.
    m_connectionPulser->setMonitoringPeriod(isCategoryWanted(Monitoring) ? MonitoringPeriod : 0);
    setXoverListWanted();
    followConnection();
}

// Unlike ensureLiveConnection this checks neither the online state nor device support, and it
// hands the request to the caller.
Ost::AbstractRequest *SyncManagerBase::startConnectionPulses()
{
    return m_connectionPulser->startPulsing(m_pulsePeriodMs, m_connectionModeTimeoutMs, true);
}

void SyncManagerBase::resyncCategory(int category)
{
    switch (category) {
    case Connection:
        ensureLiveConnection();
        break;
    case PresetList:
        retrievePresetList();
        break;
    case DeviceData:
        resyncDeviceData();
        break;
    case XoverList:
        retrieveXoverList();
        break;
    case Preset:
        // The callables are empty because the outcome shows in the Preset link state.
        resyncPreset([] {}, [] {});
        break;
    default:
        // Monitoring follows Connection.
        break;
    }
}

// The two crossover hooks do nothing by default, so a kind without such a list need not override
// them.
void SyncManagerBase::setXoverListWanted() {}

void SyncManagerBase::retrieveXoverList() {}

// The values are used by the next startPulsing call; pulses already running are not changed here.
void SyncManagerBase::setPulseTimings(int pulsePeriodMs, int connectionModeTimeoutMs)
{
    m_pulsePeriodMs = pulsePeriodMs;
    m_connectionModeTimeoutMs = connectionModeTimeoutMs;
}

void SyncManagerBase::ensureLiveConnection()
{
    // Pulses are not started again over an existing connection, so repeated calls from online
    // changes and Connection resyncs do no harm to it.
    if (m_device->isOnline() && !m_connectionPulser->isConnected() && isDeviceSupported())
        m_connectionPulser->startPulsing(m_pulsePeriodMs, m_connectionModeTimeoutMs, false);
}

void SyncManagerBase::onConnectionStateChanged(Ost::ConnectionPulser::ConnectionState state)
{
    if (state == Ost::ConnectionPulser::Disconnected)
        markAllOutOfSync();
    else if (state == Ost::ConnectionPulser::Connecting)
        setLinkState(Connection, Syncing);
    else
        setLinkState(Connection, InSync);
    // Must come after Connection has been set, because Monitoring copies its new value.
    followConnection();
}

void SyncManagerBase::followConnection()
{
    setLinkState(Monitoring, isCategoryWanted(Monitoring) ? categoryLinkState(Connection) : OutOfSync);
}

SyncManagerBase::LinkState SyncManagerBase::resyncFailureState(int reason, const Ost::DeviceErrorCode &code)
{
    qDebug().noquote() << "Failed resync, reason:" << reason << code.toString();
    // A rejection is decided by the device's error code alone and returns here, so the comparison
    // below sees just the other reasons.
    if (reason == Ost::AbstractRequest::Rejected)
        return code.code() == Ost::DeviceErrorCode::UnknownResource ? Unreadable : OutOfSync;
    // 3 and above: the answer could not be processed.
    return reason >= Ost::AbstractRequest::ProcessingError ? Unreadable : OutOfSync;
}

SyncManagerBase::LinkState SyncManagerBase::presetStateFromLiveSyncer(LiveSyncer::State state,
                                                                      bool presetSyncing, bool unreadable)
{
    // The manager's own work outranks the live syncer, and unreadable counts only when the syncer
    // is Off. Busy with unreadable set gives Syncing, Live with unreadable set gives InSync, and
    // Off with unreadable set gives Unreadable.
    if (presetSyncing)
        return Syncing;
    switch (state) {
    case LiveSyncer::Live:
        return InSync;
    case LiveSyncer::Sending:
        return Syncing;
    case LiveSyncer::Off:
        break;
    }
    return unreadable ? Unreadable : OutOfSync;
}

void SyncManagerBase::followPresetListSyncer()
{
    Ost::PresetListSyncer *syncer = presetListSyncer();
    if (!syncer)
        return;
    // The unique connection type keeps a repeated call from connecting the same slot twice.
    connect(syncer, &Ost::PresetListSyncer::retrievedPresetList, this,
            &SyncManagerBase::onPresetListRetrieved, Qt::UniqueConnection);
    connect(syncer, &Ost::PresetListSyncer::presetListRetrievalFailed, this,
            &SyncManagerBase::onPresetListRetrievalFailed, Qt::UniqueConnection);
}

Ost::RetrievePresetListRequest *SyncManagerBase::retrievePresetListInto(RequestSlot &slot)
{
    Ost::PresetListSyncer *syncer = presetListSyncer();
    if (!syncer) {
        qWarning().noquote() << "No preset list syncer on" << m_device->toString();
        return nullptr;
    }
    // The old retrieval goes before the state is set. Should its end be reported at once as a
    // failure, PresetList goes OutOfSync and then Syncing; in the other order it would stay
    // OutOfSync while the new retrieval runs.
    slot.release(this);
    setLinkState(PresetList, Syncing);
    Ost::RetrievePresetListRequest *request = syncer->retrievePresetList();
    slot.replace(request, this);
    return request;
}

Ost::SimpleCommandRequest *SyncManagerBase::recallAndFollow(const Index &index)
{
    Ost::PresetListSyncer *syncer = presetListSyncer();
    if (!syncer) {
        qWarning().noquote() << "No preset list syncer on" << m_device->toString();
        return nullptr;
    }
    setLinkState(Preset, Syncing);
    Ost::SimpleCommandRequest *request = syncer->recallPreset(index, 0);
    // Success is not handled here: Preset stays Syncing until the kind reacts to the new active
    // preset, as SyncManagerAmp2 does by reading it back.
    connect(request, &Ost::AbstractRequest::failed, this, [this] { setLinkState(Preset, OutOfSync); });
    return request;
}

Ost::SubmitPresetRequest *SyncManagerBase::submitToFreeIndexOf(const Ost::DPreset *preset, int uploadCategory,
                                                               int category)
{
    Ost::PresetListSyncer *syncer = presetListSyncer();
    if (!syncer) {
        qWarning().noquote() << "No preset list syncer on" << m_device->toString();
        return nullptr;
    }
    setLinkState(category, Syncing);
    // Category 1 is passed on as true, any other value as false.
    Ost::SubmitPresetRequest *request = syncer->uploadPreset(preset, uploadCategory == 1, false);
    trackRequest(request, 1.0);
    return request;
}

Ost::SubmitPresetRequest *SyncManagerBase::uploadUserPresetTo(Ost::DPreset *preset, int uploadCategory)
{
    // The images are made with the request.
    const std::unique_ptr<Ost::DPreset> owned(preset);
    // The preset is freed on return, also when there is no syncer and the result is null.
    return submitToFreeIndexOf(owned.get(), uploadCategory, PresetList);
}

void SyncManagerBase::queryDeviceDataInto(RequestSlot &query,
                                          const QList<const RequestSlot *> &deviceDataSlots)
{
    if (!qobject_cast<Ost::DirectlyConnectedDevice *>(m_device)) {
        qDebug().noquote() << "Omitting device data reload for" << m_device->name();
        setLinkState(DeviceData, InSync);
        return;
    }
    // The link state is the guard, not the query slot, since other requests of the kind may also
    // hold DeviceData at Syncing. The slots are used just for the log.
    if (categoryLinkState(DeviceData) == Syncing) {
        QList<const Ost::BasicRequest *> running;
        for (const RequestSlot *slot : deviceDataSlots)
            running << slot->request();
        qDebug() << "Ignoring resyncDeviceData sync is ongoing:" << running;
        return;
    }
    setLinkState(DeviceData, Syncing);
    Ost::RetrieveDeviceDataRequest *request = Ost::Device::queryDeviceData(m_device);
    // Only failure is handled here; a kind sets InSync when the device announces its data, as
    // SyncManagerAmp2 does on deviceDataChanged.
    connect(request, &Ost::AbstractRequest::failed, this, [this] { setLinkState(DeviceData, OutOfSync); });
    query.replace(request, this);
}

bool SyncManagerBase::joinRunningResync(const RequestSlot &slot, const std::function<void()> &onSuccess,
                                        const std::function<void()> &onFailure)
{
    if (!slot.isRunning())
        return false;
    Ost::BasicRequest *running = slot.request();
    qDebug() << "resyncPreset is ongoing in state" << running->state();
    // A finished read is not yet a success: in SyncManagerAmp2 a preset of an unexpected type
    // finishes the read but leaves Preset Unreadable, so onFailure runs. This needs the kind's own
    // finished handler to be connected before this one.
    connect(running, &Ost::AbstractRequest::finished, this, [this, onSuccess, onFailure] {
        if (categoryLinkState(Preset) == InSync)
            onSuccess();
        else
            onFailure();
    });
    connect(running, &Ost::AbstractRequest::failed, this, [onFailure] { onFailure(); });
    return true;
}

// stillWanted is asked when the upload finishes, not when it starts, so the kind can drop the
// recall meanwhile. followUp is captured by reference and must live as long as the manager.
void SyncManagerBase::recallAfterUpload(Ost::SubmitPresetRequest *upload, std::function<bool()> stillWanted,
                                        RequestSlot &followUp)
{
    connect(upload, &Ost::AbstractRequest::finished, this, [this, upload, stillWanted, &followUp] {
        Ost::PresetListSyncer *syncer = presetListSyncer();
        if (!syncer || !stillWanted())
            return;
        syncer->recallPreset(upload->targetIndex(), Ost::PresetListSyncer::SilentRecallFlag);
        // Fetched after the recall, as the wanted query is the one that follows it. The cast may
        // give null, which finishUploadWithRecall checks for.
        followUp.replace(qobject_cast<Ost::BasicRequest *>(syncer->activePresetIdRequest()), this);
    });
}

// recallWanted and followUp are used after this returns, so both must be members of the kind and
// not locals.
void SyncManagerBase::finishUploadWithRecall(Ost::SubmitPresetRequest *upload, bool *recallWanted,
                                             RequestSlot &followUp, std::function<void()> onRecalled,
                                             std::function<void()> onEnded)
{
    *recallWanted = true;
    recallAfterUpload(
        upload, [recallWanted] { return *recallWanted; }, followUp);
    // Connected after the recall, so that its follow-up query is in the slot.
    connect(upload, &Ost::AbstractRequest::finished, this,
            [this, recallWanted, &followUp, onRecalled, onEnded] {
                Ost::BasicRequest *query = followUp.request();
                // When the flag was cleared during the upload neither callback runs; whoever
                // cleared it looks after the Preset state, as onActivePresetChanged in
                // SyncManagerAmp2 does.
                if (!*recallWanted || !query)
                    return;
                connect(query, &Ost::AbstractRequest::finished, this, onRecalled);
                connect(query, &Ost::AbstractRequest::failed, this, [onEnded] { onEnded(); });
            });
    connect(upload, &Ost::AbstractRequest::failed, this,
            [this, onEnded](Ost::AbstractRequest::FailureReason reason) {
                qDebug().noquote() << "Failed uploading preset to" << device()->toString() << ":" << reason;
                onEnded();
            });
}

// OutOfSync is kept because it takes a new read to leave it. With two slots of which one still
// runs nothing changes; a call after the last has ended sets InSync.
void SyncManagerBase::markDeviceDataInStep(const QList<const RequestSlot *> &deviceDataSlots, bool busy)
{
    if (busy || categoryLinkState(DeviceData) == OutOfSync)
        return;
    for (const RequestSlot *slot : deviceDataSlots) {
        if (slot->isRunning())
            return;
    }
    setLinkState(DeviceData, InSync);
}

// Runs for retrievals announced by the syncer, whether or not retrievePresetListInto started them.
void SyncManagerBase::onPresetListRetrieved()
{
    setLinkState(PresetList, InSync);
}

void SyncManagerBase::onPresetListRetrievalFailed()
{
    setLinkState(PresetList, OutOfSync);
}

} // namespace Tav
