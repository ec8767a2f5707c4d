/*
 * Turns devices heard on the network or queried on a serial port into initialized devices with
 * their companions, and keeps them reachable when their address changes. A network device first
 * waits in m_uninitializedDevices until its device data arrives, with retries and a limit per
 * address; initNetworkDevice then moves it to m_devices. A serial one enters m_devices straight
 * from its answer. Both paths end in completeDevice and addDevice, which announces the device.
 * Once known, a device that is heard at a second address is either moved there or has that address
 * noted as a claimant. Network reports arrive only after initIpPolling.
 */
#include "logic/devices/devicemanager.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/protocol/abstractdeprotocol.h"
#include "core/device/protocol/protocolversion.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/transport/connectioninfo.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/device/transport/slipdataexchanger.h"
#include "core/log/senderloglimit.h"
#include "core/preset/ddelist.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/devices/devicenotificationprocuniversal.h"
#include "logic/devices/deviceresourcestate.h"
#include "logic/devices/syncmanageramp2.h"
#include "logic/devices/syncmanagerspeaker.h"
#include "logic/presets/devicetypes.h"

#include <QDebug>
#include <QTimer>

namespace Tav {

namespace {

// Lower-case hexadecimal without padding: 255 becomes "0xff".
QString managerHex(quint32 id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

// The categories every found device is kept in step in for the whole run.
const QSet<int> &managerCategories()
{
    static const QSet<int> categories{AbstractSyncManager::Connection, AbstractSyncManager::PresetList,
                                      AbstractSyncManager::DeviceData};
    return categories;
}

} // namespace

DeviceManager::DeviceManager(Ost::DeviceConfigRepo *repository, const QHostAddress &localAddress,
                             QObject *parent)
    : DeviceManager(repository, localAddress, Ost::IpDataExchanger::DefaultDevicePort,
                    Ost::IpDataExchanger::DefaultPollIntervalMs, parent)
{
}

DeviceManager::DeviceManager(Ost::DeviceConfigRepo *repository, const QHostAddress &localAddress,
                             quint16 devicePort, int pollIntervalMs, QObject *parent)
    : QObject(parent), m_repository(repository), m_converter(new Ost::BinaryConverter(repository, this)),
      m_factory(std::make_unique<Ost::V2DeviceCommandFactory>(1, Ost::ConnectionInfo(), FirstSequenceNumber)),
      m_slip(new Ost::SlipDataExchanger(this)),
      m_ip(new Ost::IpDataExchanger(localAddress, Ost::V2, this, devicePort, pollIntervalMs))
{
    // For queued connections and spies of the signals.
    qRegisterMetaType<Ost::Device *>("Ost::Device*");
    connect(m_slip, &Ost::SlipDataExchanger::portBusyChanged, this, &DeviceManager::portBusyStateChanged);
}

DeviceManager::~DeviceManager()
{
    // Interests go while their managers exist; the companions go before the devices they point at (the
    // user-preset models, whose type is not known here, go with the children).
    m_interests.clear();
    qDeleteAll(m_resourceStates);
    qDeleteAll(m_syncManagers);
    // The timers' slots hold plain device pointers, so the timers go before the devices.
    qDeleteAll(m_retryTimers);
    qDeleteAll(m_uninitializedDevices);
    qDeleteAll(m_devices);
}

// The signals are connected before init so that no report made during it is missed. To be called
// once: a second call would connect the slots again and handle each report twice.
void DeviceManager::initIpPolling()
{
    qDebug() << "Init IP polling...";
    connect(m_ip, &Ost::IpDataExchanger::newProtocolStarted, this, &DeviceManager::registerNewProtocol);
    connect(m_ip, &Ost::IpDataExchanger::onlineStateChanged, this, &DeviceManager::onlineStateChanged);
    m_ip->init();
}

void DeviceManager::registerNewProtocol(QHostAddress ip, uint uniqueId, int version)
{
    if (version != Ost::V2) {
        qWarning() << "registerNewProtocol: Ignoring unsupported pv#" << version;
        return;
    }
    if (m_devices.contains(uniqueId))
        relocateDevice(ip, uniqueId);
    else
        prepareDevice(ip, uniqueId);
}

// For a known device the report counts only if it concerns the address in use. From another
// address, "online" is a claim for relocateDevice and "offline" withdraws such a claim. For an
// unknown device, "online" starts the preparation and "offline" ends it, provided the address is
// the one it was last heard at.
void DeviceManager::onlineStateChanged(QHostAddress ip, uint uniqueId, int version, bool online)
{
    if (version != Ost::V2) {
        qWarning() << "onlineStateChanged: Ignoring unsupported pv#" << version;
        return;
    }
    if (Ost::DirectlyConnectedDevice *device = m_devices.value(uniqueId)) {
        const QHostAddress current = device->connectionInfo().address();
        if (current == ip) {
            device->setOnline(online);
            if (online)
                Ost::Device::queryDeviceData(device);
            else
                moveIfHeardElsewhere(device);
        } else if (online) {
            relocateDevice(ip, uniqueId);
        } else {
            qDebug().noquote() << "Device " << managerHex(uniqueId)
                               << "has been reported to go offline from IP" << ip.toString()
                               << ", but it is also found under" << device->connectionInfo().toString();
            // A silent claimant is no place to move to, and is named again should it claim anew.
            dropClaimant(device, ip);
        }
        return;
    }
    if (online) {
        prepareDevice(ip, uniqueId);
        return;
    }
    qDebug().noquote() << "onlineStateChange to offline for uninitialized device" << managerHex(uniqueId)
                       << "," << ip.toString();
    Ost::DirectlyConnectedDevice *device = m_uninitializedDevices.value(uniqueId);
    if (!device) {
        qCritical() << "... not found in uninitialized list.";
    } else if (device->connectionInfo().address() == ip) {
        dropUninitializedDevice(device, QStringLiteral("gone offline"));
    } else {
        // Heard under another address since: it lives there.
        qDebug().noquote() << "Device " << managerHex(uniqueId) << "has been reported to go offline from IP"
                           << ip.toString() << ", but it is also found under"
                           << device->connectionInfo().toString();
    }
}

// Called when an id not yet in m_devices is heard. A device already waiting under this id is
// reused and follows the new address, keeping its age and its count of failed queries, so changing
// addresses does not earn it new attempts.
void DeviceManager::prepareDevice(const QHostAddress &ip, quint32 uniqueId)
{
    Ost::DirectlyConnectedDevice *device = m_uninitializedDevices.value(uniqueId);
    if (device) {
        qDebug().noquote() << "Moving uninitialized device: uniqueId" << managerHex(uniqueId) << ", IP"
                           << ip.toString();
        // Its queries go where it was heard now, and it is heard, so online again.
        const QHostAddress before = device->connectionInfo().address();
        if (before != ip) {
            boundUninitializedAt(ip, device);
            // takeHeard looks the device up under its current connection address, so m_heardAt and
            // setConnection have to change together.
            m_heardAt.remove(before, device);
            m_heardAt.insert(ip, device);
            device->setConnection(Ost::ConnectionInfo(ip), Ost::V2);
        }
        device->setOnline(true);
    } else {
        qDebug().noquote() << "Preparing device: uniqueId" << managerHex(uniqueId) << ", IP" << ip.toString();
        boundUninitializedAt(ip, nullptr);
        device = new Ost::DirectlyConnectedDevice(m_ip, Ost::ConnectionInfo(ip), uniqueId, Ost::V2, this);
        m_uninitializedDevices.insert(uniqueId, device);
        // The running number serves as age: the lowest order is the device heard first, which
        // boundUninitializedAt drops first.
        m_heard.insert(device, Heard{++m_heardCount, 0, nullptr});
        m_heardAt.insert(ip, device);
    }
    queryDeviceData(device);
}

// Asks a waiting device for its data; the answer leads to initNetworkDevice, a failure to
// retryNetworkDevice. An offline device gets neither a query nor a retry timer: it is queried
// again when prepareDevice hears it anew.
void DeviceManager::queryDeviceData(Ost::DirectlyConnectedDevice *device)
{
    const QHostAddress target = device->connectionInfo().address();
    if (!device->isOnline()) {
        qWarning().noquote() << "Wanted queryDeviceData, but device (last seen under" << target.toString()
                             << ") isn't found online.";
        return;
    }
    auto *request = new Ost::RetrieveDeviceDataRequest(device);
    const quint32 uniqueId = device->uniqueId();
    connect(request, &Ost::AbstractRequest::finished, this, [this, request] {
        initNetworkDevice(request->uniqueId(), request->deviceData(), request->deviceDataExtensions());
    });
    // The target as sent: the device (and its command factory) may be gone when the query fails.
    connect(request, &Ost::AbstractRequest::failed, this, [this, uniqueId, target] {
        // About what the sender did not answer, like the time-outs of its engine.
        const Ost::SenderLogScope scope(m_ip->senderLog(), target.toString());
        retryNetworkDevice(uniqueId, target);
    });
    // Remembered so that dropUninitializedDevice can abort the query when the device goes before
    // the answer.
    const auto heard = m_heard.find(device);
    if (heard != m_heard.end())
        heard->query = request;
    request->send();
}

// Decides what hearing a known device at an address means. An online serial connection wins
// outright and leaves no claim behind. The address in use just brings the device back online.
// Another address becomes a claimant while the device is online or held, and its new place only
// when it is neither; this also takes a silent serial device to the network.
void DeviceManager::relocateDevice(const QHostAddress &ip, quint32 uniqueId)
{
    Ost::DirectlyConnectedDevice *device = m_devices.value(uniqueId);
    if (!device)
        return;
    const Ost::ConnectionInfo current = device->connectionInfo();
    if (device->isOnline() && current.hasSerialPort()) {
        qDebug().noquote() << "Device" << managerHex(uniqueId) << "connected to" << current.toString()
                           << "now also found under" << ip.toString();
        return;
    }
    if (!current.hasSerialPort() && current.address() == ip) {
        // Heard again where it is, by a new engine of that address.
        device->setOnline(true);
        Ost::Device::queryDeviceData(device);
        return;
    }
    // Anyone who polled the device knows its id: a device that still answers where it is, or whose update or
    // upload runs, stays there. The claim is kept for when its own address falls silent.
    if (device->isOnline() || device->isConnectionHeld()) {
        addClaimant(device, ip);
        if (!device->isOnline())
            checkHeldClaim(device);
        return;
    }
    moveDevice(device, ip);
}

void DeviceManager::addClaimant(Ost::DirectlyConnectedDevice *device, const QHostAddress &ip)
{
    QList<QHostAddress> &claimants = m_claimants[device];
    // One entry per address keeps the warning below from being repeated with every report. The
    // list stays in the order of the claims, and moveIfHeardElsewhere takes the first that
    // answers.
    if (claimants.contains(ip))
        return;
    claimants << ip;
    qWarning().noquote() << "Device" << managerHex(device->uniqueId()) << "stays at"
                         << device->connectionInfo().toString()
                         << (device->isOnline() ? "(online)" : "(held by an update or upload)")
                         << ": answers for it from" << ip.toString() << "are dropped";
}

void DeviceManager::dropClaimant(Ost::Device *device, const QHostAddress &ip)
{
    const auto claimants = m_claimants.find(device);
    if (claimants == m_claimants.end())
        return;
    claimants->removeAll(ip);
    if (claimants->isEmpty())
        m_claimants.erase(claimants);
    // A query to this address has lost its purpose. A check of another claimant goes on.
    if (m_claimChecks.value(device).address == ip)
        dropClaimCheck(device);
}

// Looks at the engine's state now, not at the claim made earlier: the address must have a V2
// engine that is online and reports this very id.
bool DeviceManager::answersFor(const QHostAddress &ip, quint32 uniqueId) const
{
    const Ost::AbstractDEProtocol *engine = m_ip->engineFor(ip);
    return engine && engine->protocolVersion() == Ost::V2 && engine->isOnline() &&
           engine->uniqueId() == uniqueId;
}

QList<QHostAddress> DeviceManager::answeringClaimants(Ost::Device *device) const
{
    QList<QHostAddress> answering;
    for (const QHostAddress &ip : m_claimants.value(device))
        if (answersFor(ip, device->uniqueId()))
            answering << ip;
    return answering;
}

// Runs when the device goes offline and when its connection is released. Without a hold, the first
// answering claimant gets the device at once; with one, the claimant must pass checkHeldClaim
// first.
void DeviceManager::moveIfHeardElsewhere(Ost::Device *device)
{
    // The argument may be a plain Ost::Device from a signal; comparing it with the registered
    // pointer makes sure it is the one in m_devices.
    auto *direct = m_devices.value(device->uniqueId());
    if (direct != device || direct->isOnline())
        return;
    if (direct->isConnectionHeld()) {
        checkHeldClaim(direct);
        return;
    }
    const QList<QHostAddress> answering = answeringClaimants(direct);
    // The list is a local copy, so the address passed on stays valid when moveDevice removes the
    // claimants.
    if (!answering.isEmpty())
        moveDevice(direct, answering.first());
}

// Asks the only answering claimant for its device data before a held, silent device may move to
// it. It can be called repeatedly, by a new claim, by a silent report or by the retry timer: a
// running query or an earlier refusal for the same address ends it without a new request.
void DeviceManager::checkHeldClaim(Ost::DirectlyConnectedDevice *device)
{
    // Two addresses that answer for the device cannot both be it: it waits where it is.
    const QList<QHostAddress> answering = answeringClaimants(device);
    if (device->isOnline() || !device->isConnectionHeld() || answering.size() != 1) {
        // This forgets refusals and failure counts too. If two claimants answer and one of them
        // later falls silent, the other is checked from the start.
        dropClaimCheck(device);
        return;
    }
    const QHostAddress ip = answering.first();
    // A different claimant gets a fresh entry, so that it does not inherit the failures or the
    // refusal of the previous one.
    if (m_claimChecks.value(device).address != ip)
        dropClaimCheck(device);
    ClaimCheck &check = m_claimChecks[device];
    check.address = ip;
    if (check.refused || check.query)
        return;
    qDebug().noquote() << "Device" << managerHex(device->uniqueId()) << "is held and silent: asking"
                       << ip.toString() << "for its device data";
    // The factory is shared with queryDeviceOnPort, so its target is set anew before each request
    // is built from it.
    m_factory->setConnectionInfo(Ost::ConnectionInfo(ip));
    auto *request = new Ost::RetrieveDeviceDataRequest(m_factory.get(), m_ip);
    // The device may be deleted before the answer comes; the guarded pointer is null then and the
    // answer is ignored.
    const QPointer<Ost::DirectlyConnectedDevice> target(device);
    connect(request, &Ost::AbstractRequest::finished, this, [this, target, ip, request] {
        if (target)
            onClaimChecked(target, ip, request, true);
    });
    connect(request, &Ost::AbstractRequest::failed, this, [this, target, ip, request] {
        if (target)
            onClaimChecked(target, ip, request, false);
    });
    // Stored before sending, because onClaimChecked ignores a request that is not the one recorded
    // here.
    check.query = request;
    request->send();
}

// Evaluates the answer of a claimant. Answers are matched by address and request, so one that
// belongs to a dropped or replaced check has no effect.
void DeviceManager::onClaimChecked(Ost::DirectlyConnectedDevice *device, const QHostAddress &ip,
                                   Ost::RetrieveDeviceDataRequest *request, bool finished)
{
    const auto check = m_claimChecks.find(device);
    if (check == m_claimChecks.end() || check->address != ip || check->query != request)
        return;
    check->query = nullptr;
    // With a limit of 3, the first and second failures each schedule another check and the third
    // schedules none.
    if (!finished) {
        // Still starting up, perhaps: asked again, a bounded number of times.
        if (++check->failures < m_maxFailedQueries) {
            const QPointer<Ost::DirectlyConnectedDevice> target(device);
            QTimer::singleShot(retryInterval(check->failures), this, [this, target] {
                if (target)
                    checkHeldClaim(target);
            });
        }
        return;
    }
    // The id alone is not enough to move a held device: the answer must also be valid and carry
    // the serial number already known. A refusal lasts as long as this check entry, so the address
    // is not asked again meanwhile.
    const Ost::DeviceData data = request->deviceData();
    if (request->uniqueId() != device->uniqueId() || !data.isValid() ||
        data.serialNumber() != device->deviceData().serialNumber()) {
        check->refused = true;
        qWarning().noquote() << "Device" << managerHex(device->uniqueId()) << "stays at"
                             << device->connectionInfo().toString() << ":" << ip.toString()
                             << "answers with serial number" << data.serialNumber() << ", not"
                             << device->deviceData().serialNumber();
        return;
    }
    // Things may have changed while the query ran: the device may be back, or another claimant may
    // answer by now.
    if (device->isOnline() || answeringClaimants(device) != QList<QHostAddress>{ip})
        return;
    // Removes the entry that "check" points at, so the iterator must not be used after this call.
    moveDevice(device, ip);
}

void DeviceManager::dropClaimCheck(Ost::Device *device)
{
    const ClaimCheck check = m_claimChecks.take(device);
    if (check.query) {
        // Disconnected before the abort, so that an end signalled by it does not reach
        // onClaimChecked.
        disconnect(check.query, nullptr, this, nullptr);
        check.query->abort();
    }
}

// Puts the device on the network at the given address. All claims are forgotten, including those
// of other addresses, which have to be made anew. The communicator is set as well because the
// device may have been on a serial port until now.
void DeviceManager::moveDevice(Ost::DirectlyConnectedDevice *device, const QHostAddress &ip)
{
    qWarning().noquote() << "Device" << managerHex(device->uniqueId())
                         << "moved:" << device->connectionInfo().toString() << "->" << ip.toString();
    m_claimants.remove(device);
    dropClaimCheck(device);
    device->setCommunicator(m_ip);
    device->setConnection(Ost::ConnectionInfo(ip), Ost::V2);
    // Has to follow setConnection, since the addresses are read from the devices.
    updateKeptAddresses();
    device->setOnline(true);
    Ost::Device::queryDeviceData(device);
}

// Rebuilds the whole set from m_devices; devices still waiting for their data and those on a
// serial port contribute nothing. It must run after each change that adds or removes a network
// address there.
void DeviceManager::updateKeptAddresses()
{
    QSet<QHostAddress> kept;
    for (const Ost::DirectlyConnectedDevice *device : qAsConst(m_devices)) {
        const Ost::ConnectionInfo connection = device->connectionInfo();
        if (!connection.hasSerialPort() && !connection.address().isNull())
            kept.insert(connection.address());
    }
    m_ip->setKeptAddresses(kept);
}

// Promotes a waiting device once its data is there. An invalid answer leaves it waiting and counts
// as a failed query.
void DeviceManager::initNetworkDevice(quint32 uniqueId, const Ost::DeviceData &data,
                                      const Ost::DdeList &extensions)
{
    Ost::DirectlyConnectedDevice *device = m_uninitializedDevices.value(uniqueId);
    if (!device) {
        qWarning().noquote() << "Unique ID confusion? Received" << managerHex(uniqueId);
        return;
    }
    if (!data.isValid()) {
        // A device of type 0 would be made from it: asked again like a failed query.
        qWarning().noquote() << "Device data answer without entries for" << managerHex(uniqueId);
        retryNetworkDevice(uniqueId, device->connectionInfo().address());
        return;
    }
    m_uninitializedDevices.remove(uniqueId);
    takeHeard(device);
    // A timer left running would query the device again although it is already set up.
    dropRetryTimer(device);
    // Possible when the same device was set up through a serial port while this query ran. The
    // known one stays and the waiting one is discarded.
    if (Ost::DirectlyConnectedDevice *known = m_devices.value(uniqueId)) {
        qWarning().noquote() << "Device" << managerHex(uniqueId)
                             << "is already initialized:" << known->toString() << device->toString();
        device->deleteLater();
        return;
    }
    const int count = checkedComponentCount(uniqueId, data);
    // Registered before completeDevice, which ends in deviceFound, so that receivers of the signal
    // meet a manager that already knows the device.
    m_devices.insert(uniqueId, device);
    updateKeptAddresses();
    completeDevice(device, data, extensions, count);
}

// Counts the failure and either starts the next wait or gives the device up. With a limit of 3,
// failures 1 and 2 lead to a retry after one and two base intervals, if the ceiling allows, and
// failure 3 drops the device.
void DeviceManager::retryNetworkDevice(quint32 uniqueId, const QHostAddress &target)
{
    Ost::DirectlyConnectedDevice *device = m_uninitializedDevices.value(uniqueId);
    const auto heard = device ? m_heard.find(device) : m_heard.end();
    const int failures = heard != m_heard.end() ? ++heard->failedQueries : 0;
    if (device && failures >= m_maxFailedQueries) {
        qDebug().noquote() << "Failed to initialize device on" << target.toString() << ".";
        dropUninitializedDevice(device, QStringLiteral("after %1 failed queries").arg(failures));
        return;
    }
    const int interval = retryInterval(failures);
    qDebug().noquote() << "Failed to initialize device on" << target.toString() << ". Retry in"
                       << interval / 1000.0 << "seconds.";
    if (!device) {
        qWarning().noquote() << "Failed request for unknown uniqueId" << managerHex(uniqueId);
        return;
    }
    // A reference into the hash: a missing entry is created as null and filled here. A timer
    // already waiting is used again, and start below restarts it with the new interval.
    QTimer *&timer = m_retryTimers[device];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // The plain pointer holds because the timer is dropped whenever the device leaves
        // m_uninitializedDevices.
        connect(timer, &QTimer::timeout, this, [this, device] {
            const Ost::SenderLogScope scope(m_ip->senderLog(), device->connectionInfo().address().toString());
            // Taken out first, so that a failure of this query starts a timer of its own.
            dropRetryTimer(device);
            if (!device->connectionInfo().address().isNull())
                queryDeviceData(device);
        });
    }
    timer->start(interval);
}

// Doubles the base interval with each failure after the first, up to the ceiling. With a base of
// 1000 and a ceiling of 5000, failures 1 to 4 give 1000, 2000, 4000 and 5000, the last one cut
// down from 8000. A base above the ceiling is returned unchanged, and 0 failures give the base
// too.
int DeviceManager::retryInterval(int failures) const
{
    qint64 interval = m_retryIntervalMs;
    for (int i = 1; i < failures && interval < m_retryCeilingMs; ++i)
        interval *= 2;
    return int(qMin<qint64>(interval, qMax(m_retryCeilingMs, m_retryIntervalMs)));
}

// Removes every trace of a waiting device: its entry, timer, age record and running query. If it
// is heard online later, prepareDevice starts over with a new object.
void DeviceManager::dropUninitializedDevice(Ost::DirectlyConnectedDevice *device, const QString &why)
{
    qWarning().noquote() << "Dropping uninitialized device" << managerHex(device->uniqueId()) << ", IP"
                         << device->connectionInfo().address().toString() << ":" << why;
    m_uninitializedDevices.remove(device->uniqueId());
    dropRetryTimer(device);
    const Heard heard = takeHeard(device);
    if (heard.query) {
        // Its end would only ask for the device again.
        disconnect(heard.query, nullptr, this, nullptr);
        heard.query->abort();
    }
    // Deleted later, since this can run inside the failure signal of the device's own query.
    device->deleteLater();
}

// Must run while the device still has the address it is filed under, otherwise its entry in
// m_heardAt would stay behind.
DeviceManager::Heard DeviceManager::takeHeard(Ost::DirectlyConnectedDevice *device)
{
    m_heardAt.remove(device->connectionInfo().address(), device);
    return m_heard.take(device);
}

// Makes room for one more waiting device at this address by dropping the oldest ones. If the limit
// were 4 and four were waiting, the first pass would drop the oldest, and the second would count 3
// and return. The device to keep is neither counted nor dropped.
void DeviceManager::boundUninitializedAt(const QHostAddress &ip, Ost::DirectlyConnectedDevice *keep)
{
    for (;;) {
        Ost::DirectlyConnectedDevice *oldest = nullptr;
        int count = 0;
        // Entries with the same key lie next to each other in the hash, so the walk ends at the
        // first other key.
        for (auto it = m_heardAt.constFind(ip); it != m_heardAt.cend() && it.key() == ip; ++it) {
            Ost::DirectlyConnectedDevice *device = it.value();
            if (device == keep)
                continue;
            ++count;
            if (!oldest || m_heard.value(device).order < m_heard.value(oldest).order)
                oldest = device;
        }
        if (count < MaxUninitializedPerAddress)
            return;
        // Called only after the walk is finished, because it removes an entry from m_heardAt. That
        // removal also lowers the next count and so ends the loop.
        dropUninitializedDevice(oldest, QStringLiteral("too many uninitialized devices at this address"));
    }
}

void DeviceManager::dropRetryTimer(Ost::Device *device)
{
    if (QTimer *timer = m_retryTimers.take(device)) {
        timer->stop();
        // Not deleted at once: the timer's own timeout slot calls this method and goes on using
        // its captured device afterwards.
        timer->deleteLater();
    }
}

// Asks whatever is connected to the port for its device data and returns the running request. The
// result is a device in m_devices or deviceInitFailed for this port; unlike on the network, there
// is no retry.
Ost::RetrieveDeviceDataRequest *DeviceManager::queryDeviceOnPort(const QString &portLocation)
{
    m_factory->setConnectionInfo(Ost::ConnectionInfo::fromPortLocation(portLocation));
    auto *request = new Ost::RetrieveDeviceDataRequest(m_factory.get(), m_slip);
    connect(request, &Ost::AbstractRequest::finished, this, [this, request, portLocation] {
        initSerialDevice(portLocation, request->uniqueId(), request->deviceData(),
                         request->deviceDataExtensions());
    });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, portLocation] { Q_EMIT deviceInitFailed(portLocation); });
    request->send();
    return request;
}

