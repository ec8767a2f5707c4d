/*
 * Turns the transport's signals about a command into reports for the receivers that asked for that
 * command. The constructor connects five signals to deliver, which looks the command up in a table
 * filled by routeCommand and pruned by unrouteCommand, then calls or queues each handler. The
 * table's lock is never held while a handler runs. Signals that carry a bare header take another
 * path: the sender's connection is kept for the length of the emission, for slots to read through
 * reportedConnection.
 */
#include "core/device/transport/devicecommunicator.h"

#include "core/log/senderloglimit.h"

#include <QMultiHash>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace Ost {

// Consistent with DeviceCommand::operator==, which also compares what is left out here.
static uint qHash(const DeviceCommand &cmd, uint seed = 0)
{
    // The differing seed keeps a sequence number and a component of equal value from cancelling
    // out in the XOR. Commands that differ only in a field left out here share a hash and are told
    // apart by operator==.
    const ConnectionInfo connection = cmd.connection();
    return ::qHash(connection.address(), seed) ^ ::qHash(connection.portLocation(), seed) ^
           ::qHash(cmd.sequenceNumber(), seed) ^ ::qHash(cmd.component(), seed + 1);
}

struct DeviceCommunicator::Routes
{
    struct Route
    {
        // Only compared, never dereferenced, so it still identifies the receiver after its
        // destruction, when the guarded pointer below has become null.
        const QObject *key = nullptr;
        QPointer<QObject> receiver;
        ReportHandler handler;
    };
    mutable QMutex lock;
    QMultiHash<DeviceCommand, Route> byCommand;
};

DeviceCommunicator::DeviceCommunicator(QObject *parent)
    : QObject(parent), m_routes(std::make_unique<Routes>())
{
    registerMetaTypes();
    // Without a context object: served in the thread that reports.
    connect(this, &DeviceCommunicator::cmdSent, [this](const DeviceCommand &cmd) {
        deliver({CommandReport::Sent, cmd, 0.0, {}, {}});
    });
    connect(this, &DeviceCommunicator::cmdTimedOut, [this](const DeviceCommand &cmd) {
        deliver({CommandReport::TimedOut, cmd, 0.0, {}, {}});
    });
    connect(this, &DeviceCommunicator::cmdRefused, [this](const DeviceCommand &cmd) {
        deliver({CommandReport::Refused, cmd, 0.0, {}, {}});
    });
    connect(this, &DeviceCommunicator::cmdProgressed, [this](const DeviceCommand &cmd, double progress) {
        deliver({CommandReport::Progressed, cmd, progress, {}, {}});
    });
    connect(this, &DeviceCommunicator::receivedResponse,
            [this](const DeviceCommand &cmd, const AbstractHeaderPtr &header, const QByteArray &data) {
                deliver({CommandReport::Response, cmd, 0.0, header, data});
            });
}

DeviceCommunicator::~DeviceCommunicator() = default;

void DeviceCommunicator::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Ost::AbstractHeaderPtr>("Ost::AbstractHeaderPtr");
        qRegisterMetaType<Ost::DeviceCommand>("Ost::DeviceCommand");
        qRegisterMetaType<Ost::ConnectionInfo>("Ost::ConnectionInfo");
    });
}

namespace {

// Names the connection for the length of one emission, and restores the one of an emission it is nested in.
class ReportedConnection
{
public:
    ReportedConnection(ConnectionInfo &slot, const ConnectionInfo &from) : m_slot(slot), m_before(slot)
    {
        m_slot = from;
    }
    ~ReportedConnection() { m_slot = m_before; }

private:
    ConnectionInfo &m_slot;
    const ConnectionInfo m_before;
};

} // namespace

void DeviceCommunicator::reportNonResponse(const BasicHeader &header, const ConnectionInfo &from)
{
    // The guard must outlive the emission: directly connected slots read the connection while it
    // runs, a queued slot would come after the restore.
    const ReportedConnection reported(m_reportedConnection, from);
    Q_EMIT receivedNonResponse(header);
}

void DeviceCommunicator::reportActionGlitch(const BasicHeader &header, const ConnectionInfo &from)
{
    const ReportedConnection reported(m_reportedConnection, from);
    Q_EMIT actionGlitch(header);
}

void DeviceCommunicator::routeCommand(const DeviceCommand &cmd, QObject *receiver, ReportHandler handler)
{
    QMutexLocker locker(&m_routes->lock);
    // Equal keys lie next to each other in a QMultiHash, so the walk starts at the first match and
    // stops at the first other key.
    for (auto it = m_routes->byCommand.constFind(cmd); it != m_routes->byCommand.cend() && it.key() == cmd;
         ++it)
        if (it->key == receiver)
            return;
    m_routes->byCommand.insert(cmd, {receiver, receiver, std::move(handler)});
}

void DeviceCommunicator::unrouteCommand(const DeviceCommand &cmd, QObject *receiver)
{
    QMutexLocker locker(&m_routes->lock);
    for (auto it = m_routes->byCommand.find(cmd); it != m_routes->byCommand.end() && it.key() == cmd;) {
        // Receivers destroyed without unrouting go as well.
        if (it->key == receiver || !it->receiver)
            it = m_routes->byCommand.erase(it);
        else
            ++it;
    }
}

int DeviceCommunicator::routedCommandCount() const
{
    QMutexLocker locker(&m_routes->lock);
    return m_routes->byCommand.size();
}

void DeviceCommunicator::deliver(const CommandReport &report)
{
    // Copied under the lock and served after its release, because a handler may call routeCommand
    // or unrouteCommand and the mutex is not recursive. Unrouting therefore does not withdraw a
    // report already copied or queued.
    QList<Routes::Route> routes;
    {
        QMutexLocker locker(&m_routes->lock);
        for (auto it = m_routes->byCommand.constFind(report.cmd);
             it != m_routes->byCommand.cend() && it.key() == report.cmd; ++it)
            if (it->receiver)
                routes << *it;
    }
    // A handler reached through the event loop runs outside the datagram's scope: it gets it back.
    const SenderLogCapture scope = SenderLogScope::capture();
    for (const Routes::Route &route : qAsConst(routes)) {
        // An earlier handler of this loop may have destroyed this receiver since the copy was
        // made.
        QObject *receiver = route.receiver.data();
        if (!receiver)
            continue;
        // Only Sent is served at once. The other kinds are queued even within one thread, so their
        // handlers do not run inside the emission.
        if (report.kind == CommandReport::Sent && receiver->thread() == QThread::currentThread()) {
            route.handler(report);
            continue;
        }
        // Dropped by Qt should the receiver be destroyed before its turn.
        QMetaObject::invokeMethod(
            receiver,
            [handler = route.handler, report, scope] {
                const SenderLogScope reopened(scope);
                handler(report);
            },
            Qt::QueuedConnection);
    }
}

void DeviceCommunicator::lockIp(QHostAddress) {}

void DeviceCommunicator::unlockIp(QHostAddress) {}

} // namespace Ost
