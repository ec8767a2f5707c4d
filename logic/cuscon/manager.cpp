/*
 * Reads controller lists from devices and turns them into one syncer per controller id, shared by
 * the devices that list it. A found device past the firmware gate leads to requestCusConList. The
 * answer ends in onListReceived, which updates the syncers and m_cusConIds and then announces the
 * list, or in onListFailed, which counts the failure in m_retryCounts for the timer to act on. A
 * syncer leaves through forget once it is erased or destroyed.
 */
#include "logic/cuscon/manager.h"

#include "core/device/devices/cuscondefinition.h"
#include "core/device/devices/device.h"
#include "core/device/requests/cusconrequests.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/devices/devicemanager.h"
#include "logic/presets/devicetypes.h"

#include <QDebug>

namespace Tav::Cus {

// An id that fills its whole field has no zero byte and is kept at full length.
QByteArray cusConIdOfEntry(const QByteArray &entry)
{
    QByteArray id = entry.mid(7, Ost::CusConDefinition::NameSize);
    const int end = id.indexOf('\0');
    return end < 0 ? id : id.left(end);
}

Manager::Manager(Tav::DeviceManager *deviceManager, const Tav::DCRUniversal *repository, QObject *parent)
    : QObject(parent), m_deviceManager(deviceManager), m_repository(repository)
{
    if (m_deviceManager)
        connect(m_deviceManager, &Tav::DeviceManager::deviceFound, this, &Manager::onDeviceFound);
    m_retryTimer.setInterval(DefaultRetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &Manager::retryLists);
    m_retryTimer.start();
}

Manager::~Manager()
{
    // The syncers go with the manager; their ends are no news to anyone.
    for (DeviceSyncer *s : qAsConst(m_syncers))
        disconnect(s, nullptr, this, nullptr);
}

void Manager::onDeviceFound(Ost::Device *device)
{
    // A device registered again (a demo device back online) is followed once; its list is read again.
    if (m_followed.contains(device)) {
        requestCusConList(device);
        return;
    }
    // A device that fails the gate is not remembered, so it is tested again when it is next found.
    if (!Tav::fwGate_0_102_0_100(device->deviceData()))
        return;
    m_followed.insert(device);
    connect(device, &Ost::Device::cusConListChangePossible, this, [this, device] { requestCusConList(device); });
    connect(device, &Ost::Device::onlineStateChanged, this, [this](Ost::Device *d) {
        if (d->isOnline())
            requestCusConList(d);
    });
    requestCusConList(device);
}

// Called before each read, but connects once per device thanks to m_known. The captured pointer
// serves as a hash key and is not followed, as the device is already being destroyed by then.
void Manager::forgetWhenDestroyed(Ost::Device *device)
{
    if (m_known.contains(device))
        return;
    m_known.insert(device);
    connect(device, &QObject::destroyed, this, [this, device] {
        m_known.remove(device);
        m_followed.remove(device);
        m_retryCounts.remove(device);
        m_cusConIds.remove(device);
    });
}

void Manager::requestCusConList(Ost::Device *device)
{
    forgetWhenDestroyed(device);
    auto *request = new Ost::RetrieveCusconListRequest(device);
    connect(request, &Ost::AbstractRequest::finished, this,
            [this, request, device] { onListReceived(request, device); });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request, device](Ost::AbstractRequest::FailureReason reason) {
                onListFailed(request, device, reason);
            });
    request->send();
}

void Manager::requestCusConLists(const QSet<Ost::Device *> &devices)
{
    for (Ost::Device *d : devices)
        requestCusConList(d);
}

// Timeouts and busy refusals are counted, other failures end the retrying. Failures 1 to 9 keep
// the entry for the timer; the tenth removes it, and a failure of some later read starts again at
// 1.
void Manager::onListFailed(Ost::RetrieveCusconListRequest *request, Ost::Device *device, int reason)
{
    qWarning().noquote() << "CusConListRequest to" << device->toString() << "failed:"
                         << Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::FailureReason(reason));
    const bool retried =
        reason == Ost::AbstractRequest::TimedOut ||
        (reason == Ost::AbstractRequest::Rejected && request->deviceErrorCode().code() == Ost::DeviceErrorCode::Busy);
    if (!retried) {
        m_retryCounts.remove(device);
        return;
    }
    if (++m_retryCounts[device] >= MaxRetries)
        m_retryCounts.remove(device);
}

void Manager::retryLists()
{
    // The keys are copied, so the hash may change while the requests are sent. Offline devices are
    // passed over and keep their count.
    const QList<Ost::Device *> devices = m_retryCounts.keys();
    for (Ost::Device *d : devices)
        if (d->isOnline())
            requestCusConList(d);
}

// Any answer ends the run of failures, and one with differing lists changes nothing else. Going
// from A, B to B, C, the syncers of B and C are given the device, C's being made if there is none,
// and A's loses it.
void Manager::onListReceived(Ost::RetrieveCusconListRequest *request, Ost::Device *device)
{
    m_retryCounts.remove(device);
    if (!request->isUniform()) {
        qWarning().noquote() << "Got inconsistent CusCon from" << device->toString();
        return;
    }
    const QList<QList<QByteArray>> lists = request->lists();
    const QList<QByteArray> entries = lists.isEmpty() ? QList<QByteArray>() : lists.first();
    QList<QByteArray> ids;
    for (const QByteArray &entry : entries) {
        // A list that names a controller twice names it once: its definition is read once.
        const QByteArray id = cusConIdOfEntry(entry);
        if (ids.contains(id))
            continue;
        ids << id;
        syncerForEntry(entry)->addDevice(device);
    }
    const QList<QByteArray> before = m_cusConIds.value(device);
    for (const QByteArray &id : before) {
        if (ids.contains(id))
            continue;
        if (DeviceSyncer *s = syncer(id))
            s->removeDevice(device);
    }
    // Stored before the signal, because receivers read cusConIds in their slots.
    m_cusConIds.insert(device, ids);
    emit receivedListFromDevice(device);
}

DeviceSyncer *Manager::syncer(const QByteArray &cusConId) const
{
    DeviceSyncer *s = m_syncers.value(cusConId);
    return s && s->definitionState() != DefinitionState::Erased ? s : nullptr;
}

DeviceSyncer *Manager::syncerForEntry(const QByteArray &entry)
{
    const QByteArray id = cusConIdOfEntry(entry);
    if (DeviceSyncer *s = syncer(id))
        return s;
    auto *s = new DeviceSyncer(entry, m_deviceManager, m_repository, this);
    m_syncers.insert(id, s);
    // An ended syncer counts as gone at once: a list arriving before its deletion gets a new one.
    connect(s, &DeviceSyncer::stateChanged, this, [this, id, s](bool definitionChanged) {
        if (definitionChanged && s->definitionState() == DefinitionState::Erased)
            forget(id, s);
    });
    connect(s, &QObject::destroyed, this, [this, id, s] { forget(id, s); });
    // The syncer can be looked up from here on, but the device's id list is stored only after all
    // its entries have been worked through.
    emit cusConFound(id);
    return s;
}

// Runs twice for a syncer that is erased and then deleted. The second call finds no entry, or that
// of a successor, and returns, so cusConRemoved is not repeated.
void Manager::forget(const QByteArray &id, const DeviceSyncer *syncer)
{
    if (m_syncers.value(id) != syncer)
        return;
    m_syncers.remove(id);
    for (QList<QByteArray> &ids : m_cusConIds)
        ids.removeAll(id);
    emit cusConRemoved(id);
}

} // namespace Tav::Cus