void DeviceManager::initSerialDevice(const QString &portLocation, quint32 uniqueId,
                                     const Ost::DeviceData &data, const Ost::DdeList &extensions)
{
    if (!data.isValid()) {
        qWarning().noquote() << "Device data answer without entries for" << managerHex(uniqueId);
        Q_EMIT deviceInitFailed(portLocation);
        return;
    }
    const int count = checkedComponentCount(uniqueId, data);
    const Ost::ConnectionInfo port = Ost::ConnectionInfo::fromPortLocation(portLocation);
    // A device already known, for example from the network, is switched to the port instead of
    // being created twice. It keeps its companions and is not announced again; only its data is
    // renewed.
    if (Ost::DirectlyConnectedDevice *known = m_devices.value(uniqueId)) {
        known->setCommunicator(m_slip);
        known->setConnection(port, Ost::V2);
        known->setOnline(true);
        known->setDeviceData(data, extensions, count);
        m_serialPorts.insert(known, portLocation);
        // The device no longer counts with a network address. A new serial device, below, never
        // had one, so nothing is updated there.
        updateKeptAddresses();
        return;
    }
    auto *device = new Ost::DirectlyConnectedDevice(m_slip, port, uniqueId, Ost::V2, this);
    m_devices.insert(uniqueId, device);
    m_serialPorts.insert(device, portLocation);
    completeDevice(device, data, extensions, count);
}

