/*
 * Keeps an Amp2 device's two preset lists current around the commands that change them. Index.up
 * routes the work: nonzero belongs to the preset list, zero to the crossover list. The preset list
 * is read again after a change outside a batch, while the crossover list is read only when wanted
 * and is otherwise marked NotInStep until withXoverList or setXoverListWanted asks for it. An
 * upload slot is reserved by scheduleUploadIndex, confirmed when its submission ends and freed by
 * the next retrieval of its list.
 */
#include "core/device/devices/presetlistsynceramp2.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetuploadscheduler.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/sequentialrequest.h"
#include "core/device/requests/simplecommandrequest.h"

namespace Ost {

PresetListSyncerAmp2::PresetListSyncerAmp2(Device *device)
    : PresetListSyncer(device), m_bank0Scheduler(std::make_unique<PresetUploadSchedulerBank0>(this)),
      m_xoverScheduler(std::make_unique<PresetUploadSchedulerXover>(this))
{
    // Reservations of uploads still running survive this, because only confirmed ones are
    // released.
    connect(this, &PresetListSyncer::retrievedPresetList, this,
            [this] { m_bank0Scheduler->releaseConfirmed(); });
}

PresetListSyncerAmp2::~PresetListSyncerAmp2() = default;

AbstractRequest *PresetListSyncerAmp2::retrieveLists()
{
    QList<AbstractRequest *> requests;
    // The result is null when the request is already gone after its start, so it must be checked
    // before it joins the sequence.
    if (AbstractRequest *xover = retrieveXoverList())
        requests << xover;
    requests << retrievePresetList();
    return new SimpleSequentialRequest(requests);
}

PresetInfoList::Index PresetListSyncerAmp2::indexFromDeviceData(const DeviceData &data) const
{
    return {data.currentPresetIndex(), 1, 0};
}

PresetInfoList::Index PresetListSyncerAmp2::scheduleUploadIndex(bool userPreset)
{
    return userPreset ? m_bank0Scheduler->schedule(true) : m_xoverScheduler->schedule(false);
}

void PresetListSyncerAmp2::setXoverState(int state)
{
    if (m_xoverListSyncState == state)
        return;
    m_xoverListSyncState = state;
    Q_EMIT xoverListSyncStateChanged();
}

RetrieveXoverPresetInfoListRequest *PresetListSyncerAmp2::retrieveXoverList()
{
    auto *request = new RetrieveXoverPresetInfoListRequest(device());
    m_xoverListRequest = request;
    // The guarded pointer lets the handlers tell whether the request still exists and whether it
    // is still the latest one.
    const QPointer<RetrieveXoverPresetInfoListRequest> self(request);
    connect(request, &AbstractRequest::finished, this, [this, self] {
        if (!self)
            return;
        // The new list is stored before the reservations are released, so an uploaded slot passes
        // from reserved to occupied without looking free in between.
        m_xoverList = self->xoverPresetInfoList();
        m_xoverScheduler->releaseConfirmed();
        // Only the latest request may change the state. An older one that finishes late still
        // updates the list, but the state stays Retrieving for its successor.
        if (m_xoverListRequest == self)
            setXoverState(InStep);
        Q_EMIT retrievedXoverList();
    });
    connect(request, &AbstractRequest::failed, this, [this, self] {
        if (self && m_xoverListRequest == self)
            setXoverState(NotInStep);
    });
    // Set before send, so that an end reported during send is not overwritten with Retrieving.
    setXoverState(Retrieving);
    request->send();
    return m_xoverListRequest;
}

void PresetListSyncerAmp2::withXoverList(std::function<void()> onReady,
                                         std::function<void(AbstractRequest::FailureReason)> onFailed)
{
    if (!onReady)
        return;
    if (m_xoverListSyncState == InStep) {
        onReady();
        return;
    }
    // Joins a retrieval that is still running instead of starting a second one.
    AbstractRequest *request = m_xoverListRequest;
    if (!request || request->isFinished())
        request = retrieveXoverList();
    if (!request)
        return;
    // Checks the state again rather than calling onReady directly: if a newer retrieval has
    // replaced this one, the callbacks wait for that. The handler in retrieveXoverList was
    // connected first, so the state is already updated when this one runs.
    connect(request, &AbstractRequest::finished, this,
            [this, onReady, onFailed] { withXoverList(onReady, onFailed); });
    connect(request, &AbstractRequest::failed, this, [onFailed](AbstractRequest::FailureReason reason) {
        if (onFailed)
            onFailed(reason);
    });
}

void PresetListSyncerAmp2::setXoverListWanted(bool wanted)
{
    if (wanted == m_xoverListWanted)
        return;
    m_xoverListWanted = wanted;
    // A list that is in step or being retrieved needs no new request. Withdrawing the wish leaves
    // list and state as they are.
    if (wanted && m_xoverListSyncState == NotInStep)
        retrieveXoverList();
}

void PresetListSyncerAmp2::afterDelete(SimpleCommandRequest *request, const Index &index, bool batch)
{
    // Within a batch no list is read per delete; a crossover delete only marks its list as stale.
    if (batch) {
        if (index.up == 0)
            setXoverState(NotInStep);
        return;
    }
    // The companion is the list retrieval that belongs to this delete; an unwanted crossover list
    // gets none and is read later on demand.
    if (index.up != 0) {
        request->setCompanion(retrievePresetList());
    } else if (m_xoverListWanted) {
        request->setCompanion(retrieveXoverList());
    } else {
        setXoverState(NotInStep);
        request->setCompanion(nullptr);
    }
}

void PresetListSyncerAmp2::afterReorder(SimpleCommandRequest *request)
{
    request->setCompanion(retrievePresetList());
}

void PresetListSyncerAmp2::watchSubmit(SubmitPresetRequest *request, bool batch)
{
    // Copied now, so the handler does not depend on the request still existing when it runs.
    const Index target = request->targetIndex();
    // Runs on success and failure alike; without the confirmation a failed upload would keep its
    // slot reserved.
    const auto ended = [this, target, batch] {
        if (target.up != 0) {
            m_bank0Scheduler->confirm(target);
            if (!batch)
                retrievePresetList();
            return;
        }
        // Confirmed before the retrieval starts, so that this retrieval can already release the
        // slot.
        m_xoverScheduler->confirm(target);
        // In a batch with the list wanted, the state becomes Retrieving without a request being
        // started here; withXoverList then starts one itself unless one is running.
        if (!batch && m_xoverListWanted)
            retrieveXoverList();
        else
            setXoverState(batch && m_xoverListWanted ? Retrieving : NotInStep);
    };
    connect(request, &AbstractRequest::finished, this, ended);
    connect(request, &AbstractRequest::failed, this, ended);
}

void PresetListSyncerAmp2::resync()
{
    retrievePresetList();
    if (m_xoverListWanted)
        retrieveXoverList();
    else
        setXoverState(NotInStep);
    Q_EMIT activePresetChanged();
}

} // namespace Ost
