/*
 * Keeps the program's picture of a device's presets: the list, the library version, and which
 * preset is active and whether it is dirty. Operations that change the device are followed by
 * queries that bring this picture up to date, through companions or connections on the returned
 * request. A retrieved list is stored and announced first, and the active preset id is asked for
 * afterwards, since positions are looked up in the list. The second class adds the upload
 * scheduler, which reserves free indices until a new list shows what the device holds. Without a
 * device, the calls that would ask it for a request return an aborted one instead.
 */
#include "core/device/devices/presetlistsyncer.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetuploadscheduler.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/exception.h"

#include <QDebug>

namespace Ost {

namespace {

// Index 255 addresses the live preset rather than a stored one; submitLivePreset uses the same
// number.
const PresetInfoList::Index LivePreset{255, 0, 0};

// The component number shares the integer with the flag, so component 2 gives the flag combined
// with 2.
int componentFlags(quint8 component)
{
    return RetrievePresetRequest::SingleComponentFlag | component;
}

// In place of a request of a device that is gone.
template<typename Request> Request *abortedForGoneDevice(Request *request)
{
    // Ends the request without sending it, so callers receive an object with a failure state
    // rather than a null pointer.
    request->failUnsent(AbstractRequest::Aborted);
    return request;
}

} // namespace

// The syncer is a child of its device. A recall notification updates the reference first, so that
// listeners of activePresetChanged already read the new one; that signal is emitted even when the
// same preset is recalled again and the reference stays equal.
PresetListSyncer::PresetListSyncer(Device *device) : QObject(device), m_device(device)
{
    if (device)
        connect(device, &Device::recallNotificationReceived, this,
                [this](PresetInfoList::Index idx, PresetInfoList::Index baseIdx, bool dirty) {
                    updateActivePresetReference(idx, baseIdx, dirty);
                    Q_EMIT activePresetChanged();
                });
}

PresetListSyncer::~PresetListSyncer() = default;

Device *PresetListSyncer::device() const
{
    return m_device;
}

RetrievePresetRequest *PresetListSyncer::retrieveFromDevice(const Index &index, int flags)
{
    return m_device ? m_device->createRetrievePresetRequest(index, flags)
                    : abortedForGoneDevice(new RetrievePresetRequest(nullptr, index, flags, false));
}

SubmitPresetRequest *PresetListSyncer::submitImagesToDevice(const QVector<QByteArray> &images,
                                                            const Index &index)
{
    return m_device ? m_device->createSubmitPresetRequest(images, index)
                    : abortedForGoneDevice(new SubmitPresetRequest(nullptr, {}, index));
}

SubmitPresetRequest *PresetListSyncer::submitPresetToDevice(const DPreset *preset, const Index &index)
{
    return m_device ? m_device->submitPreset(preset, index)
                    : abortedForGoneDevice(new SubmitPresetRequest(nullptr, {}, index));
}

AbstractRequest *PresetListSyncer::retrieveLists()
{
    return retrievePresetList();
}

// The signal does not wait for the id query, so listeners may run while the old reference is still
// in place.
void PresetListSyncer::refreshActivePreset()
{
    refreshActivePresetId();
    Q_EMIT activePresetChanged();
}

// The id query is created after the recall request and attached as its companion, so that the
// reference follows what the device reports and is not assumed from the index asked for. With
// SilentRecallFlag only the signal is left out; the query still runs.
SimpleCommandRequest *PresetListSyncer::recallPreset(const Index &index, int flags)
{
    SimpleCommandRequest *request = m_device ? m_device->recallPresetRequest(index, flags)
                                             : abortedForGoneDevice(new SimpleCommandRequest(
                                                   nullptr, SimpleCommandRequest::CommandFunction()));
    request->setCompanion(refreshActivePresetId());
    if (!(flags & SilentRecallFlag))
        Q_EMIT activePresetChanged();
    return request;
}

SimpleCommandRequest *PresetListSyncer::recallPresetAt(int position, int flags)
{
    const PresetInfoList::ComponentList first = m_presetList.firstOrEmpty();
    // With three presets in the first component's list, positions 0 to 2 give their stored index,
    // while -1 or 3 recall the live preset.
    const Index index = position >= 0 && position < first.size() ? first.at(position).index : LivePreset;
    return recallPreset(index, flags);
}

// The index and component are captured by value, so the command function does not depend on this
// call's locals. What follows a delete is left to the subclass through afterDelete, called once
// the request has been sent.
SimpleCommandRequest *PresetListSyncer::deletePreset(const Index &index, bool batch, quint8 component)
{
    auto *request = new SimpleCommandRequest(m_device, [index, component](AbstractDeviceCommandFactory *f) {
        return QList<DeviceCommand>{f->deletePreset(index, component)};
    });
    request->send();
    afterDelete(request, index, batch);
    return request;
}

SimpleCommandRequest *PresetListSyncer::reorderPresets(const QList<Index> &order, bool userPresets)
{
    QByteArray bytes;
    // One byte per preset, in the wanted order; the other two index parts are not sent. Presets 3,
    // 1, 2 become the bytes 03 01 02.
    for (const Index &index : order)
        bytes.append(char(index.index));
    auto *request = new SimpleCommandRequest(m_device, [bytes, userPresets](AbstractDeviceCommandFactory *f) {
        return f->reorderPresets(bytes, userPresets);
    });
    request->send();
    afterReorder(request);
    return request;
}

// Leaving the current preset this way changes what is active, so it is followed by the same id
// query and signal as a recall.
SimpleCommandRequest *PresetListSyncer::returnToEncoderSetting()
{
    auto *request = new SimpleCommandRequest(m_device, [](AbstractDeviceCommandFactory *f) {
        return QList<DeviceCommand>{f->returnToEncoderSetting()};
    });
    request->send();
    request->setCompanion(refreshActivePresetId());
    Q_EMIT activePresetChanged();
    return request;
}

// Both connections are made before send, so an outcome reported during send is not missed. A
// failure leaves the stored list and version as they were.
RetrievePresetListRequest *PresetListSyncer::retrievePresetList()
{
    auto *request = new RetrievePresetListRequest(m_device);
    connect(request, &AbstractRequest::finished, this, [this, request] { onPresetListRetrieved(request); });
    connect(request, &AbstractRequest::failed, this, [this] { Q_EMIT presetListRetrievalFailed(); });
    request->send();
    return request;
}

void PresetListSyncer::onPresetListRetrieved(RetrievePresetListRequest *request)
{
    m_presetList = request->presetList();
    const quint16 version = request->versionInfo();
    // Bit 8 tells whether a version is present, and the low byte holds it: 0x0103 gives version 3,
    // while 0x0003 gives no version, which differs from version 0 (0x0100).
    m_presetLibraryVersion =
        (version & 0x100) ? std::optional<quint8>(quint8(version & 0xFF)) : std::optional<quint8>();
    // The schedulers were connected first: their reservations are released before other listeners run.
    Q_EMIT retrievedPresetList(m_device);
    // Comes after the new list is stored, because activePresetPosition looks the reported index up
    // in that list.
    refreshActivePresetId();
}

// Each call starts a new query and remembers it as the latest for activePresetIdRequest. Earlier
// queries stay connected and still update the reference when they finish. A failed query leaves
// the reference unchanged.
ActivePresetIdRequest *PresetListSyncer::refreshActivePresetId()
{
    ActivePresetIdRequest *request = m_device ? m_device->createActivePresetIdRequest()
                                              : abortedForGoneDevice(new ActivePresetIdRequest(nullptr));
    connect(request, &AbstractRequest::finished, this, [this, request] {
        updateActivePresetReference(request->activeIndex(), request->baseIndex(), request->isDirty());
    });
    m_activePresetIdRequest = request;
    return request;
}

AbstractRequest *PresetListSyncer::activePresetIdRequest() const
{
    return m_activePresetIdRequest;
}

// Flags of 0 leave out SingleComponentFlag, so the request is not limited to one component; the
// variant below names one.
RetrievePresetRequest *PresetListSyncer::retrieveLivePreset()
{
    return retrieveFromDevice(LivePreset, 0);
}

RetrievePresetRequest *PresetListSyncer::retrieveLivePresetWithFlags(quint8 component)
{
    return retrieveFromDevice(LivePreset, componentFlags(component));
}

RetrievePresetRequest *PresetListSyncer::retrievePresetAt(const Index &index)
{
    return retrieveFromDevice(index, 0);
}

RetrievePresetRequest *PresetListSyncer::retrievePreset(const Index &index, quint8 component)
{
    return retrieveFromDevice(index, componentFlags(component));
}

RetrievePresetRequest *PresetListSyncer::retrievePresetAtPosition(int position, quint8 component)
{
    // WholeDevice is not a list number, so its positions are counted in the first component's
    // list.
    const int list = component == WholeDevice ? 0 : component;
    const bool known =
        list < m_presetList.componentCount() && position >= 0 && position < m_presetList.listSize(list);
    // With five presets in the list, position 5 is already refused. The caller still gets a
    // request, failed without sending anything.
    if (!known) {
        qWarning().noquote() << toString() << ": no preset at position" << position << "of component"
                             << component;
        auto *request = new RetrievePresetRequest(m_device, {}, componentFlags(component), false);
        request->failUnsent();
        return request;
    }
    return retrievePreset(m_presetList.indexAt(position, list), component);
}

// Callers refuse an upload through this, with no images and a default index, and do not pass the
// result to watchSubmit: no index was reserved and the device's list has not changed.
SubmitPresetRequest *PresetListSyncer::failedSubmit()
{
    return submitImagesToDevice({}, {});
}

// Reserves an index first, submits to it, then hands the request to watchSubmit, which settles the
// reservation when the upload ends. Leaving out that last step would keep the index reserved. Set
// batch when more uploads follow and the list should not be read after each one.
SubmitPresetRequest *PresetListSyncer::uploadPreset(const DPreset *preset, bool userPreset, bool batch)
{
    Index index;
    try {
        index = scheduleUploadIndex(userPreset);
    } catch (const SchedulePresetIdxFailed &e) {
        // A full device fails the request instead of ending the program.
        qWarning().noquote() << toString() << ":" << e.what();
        return failedSubmit();
    }
    SubmitPresetRequest *request = submitPresetToDevice(preset, index);
    watchSubmit(request, batch);
    return request;
}

// The caller chooses the index, so the scheduler is not asked for one and a preset already there
// is the target.
SubmitPresetRequest *PresetListSyncer::uploadPresetAt(const DPreset *preset, const Index &index, bool batch)
{
    SubmitPresetRequest *request = submitPresetToDevice(preset, index);
    watchSubmit(request, batch);
    return request;
}

SubmitPresetRequest *PresetListSyncer::uploadPresetAtPosition(int position, const DPreset *preset)
{
    // Checked against the first component's list, the same one indexAt reads by default; an empty
    // list refuses every position.
    if (position < 0 || position >= m_presetList.firstOrEmpty().size()) {
        qWarning().noquote() << toString() << ": no preset at position" << position;
        return failedSubmit();
    }
    SubmitPresetRequest *request = submitPresetToDevice(preset, m_presetList.indexAt(position));
    watchSubmit(request, false);
    return request;
}

// Like uploadPreset, but for images that are already encoded, and with the list read again after
// each upload.
SubmitPresetRequest *PresetListSyncer::submitToFreeIndex(const QList<QByteArray> &images, bool userPreset)
{
    Index index;
    try {
        index = scheduleUploadIndex(userPreset);
    } catch (const SchedulePresetIdxFailed &e) {
        qWarning().noquote() << toString() << ":" << e.what();
        return failedSubmit();
    }
    SubmitPresetRequest *request = submitImagesToDevice(images.toVector(), index);
    watchSubmit(request, false);
    return request;
}

SubmitPresetRequest *PresetListSyncer::submitPresetToIndex(const QList<QByteArray> &images,
                                                           const Index &index, bool batch)
{
    SubmitPresetRequest *request = submitImagesToDevice(images.toVector(), index);
    watchSubmit(request, batch);
    return request;
}

// The second index part carries up, so a value of 2 targets {255, 2, 0}. The active preset is
// marked dirty only once the device has accepted the data; a failed submit leaves the mark alone.
// No stored preset changes, so watchSubmit is not involved.
SubmitPresetRequest *PresetListSyncer::submitLivePreset(const DPreset *preset, quint8 up)
{
    SubmitPresetRequest *request = submitPresetToDevice(preset, {255, up, 0});
    connect(request, &AbstractRequest::finished, this, &PresetListSyncer::markActivePresetDirty);
    return request;
}

// Returns whether anything changed, and emits only then, so repeated answers to the id query stay
// silent. All three fields are set before the signal, since the position it carries is computed
// from the new index.
bool PresetListSyncer::updateActivePresetReference(const Index &index, const Index &baseIndex, bool dirty)
{
    if (m_activeIndex == index && m_baseIndex == baseIndex && m_dirty == dirty)
        return false;
    m_activeIndex = index;
    m_baseIndex = baseIndex;
    m_dirty = dirty;
    Q_EMIT activePresetReferenceChanged(activePresetPosition(), dirty);
    return true;
}

void PresetListSyncer::setActivePresetReference(const Index &index, const Index &baseIndex, bool dirty)
{
    updateActivePresetReference(index, baseIndex, dirty);
}

// Further live edits of a dirty preset emit nothing, until a new reference clears the mark.
void PresetListSyncer::markActivePresetDirty()
{
    if (m_dirty)
        return;
    m_dirty = true;
    Q_EMIT activePresetReferenceChanged(activePresetPosition(), true);
}

int PresetListSyncer::activePresetPosition() const
{
    // Gives -1 as long as no reference has been received from the device.
    return m_activeIndex ? m_presetList.positionOf(*m_activeIndex) : -1;
}

QString PresetListSyncer::deviceName() const
{
    return m_device ? m_device->name() : QString();
}

DeviceData PresetListSyncer::deviceComponentInfo() const
{
    return m_device ? m_device->deviceData() : DeviceData();
}

QString PresetListSyncer::toString() const
{
    return QStringLiteral("PLS::") + (m_device ? m_device->toString() : QString());
}

DeviceModelKey DeviceModelKey::fromPresetListSyncer(const PresetListSyncer *syncer)
{
    // A null syncer gives the default key, so callers need not check first.
    return syncer ? fromDevice(syncer->device()) : DeviceModelKey();
}

PresetListSyncerUserBase::PresetListSyncerUserBase(Device *device)
    : PresetListSyncer(device), m_scheduler(std::make_unique<PresetUploadSchedulerBank0>(this))
{
    // Connected in the constructor, and Qt calls slots in connection order, so outside listeners
    // find the confirmed indices already released. Connecting later would let a listener schedule
    // an upload against outdated reservations.
    connect(this, &PresetListSyncer::retrievedPresetList, this, [this] { m_scheduler->releaseConfirmed(); });
}

PresetListSyncerUserBase::~PresetListSyncerUserBase() = default;

PresetInfoList::Index PresetListSyncerUserBase::indexFromDeviceData(const DeviceData &data) const
{
    // Device data names only the preset index here, so the other two parts are 0.
    return {data.currentPresetIndex(), 0, 0};
}

PresetInfoList::Index PresetListSyncerUserBase::scheduleUploadIndex(bool userPreset)
{
    // May throw SchedulePresetIdxFailed; uploadPreset and submitToFreeIndex turn that into a
    // failed request.
    return m_scheduler->schedule(userPreset);
}

// In a batch the stored list goes out of date with each delete, so whoever runs the batch has to
// retrieve it at the end.
void PresetListSyncerUserBase::afterDelete(SimpleCommandRequest *request, const Index &, bool batch)
{
    if (!batch)
        request->setCompanion(retrievePresetList());
}

void PresetListSyncerUserBase::afterReorder(SimpleCommandRequest *request)
{
    // Positions shift after a reorder, so the list is always read again; there is no batch form.
    request->setCompanion(retrievePresetList());
}

// The same steps follow success and failure, because a failed upload must also give up its
// reservation. The target is copied, so the handler does not need the request when it runs.
void PresetListSyncerUserBase::watchSubmit(SubmitPresetRequest *request, bool batch)
{
    const Index target = request->targetIndex();
    const auto ended = [this, target, batch] {
        // Confirmed before the list is requested, so that its arrival releases this index. Until
        // then the index stays reserved, because the old list does not show the new preset yet. In
        // a batch, confirmed indices wait for the next list retrieval.
        m_scheduler->confirm(target);
        if (!batch)
            retrievePresetList();
    };
    connect(request, &AbstractRequest::finished, this, ended);
    connect(request, &AbstractRequest::failed, this, ended);
}

// The signal goes out at once, while the list and then the active id arrive later and announce
// themselves through their own signals.
void PresetListSyncerUserBase::resync()
{
    retrievePresetList();
    Q_EMIT activePresetChanged();
}

} // namespace Ost