// Guarantees at least 1 to the callers, whatever the repository answers.
int DeviceManager::checkedComponentCount(quint32 uniqueId, const Ost::DeviceData &data) const
{
    const int count = m_repository->componentCount(data);
    if (count >= 1)
        return count;
    qCritical().noquote() << "Device" << managerHex(uniqueId) << "claims to have" << count
                          << "components! Assuming 1 and trying to continue...";
    return 1;
}

// The part of the setup that network and serial devices share. The device must be initialized
// before addDevice, which picks the companions by its type and data.
void DeviceManager::completeDevice(Ost::DirectlyConnectedDevice *device, const Ost::DeviceData &data,
                                   const Ost::DdeList &extensions, int componentCount)
{
    Ost::PresetListSyncer *syncer = nullptr;
    if (userPresetVariant(data) == 2)
        syncer = new Ost::PresetListSyncerAmp2(device);
    else
        syncer = new Ost::PresetListSyncerUserBase(device);
    device->init(data, m_converter, m_repository->preprocessor(data.deviceTypeId()), componentCount,
                 extensions, syncer);
    device->setNotificationProcessor(new DeviceNotificationProcUniversal);
    // A move refused while an update or upload held the device is made when it ends.
    connect(device, &Ost::Device::connectionReleased, this, &DeviceManager::moveIfHeardElsewhere);
    addDevice(device);
}

// Creates the companions that are not there yet and announces the device on every call. A preset
// type not listed here gets no sync manager, and syncManagerForDevice then returns null.
void DeviceManager::addDevice(Ost::Device *device)
{
    if (!m_syncManagers.contains(device)) {
        const int presetType = presetTypeIdForDeviceType(device->deviceTypeId());
        AbstractSyncManager *manager = nullptr;
        try {
            // The preset is not always created under the type compared here: 6500 uses 6501 and
            // 4000 uses 4001, while 251 and 252 use their own number.
            if (presetType == 6500) {
                auto *amp = new SyncManagerAmp(m_repository->createPreset(6501, this), device, this);
                connect(amp, &SyncManagerAmp::syncFailed, this,
                        [this, device](SyncFail errorCode, Ost::BasicRequest::FailureReason reason) {
                            Q_EMIT syncFailed(device, errorCode, reason);
                        });
                manager = amp;
            } else if (presetType == 251 || presetType == 252) {
                manager = new SyncManagerSpeaker(m_repository->createPreset(presetType, this), device, this);
            } else if (presetType == 4000) {
                manager = new SyncManagerAmp2(m_repository->createPreset(4001, this), device,
                                              m_repository->hwParams(), this);
            }
        } catch (const Ost::Exception &e) {
            // A repository without the description: the device is listed all the same, without companion.
            qCritical().noquote() << "No sync manager for" << device->toString() << ":" << e.what();
        }
        if (manager) {
            m_syncManagers.insert(device, manager);
            m_interests.emplace_back(managerCategories(), manager);
        }
    }
    if (!m_resourceStates.contains(device) && fwGate_0_102_0_100(device->deviceData()))
        m_resourceStates.insert(device, new DeviceResourceState(device, this));
    // Emitted last, so that a receiver can already fetch the sync manager and the resource state.
    Q_EMIT deviceFound(device);
}

// The serial port is looked at first; a connection with neither a port nor an address is never
// busy.
bool DeviceManager::isConnectionBusy(const Ost::ConnectionInfo &connection) const
{
    if (connection.hasSerialPort())
        return m_slip->isPortBusy(connection.portLocation());
    if (!connection.address().isNull())
        return m_ip->isAddressBusy(connection.address());
    return false;
}

AbstractSyncManager *DeviceManager::syncManagerForDevice(Ost::Device *device) const
{
    return m_syncManagers.value(device);
}

DeviceResourceState *DeviceManager::resourceStateForDevice(Ost::Device *device) const
{
    return m_resourceStates.value(device);
}

// Creates the model on first use and returns the same one from then on. A null result is not
// stored, so a call made before the factory or the sync manager exists can succeed when repeated
// later.
UserPresetListModel *DeviceManager::userPresetListModel(Ost::Device *device)
{
    if (UserPresetListModel *model = m_userPresetModels.value(device))
        return model;
    auto *syncManager = qobject_cast<SyncManagerBase *>(m_syncManagers.value(device));
    if (!syncManager || !m_userPresetModelFactory)
        return nullptr;
    UserPresetListModel *model = m_userPresetModelFactory(syncManager, m_repository, this);
    if (model)
        m_userPresetModels.insert(device, model);
    return model;
}

// Affects only devices without a model so far; models already created stay in use.
void DeviceManager::setUserPresetModelFactory(UserPresetModelFactory factory)
{
    m_userPresetModelFactory = std::move(factory);
}

// Reaches the devices that have a sync manager; the others have no pulses to stop here.
void DeviceManager::stopConnectionPulses()
{
    for (AbstractSyncManager *manager : qAsConst(m_syncManagers))
        manager->stopConnectionPulses();
}

} // namespace Tav
