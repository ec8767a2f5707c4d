/*
 * Carries device commands over UDP and finds devices by polling, with one protocol engine per
 * sender address. After init, each timer tick drops idle engines, refreshes the sockets and sends
 * a poll. A datagram passes the source checks in readPendingDatagrams, is classified, and reaches
 * its engine through routeDatagram, where protocolFor creates or replaces engines. A command goes
 * the other way: queueCmd hands it to the engine of its address, and the engine sends through
 * prepareSend and sendData, in that order, since only prepareSend assigns it a socket.
 */
#include "core/device/transport/ipdataexchanger.h"

#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/dataexchangerprotocol.h"
#include "core/device/protocol/protocolversion.h"
#include "core/device/protocol/v2dataexchangerprotocol.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QtEndian>

#include <mutex>

namespace Ost {

namespace {

// At most the first 20 bytes in hex, so that a large datagram does not fill the log; a shorter one
// is shown whole.
QString head(const QByteArray &datagram)
{
    return QString::fromLatin1(datagram.left(20).toHex(' '));
}

// Qt has three forms of the unspecified address, for IPv4, for IPv6 and for both at once, and each
// is compared separately.
bool isUnspecified(const QHostAddress &address)
{
    return address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6) ||
           address == QHostAddress(QHostAddress::Any);
}

} // namespace

// Opens no socket and sends nothing yet: both start with init.
IpDataExchanger::IpDataExchanger(const QHostAddress &localAddress, int pollVersion, QObject *parent,
                                 quint16 devicePort, int pollIntervalMs)
    : DeviceCommunicator(parent), m_pollVersion(pollVersion), m_localAddress(localAddress),
      m_devicePort(devicePort), m_pollIntervalMs(pollIntervalMs)
{
    // Lets QHostAddress travel as an argument of queued calls and signals, such as lockIp. Once
    // per process is enough, however many exchangers are created.
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<QHostAddress>("QHostAddress"); });
    qDebug().noquote() << "New DataExchanger listening on" << localAddress.toString();
}

IpDataExchanger::~IpDataExchanger()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    // With the sockets closed, isReady and sendData return false, so nothing more goes out while
    // the engines fail their commands below.
    for (const SocketEntry &s : qAsConst(m_sockets))
        s.socket->close();
    // Engines report what they hold before the tables go.
    m_engines.clear();
    // Must follow the clearing of m_engines: the engines' deleter still removes its entries from
    // these tables, and the signals raised while failing look up the address in m_engineAddresses.
    m_engineAddresses.clear();
    m_engineSockets.clear();
    m_bestSockets.clear();
    m_lockedSockets.clear();
    m_sockets.clear();
}

// Null for an address without an engine. The pointer is borrowed: a caller that runs code which
// may replace or forget the engine has to hold the shared pointer instead, as routeDatagram does.
AbstractDEProtocol *IpDataExchanger::engineFor(const QHostAddress &address) const
{
    return m_engines.value(address).data();
}

bool IpDataExchanger::isAddressBusy(const QHostAddress &address) const
{
    const AbstractDEProtocol *engine = engineFor(address);
    return engine && engine->isBusy();
}

void IpDataExchanger::setKeptAddresses(const QSet<QHostAddress> &addresses)
{
    // The set has two uses: forgetSilentAddresses spares these addresses, and the sender log gets
    // them as text. The text must be the toString form, because the log scopes in this class name
    // their sender that way.
    m_keptAddresses = addresses;
    QSet<QString> senders;
    for (const QHostAddress &address : addresses)
        senders.insert(address.toString());
    m_senderLog->setTrusted(senders);
}

int IpDataExchanger::knownAddressCount() const
{
    return m_engines.size();
}

// The one socket without an interface entry. Null until updateSockets has run for the first time.
QUdpSocket *IpDataExchanger::extraSocket() const
{
    for (const SocketEntry &s : m_sockets)
        if (s.extra)
            return s.socket;
    return nullptr;
}

QHostAddress IpDataExchanger::extraSocketAddress() const
{
    const QUdpSocket *socket = extraSocket();
    return socket ? socket->localAddress() : QHostAddress();
}

quint16 IpDataExchanger::extraSocketPort() const
{
    const QUdpSocket *socket = extraSocket();
    return socket ? socket->localPort() : 0;
}

void IpDataExchanger::init()
{
    // A repeated call keeps the timer and its single connection and only restarts the interval.
    // The first poll goes out at once instead of one interval later.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, &IpDataExchanger::poll);
    }
    m_pollTimer->start(m_pollIntervalMs);
    updateSockets();
    sendPoll();
}

void IpDataExchanger::poll()
{
    // Sockets are refreshed before the poll is sent, so that an interface that has just come up is
    // polled in the same round.
    forgetSilentAddresses();
    updateSockets();
    sendPoll();
}

void IpDataExchanger::forgetSilentAddresses()
{
    // Every sender gets an engine: without this, each address ever heard would keep one, with its timers,
    // for the rest of the run.
    QList<QHostAddress> gone;
    for (auto it = m_engines.cbegin(); it != m_engines.cend(); ++it) {
        const AbstractDEProtocol *engine = it.value().data();
        // All four conditions must hold. An engine that is offline but still has a command in
        // flight or queued stays, since dropping it would fail that command.
        if (!engine->isOnline() && !engine->isBusy() && engine->queuedCount() == 0 &&
            !m_keptAddresses.contains(it.key()))
            gone << it.key();
    }
    // Removed after the walk, not during it: a removal would invalidate the iterator, and dropping
    // the last reference runs the engine's deleter, which emits signals. The per-address notes go
    // along, so a device that returns later starts afresh.
    for (const QHostAddress &address : qAsConst(gone)) {
        const SenderLogScope scope(m_senderLog, address.toString());
        qDebug().noquote() << "Forgetting" << address.toString() << ": its device is gone, no command held";
        m_engines.remove(address);
        m_bestSockets.remove(address);
        m_versionChanges.remove(address);
        m_versionSwitchNoted.remove(address);
        m_mixedVersionNoted.remove(address);
    }
}

// Stops the whole periodic round, so silent engines are no longer forgotten and sockets no longer
// refreshed. Existing sockets keep receiving, and commands can still be sent. Calling init starts
// the round again.
void IpDataExchanger::stopSendingPing()
{
    if (m_pollTimer)
        m_pollTimer->stop();
}

void IpDataExchanger::setWatchlist(QList<QHostAddress> watchlist)
{
    qDebug() << "Setting IP watchlist:" << watchlist;
    // Sends nothing by itself; the new list is used from the next poll on.
    m_watchlist = watchlist;
}

QSet<QHostAddress> IpDataExchanger::interfaceBroadcasts()
{
    return interfaceBroadcasts(QNetworkInterface::allInterfaces());
}

QSet<QHostAddress> IpDataExchanger::interfaceBroadcasts(const QList<QNetworkInterface> &interfaces)
{
    QSet<QHostAddress> broadcasts;
    for (const QNetworkInterface &itf : interfaces) {
        for (const QNetworkAddressEntry &entry : itf.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!entry.broadcast().isNull())
                broadcasts.insert(entry.broadcast());
            // Loop-back entries name no broadcast, yet their network has one.
            const int prefix = entry.prefixLength();
            if (prefix >= 0 && prefix <= 30) {
                const quint32 host = prefix == 0 ? 0xFFFFFFFFu : (1u << (32 - prefix)) - 1u;
                broadcasts.insert(QHostAddress(entry.ip().toIPv4Address() | host));
            }
        }
    }
    return broadcasts;
}

bool IpDataExchanger::isDeviceSource(const QHostAddress &sender, const QSet<QHostAddress> &broadcasts)
{
    if (sender.isNull() || isUnspecified(sender) || sender.isMulticast())
        return false;
    // An IPv4 address also when it comes mapped into IPv6.
    bool isV4 = false;
    const QHostAddress v4(sender.toIPv4Address(&isV4));
    if (!isV4)
        return true;
    return !(v4.isNull() || isUnspecified(v4) || v4.isMulticast() || v4.isBroadcast() ||
             broadcasts.contains(v4));
}

void IpDataExchanger::updateSockets()
{
    // Listed once a poll: each listing asks the kernel for every interface.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    m_broadcasts = interfaceBroadcasts(interfaces);
    // Walked from the end, so that removeAt does not shift entries still to be visited. A socket
    // dropped here can be replaced further down in the same call, if its interface still
    // qualifies.
    for (int i = m_sockets.size() - 1; i >= 0; --i) {
        QUdpSocket *socket = m_sockets.at(i).socket;
        const auto error = socket->error();
        // Only these two errors mean that the address or network behind the socket is gone. After
        // any other error a valid socket is kept.
        if (socket->isValid() && error != QAbstractSocket::NetworkError &&
            error != QAbstractSocket::SocketAddressNotAvailableError)
            continue;
        qDebug().noquote() << "Removing socket" << socket->localAddress().toString() << ":"
                           << socket->localPort() << "(" << m_sockets.at(i).entry.ip().toString() << ")"
                           << "due to" << error << ", valid:" << socket->isValid();
        m_sockets.removeAt(i);
        socket->deleteLater();
    }

    const auto wanted =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    for (const QNetworkInterface &itf : interfaces) {
        if ((itf.flags() & wanted) != wanted || itf.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : itf.addressEntries()) {
            if (entry.broadcast().isNull())
                continue;
            // A configured local address limits the exchanger to the interface entry that has it;
            // a null one admits every entry that gets this far.
            if (!m_localAddress.isNull() && entry.ip() != m_localAddress)
                continue;
            // Matched by address, so repeated rounds add nothing for an interface already served.
            // The extra socket does not count, even when it is bound to the same address.
            const bool known = std::any_of(m_sockets.cbegin(), m_sockets.cend(), [&](const SocketEntry &s) {
                return !s.extra && s.entry.ip() == entry.ip();
            });
            if (known)
                continue;
            auto *socket = new QUdpSocket(this);
            // Port 0 lets the system pick a free port. Devices answer to that port, so a replaced
            // socket is not reached by answers to its predecessor.
            if (socket->bind(entry.ip(), 0)) {
                qDebug().noquote() << "Inserting socket for ip" << entry.ip().toString()
                                   << itf.humanReadableName()
                                   << ", broadcast:" << entry.broadcast().toString();
                addSocket(entry, socket, false);
            } else {
                qWarning().noquote() << "Failed binding to socket" << entry.ip().toString()
                                     << itf.humanReadableName() << ":" << socket->errorString();
                socket->deleteLater();
            }
        }
    }

    // Added with an empty entry, whose null broadcast makes sendPoll skip it in the broadcast
    // loop. It serves the watched addresses that no interface socket covers.
    if (!extraSocket()) {
        auto *socket = new QUdpSocket(this);
        socket->bind(m_localAddress.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : m_localAddress, 0);
        qDebug().noquote() << "Inserting extra socket bound to" << socket->localAddress().toString() << "("
                           << m_localAddress.toString() << ") :" << socket->localPort();
        addSocket(QNetworkAddressEntry(), socket, true);
    }
}

void IpDataExchanger::addSocket(const QNetworkAddressEntry &entry, QUdpSocket *socket, bool extra)
{
    // The handler captures its socket, so that routeDatagram can note on which one a device was
    // heard.
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readPendingDatagrams(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError error) {
        qWarning().noquote() << "socket" << socket->localAddress().toString() << "has" << error
                             << ", that is:" << socket->errorString() << ", state is" << socket->state();
    });
    m_sockets.append({entry, socket, extra});
}

void IpDataExchanger::sendPoll()
{
    QByteArray datagram;
    // The poll format follows the configured version, not that of any device. The four zero bytes
    // appended to the V2 poll also form its last two bytes, which are recorded below.
    if (m_pollVersion == V2) {
        BasicHeader poll;
        poll.setType(0);
        poll.setFlag(BasicHeader::EXP);
        poll.setFlag(BasicHeader::REQ);
        poll.setSequenceNumber(m_pollSequence++);
        poll.setComponent(PollComponent);
        poll.appendBytes(QByteArray(4, '\0'));
        datagram = poll.toByteArray();
    } else {
        datagram = makePingRecord().toBytes();
    }
    // Two places of the datagram are recorded, offset 8 and the last two bytes, because V1 and V2
    // answers echo different parts of a poll; answeredPoll picks the one that fits. No serial may
    // be 0, since answeredPoll returns 0 for no match.
    m_recentPolls.append({++m_pollSerial, qFromLittleEndian<quint16>(datagram.constData() + 8),
                          qFromLittleEndian<quint16>(datagram.constData() + datagram.size() - 2)});
    // Answers to polls that have left this window no longer match, and so do not count towards a
    // version change.
    while (m_recentPolls.size() > AnsweredPollWindow)
        m_recentPolls.removeFirst();

    QList<QHostAddress> remaining = m_watchlist;
    for (const SocketEntry &s : qAsConst(m_sockets)) {
        if (s.entry.broadcast().isNull())
            continue;
        s.socket->writeDatagram(datagram, s.entry.broadcast(), m_devicePort);
        for (const QHostAddress &address : qAsConst(m_watchlist)) {
            // The check against remaining sends one copy per address when two interfaces share a
            // subnet or the list names an address twice.
            if (address.isInSubnet(s.entry.ip(), s.entry.prefixLength()) && address != s.entry.ip() &&
                remaining.contains(address)) {
                s.socket->writeDatagram(datagram, address, m_devicePort);
                remaining.removeAll(address);
            }
        }
    }
    QUdpSocket *extra = extraSocket();
    if (extra) {
        for (const QHostAddress &address : qAsConst(remaining))
            extra->writeDatagram(datagram, address, m_devicePort);
    } else if (!remaining.isEmpty()) {
        qWarning() << "Cannot reach IPs" << remaining;
    }
}

DatagramInfo IpDataExchanger::classifyDatagram(const QByteArray &datagram, const QHostAddress &sender)
{
    DatagramInfo info;
    info.sender = sender;
    const char *d = datagram.constData();
    // Datagrams with a BasicHeader are settled here; what follows handles the remaining kinds
    // through the free function of the same name, which needs its namespace because this method
    // hides it.
    if (isBasicHeaderDatagram(datagram)) {
        info.kind = DatagramKind::V2Message;
        info.sequence = qFromLittleEndian<quint16>(d + 8);
        info.uniqueId = qFromLittleEndian<quint32>(d + 4);
        info.isPollAnswer = datagram.at(0) == 0;
        info.version = V2;
        return info;
    }
    info.kind = Ost::classifyDatagram(datagram);
    // Returned without a unique id or sequence number, which makes readPendingDatagrams treat them
    // apart from routed datagrams.
    if (info.kind == DatagramKind::BlockTxResponse || info.kind == DatagramKind::BlockData) {
        info.version = V1;
        return info;
    }
    if (info.kind != DatagramKind::ResponseHeader)
        return info;
    info.isPollAnswer = qFromLittleEndian<quint16>(d) == 0;
    info.uniqueId = qFromLittleEndian<quint32>(d + 4);
    info.sequence = qFromLittleEndian<quint16>(d + 8);
    // Only a poll answer names its version, in byte 10; any other response header counts as V1. A
    // version above V2 is merely logged here and refused later by createProtocol.
    info.version = info.isPollAnswer ? int(quint8(datagram.at(10))) : int(V1);
    if (info.version > V2)
        qWarning().noquote() << "Unknown Protocol version" << info.version << "from" << sender.toString();
    return info;
}

void IpDataExchanger::readPendingDatagrams(QUdpSocket *socket)
{
    // Handling a datagram emits signals, and their listeners could destroy the socket. The guard
    // then ends the loop instead of reading from a dead object.
    const QPointer<QUdpSocket> guard(socket);
    while (guard && socket->hasPendingDatagrams()) {
        // The reported size can be negative when it is unknown, hence the lower bound of 0. An
        // empty datagram is still read, to take it off the queue.
        QByteArray datagram(int(qMax<qint64>(0, socket->pendingDatagramSize())), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 n = socket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (n < 0)
            continue;
        datagram.resize(int(n));
        // What the datagram makes the program log counts against its sender. A device the program keeps is
        // not limited only for what its engine takes: anyone may send with its address.
        const SenderLogScope scope(m_senderLog, sender.toString(), SenderLogScope::LimitAlways);
        // An engine for such a source would send the query, preset reads and pulses to every device there.
        if (!isDeviceSource(sender, m_broadcasts)) {
            qDebug().noquote() << "Dropping a datagram (" << datagram.size() << "bytes) from"
                               << sender.toString() << ": no device's address";
            continue;
        }
        // Devices answer from the port they are sent to; another port of their address is someone else.
        if (senderPort != m_devicePort) {
            qDebug().noquote() << "Dropping a datagram (" << datagram.size() << "bytes) from"
                               << sender.toString() << "port" << senderPort << ": not the device port";
            continue;
        }
        const DatagramInfo info = classifyDatagram(datagram, sender);
        if (info.uniqueId == AbstractDEProtocol::UnknownUniqueId) {
            // V1 block messages carry no unique id: they belong to the V1 engine of their sender, if any.
            const QSharedPointer<AbstractDEProtocol> engine = m_engines.value(sender);
            if (info.version == V1 && engine && engine->protocolVersion() == V1) {
                // Block messages have no sequence number to compare, so a busy engine is enough to
                // count them for its current command. The state is read before onDatagram, which
                // may end that command.
                const bool busy = engine->isBusy();
                const SenderLogScope device(m_senderLog, sender.toString(),
                                            busy ? SenderLogScope::TrustSender : SenderLogScope::LimitAlways,
                                            busy ? engine->currentCommand().sequenceNumber()
                                                 : SenderLogScope::NoCommand);
                engineVersionHeard(sender);
                engine->onDatagram(datagram);
                continue;
            }
            qWarning().noquote() << "Received unexpected message (" << datagram.size() << "bytes) from"
                                 << sender.toString() << ":" << head(datagram);
            continue;
        }
        routeDatagram(socket, info, datagram);
    }
}

void IpDataExchanger::noteBestSocket(QUdpSocket *socket, const QHostAddress &sender, quint16 sequence)
{
    // One answer can arrive on several sockets when a device is reachable through more than one
    // interface; the first arrival wins. If number 7 comes on socket A and then on B, A stays. If
    // number 8 comes on B first, B takes over.
    auto it = m_bestSockets.find(sender);
    if (it != m_bestSockets.end() && it->lastSequence == int(sequence))
        return;
    if (it == m_bestSockets.end())
        it = m_bestSockets.insert(sender, BestSocket());
    if (it->socket != socket)
        qDebug().noquote() << "Best socket for" << sender.toString() << "->"
                           << socket->localAddress().toString() << "#" << sequence;
    it->socket = socket;
    it->lastSequence = int(sequence);
}

void IpDataExchanger::routeDatagram(QUdpSocket *socket, const DatagramInfo &info, const QByteArray &datagram)
{
    // Held here, so that a listener that replaces the engine does not delete it under this call.
    const QSharedPointer<AbstractDEProtocol> engine =
        protocolFor(info) ? m_engines.value(info.sender) : nullptr;
    if (!engine) {
        // Refused by the sender's engine of another version: noted once already.
        if (!m_engines.contains(info.sender))
            qDebug().noquote() << "No protocol for msg (" << datagram.size() << "bytes) from"
                               << info.sender.toString() << ":" << head(datagram);
        return;
    }
    // While the device answers, a datagram that names another id is someone else's with its address.
    if (!engine->acceptsUniqueId(info.uniqueId)) {
        qDebug().noquote() << "Dropping a datagram of" << QStringLiteral("0x%1").arg(info.uniqueId, 0, 16)
                           << "from" << info.sender.toString() << ", the address of"
                           << engine->uniqueIdText();
        return;
    }
    // Only an answer to the command in flight carries the program's work: anything else in a kept device's
    // name may come from anyone who polled it, and is limited as any host's.
    const bool answersCommand = !info.isPollAnswer && engine->isBusy() &&
                                engine->currentCommand().sequenceNumber() == int(info.sequence);
    const SenderLogScope device(m_senderLog, info.sender.toString(),
                                answersCommand ? SenderLogScope::TrustSender : SenderLogScope::LimitAlways,
                                answersCommand ? int(info.sequence) : SenderLogScope::NoCommand);
    // The device speaks its engine's version. Only an address with an engine gets a best socket, so that
    // forgetting the engine forgets the address.
    engineVersionHeard(info.sender);
    noteBestSocket(socket, info.sender, info.sequence);
    // A poll answer only tells the engine that its device is present; it is not passed on as data,
    // even if a command is in flight.
    if (info.isPollAnswer) {
        engine->onUniqueIdSeen(info.uniqueId);
        return;
    }
    if (engine->protocolVersion() == V1) {
        engine->onDatagram(datagram);
        return;
    }
    if (info.kind != DatagramKind::V2Message) {
        qWarning().noquote() << "Received a packet without BasicHeader for pv# 1 protocol from"
                             << info.sender.toString() << ". Ignoring.";
        return;
    }
    const BasicHeader header(datagram);
    // A glitch is reported in addition to the normal handling: a header with ANS and RES that
    // fails the check is reported and still reaches the engine. The cast holds because
    // createProtocol makes only two kinds of engine and V1 has returned above.
    if (header.flag(BasicHeader::ANS) && !header.flag(BasicHeader::ERR) &&
        !static_cast<V2DataExchangerProtocol *>(engine.data())->checkActionNumber(header))
        reportActionGlitch(header, ConnectionInfo(info.sender));
    if (header.flag(BasicHeader::RES))
        engine->onDatagram(datagram);
    else
        reportNonResponse(header, ConnectionInfo(info.sender));
}

// Returns the engine that should take the datagram, or null to drop it. The first datagram of an
// address creates its engine, whether or not it answers a poll. Once there is one, a matching
// version gets it and another version gets null until a change is accepted.
AbstractDEProtocol *IpDataExchanger::protocolFor(const DatagramInfo &info)
{
    const QHostAddress &sender = info.sender;
    const int version = info.version;
    AbstractDEProtocol *engine = engineFor(sender);
    // An unknown version is refused there and leaves the table as it is.
    if (!engine || (version != V1 && version != V2))
        return createProtocol(sender, version);
    if (engine->protocolVersion() == version)
        return engine;
    // Replacing the engine fails all it holds, and anyone can send a datagram with the device's address: only
    // answers to the program's own polls that persist while the device says nothing in its version change
    // it, as after a firmware update. Each refusal is told once per sender; a sender that keeps mixing
    // versions would flood the log.
    if (info.isPollAnswer) {
        if (versionChangeHolds(info)) {
            qWarning().noquote() << "Protocol version of" << sender.toString() << "changes from pv#"
                                 << engine->protocolVersion() << "to pv#" << version;
            // Both notes are cleared so that a later change back is counted and logged from the
            // start.
            m_versionChanges.remove(sender);
            m_versionSwitchNoted.remove(sender);
            return createProtocol(sender, version);
        }
        if (!m_versionSwitchNoted.contains(sender)) {
            m_versionSwitchNoted.insert(sender);
            qWarning().noquote() << "Ignoring pv#" << version << "poll answers from" << sender.toString()
                                 << "until they answer" << VersionChangePolls << "polls in a row while pv#"
                                 << engine->protocolVersion() << "stays silent";
        }
        return nullptr;
    }
    if (!m_mixedVersionNoted.contains(sender)) {
        m_mixedVersionNoted.insert(sender);
        qWarning().noquote() << "Ignoring pv#" << version << "messages from" << sender.toString()
                             << ", its poll answers announce pv#" << engine->protocolVersion();
    }
    return nullptr;
}

// Returns the serial of the poll that this answer echoes, or 0 if none in the window fits.
quint64 IpDataExchanger::answeredPoll(const DatagramInfo &info) const
{
    // The latest first: a V1 device echoes the same bytes of every V2 poll.
    for (auto it = m_recentPolls.crbegin(); it != m_recentPolls.crend(); ++it) {
        const SentPoll &poll = *it;
        const quint16 echoed = info.kind == DatagramKind::V2Message ? poll.v2Sequence : poll.v1Sequence;
        if (echoed == info.sequence)
            return poll.serial;
    }
    return 0;
}

// True when the answer has the same version as the polls being sent, so that its echoed number
// points to one particular poll. For a V2 poll answered in V1, or the reverse, the number is
// always the same and proves less.
bool IpDataExchanger::echoesPolls(const DatagramInfo &info) const
{
    // A V1 answer echoes bytes of a V2 poll that are always zero, a V2 answer bytes of a V1 ping that are.
    return (info.kind == DatagramKind::V2Message) == (m_pollVersion == V2);
}

void IpDataExchanger::engineVersionHeard(const QHostAddress &sender)
{
    // Traffic in the engine's own version resets a running count only if its answers cannot be
    // tied to single polls. A count built on echoed poll numbers goes on.
    const auto it = m_versionChanges.find(sender);
    if (it != m_versionChanges.end() && !it->echoesPolls)
        m_versionChanges.erase(it);
}

bool IpDataExchanger::versionChangeHolds(const DatagramInfo &info)
{
    const quint64 poll = answeredPoll(info);
    const AbstractDEProtocol *engine = engineFor(info.sender);
    // Checked before the count is touched, so that a datagram answering no recent poll, or naming
    // an id the engine does not accept, neither adds to the count nor restarts it.
    if (poll == 0 || !engine || !engine->acceptsUniqueId(info.uniqueId))
        return false;
    VersionChange &change = m_versionChanges[info.sender];
    // Counts polls, not datagrams. Answers to polls 7 and 8 give a count of 2; another answer to 8
    // or a late one to 7 changes nothing; an answer to 10 leaves a gap after 8 and restarts at 1.
    if (change.version != info.version || change.polls == 0 || poll > change.lastPoll + 1) {
        change = {info.version, 1, poll, echoesPolls(info)};
    } else if (poll == change.lastPoll + 1) {
        ++change.polls;
        change.lastPoll = poll;
    }
    return change.polls >= VersionChangePolls;
}

// Creates the engine and puts it into the tables, releasing the one the address had before. An
// unsupported version returns null before any table is touched.
AbstractDEProtocol *IpDataExchanger::createProtocol(const QHostAddress &sender, int version)
{
    AbstractDEProtocol *engine = nullptr;
    if (version == V1) {
        qDebug().noquote() << "Creating v1 protocol for IP" << sender.toString();
        engine = new DataExchangerProtocol(this, this);
    } else if (version == V2) {
        qDebug().noquote() << "Creating v2 protocol for IP" << sender.toString();
        engine = new V2DataExchangerProtocol(this, this);
    } else {
        qWarning() << "Unsupported protocol version" << version;
        return nullptr;
    }
    m_timings.applyTo(engine);
    engine->setSenderLog(m_senderLog, sender.toString());
    connect(engine, &AbstractDEProtocol::newProtocolStarted, this,
            [this](AbstractDEProtocol *e, uint uniqueId, int v) {
                Q_EMIT newProtocolStarted(addressOf(e), uniqueId, v);
            });
    connect(engine, &AbstractDEProtocol::onlineStateChanged, this,
            [this](AbstractDEProtocol *e, uint uniqueId, int v, bool online) {
                Q_EMIT onlineStateChanged(addressOf(e), uniqueId, v, online);
            });
    connect(engine, &AbstractDEProtocol::cmdProgressed, this, &DeviceCommunicator::cmdProgressed);
    connect(engine, &AbstractDEProtocol::receivedResponse, this, &DeviceCommunicator::receivedResponse);
    // A discarded engine reports what it holds, falls silent and goes through the event loop.
    m_engineAddresses.insert(engine, sender);
    m_engines.insert(sender, QSharedPointer<AbstractDEProtocol>(engine, [this](AbstractDEProtocol *e) {
                         // The order matters: failAll needs the connections and the address entry
                         // to report the held commands, so these are removed only afterwards. The
                         // deletion is deferred because the engine may still be on the call stack,
                         // for instance when a listener to its signal caused the replacement.
                         e->failAll();
                         e->stopSupervision();
                         disconnect(e, nullptr, this, nullptr);
                         m_engineSockets.remove(e);
                         m_engineAddresses.remove(e);
                         e->deleteLater();
                     }));
    return engine;
}

// Gives a null address for an engine that is not in the table. The entry lasts until the engine's
// deleter has failed its commands, so signals raised then still name the device.
QHostAddress IpDataExchanger::addressOf(const AbstractDEProtocol *engine) const
{
    return m_engineAddresses.value(engine);
}

QUdpSocket *IpDataExchanger::bestSocketFor(const QHostAddress &address) const
{
    return m_bestSockets.value(address).socket.data();
}

QUdpSocket *IpDataExchanger::udpSocketForIpAddr(const QHostAddress &address) const
{
    // A lock takes precedence over the best socket, even if the device has since been heard
    // elsewhere. The result can be null or invalid, which is only logged here; isReady and
    // sendData check it again.
    const auto locked = m_lockedSockets.constFind(address);
    QUdpSocket *socket = locked != m_lockedSockets.cend() ? locked->data() : bestSocketFor(address);
    if (!socket || !socket->isValid())
        qWarning().noquote() << "udpSocketForIpAddr has to return invalid socket for" << address.toString();
    return socket;
}

QUdpSocket *IpDataExchanger::socketForCommand(const DeviceCommand &cmd) const
{
    const QHostAddress target = cmd.connection().address();
    const QHostAddress local = cmd.localAddress();
    // The unspecified address is what an exchanger without configured address reports: no pin at all.
    if (local.isNull() || isUnspecified(local))
        return udpSocketForIpAddr(target);
    for (const SocketEntry &s : m_sockets)
        if (!s.extra && s.entry.ip() == local)
            return s.socket;
    QUdpSocket *extra = extraSocket();
    if (extra && extra->localAddress() == local)
        return extra;
    return nullptr;
}

QHostAddress IpDataExchanger::localIpForIpAddr(QHostAddress addr)
{
    const QUdpSocket *socket = udpSocketForIpAddr(addr);
    return socket ? socket->localAddress() : QHostAddress();
}

void IpDataExchanger::queueCmd(DeviceCommand cmd)
{
    const QHostAddress address = cmd.connection().address();
    AbstractDEProtocol *engine = engineFor(address);
    if (!engine) {
        // Reported through the event loop, after queueCmd has returned, and dropped if the
        // exchanger is destroyed before that.
        qCritical().noquote() << "Command goes to unknown host." << address.toString() << "Ignoring.";
        // So that no request waits for ever.
        QTimer::singleShot(0, this, [this, cmd] { Q_EMIT cmdTimedOut(cmd); });
        return;
    }
    // A command without a header gets -1, which matches neither engine version, and so ends as a
    // timeout like any other mismatch.
    const int version = cmd.header() ? cmd.header()->protocolVersion() : -1;
    if (version == engine->protocolVersion()) {
        engine->queueCmd(cmd);
        return;
    }
    qWarning().noquote() << "pv mismatch for IP" << address.toString() << "... protocol has pv#"
                         << engine->protocolVersion() << ", cmd has pv#" << version << "... Faking timeout.";
    Q_EMIT cmdTimedOut(cmd);
}

void IpDataExchanger::cancelCmd(DeviceCommand cmd)
{
    // Queued by the end of a request, often one that a sender's datagrams ended: counted against that sender.
    const SenderLogScope scope(m_senderLog, cmd.connection().address().toString());
    // Nothing to do for an address without an engine: its commands were failed when the engine was
    // discarded, or never accepted.
    if (AbstractDEProtocol *engine = engineFor(cmd.connection().address()))
        engine->cancelCmd(cmd);
}

void IpDataExchanger::lockIp(QHostAddress address)
{
    // Fixes the best socket of this moment. Later changes in noteBestSocket still update the best
    // socket but do not move the lock, until unlockIp makes udpSocketForIpAddr follow them again.
    QUdpSocket *best = bestSocketFor(address);
    qDebug().noquote() << "Locking socket for" << address.toString() << "to"
                       << (best ? best->localAddress().toString() : QString());
    m_lockedSockets.insert(address, best);
}

void IpDataExchanger::unlockIp(QHostAddress address)
{
    qDebug().noquote() << "Unlocking socket for" << address.toString();
    m_lockedSockets.remove(address);
}

bool IpDataExchanger::sendData(AbstractDEProtocol *engine, const QByteArray &datagram)
{
    // The socket is the one prepareSend stored for this engine, not the current best one. A result
    // of false covers a missing or invalid socket as well as a failed write.
    QUdpSocket *socket = m_engineSockets.value(engine).data();
    if (!socket || !socket->isValid())
        return false;
    return socket->writeDatagram(datagram, addressOf(engine), m_devicePort) > 0;
}

// False until prepareSend has found a socket for the engine, and again once that socket has become
// invalid.
bool IpDataExchanger::isReady(AbstractDEProtocol *engine)
{
    const QUdpSocket *socket = m_engineSockets.value(engine).data();
    return socket && socket->isValid();
}

// This and the next two methods turn an engine's report into the matching signal, which the base
// class then delivers to the receivers routed for the command.
void IpDataExchanger::reportCmdSent(const DeviceCommand &cmd)
{
    Q_EMIT cmdSent(cmd);
}

void IpDataExchanger::reportCmdTimedOut(const DeviceCommand &cmd)
{
    Q_EMIT cmdTimedOut(cmd);
}

void IpDataExchanger::reportCmdRefused(const DeviceCommand &cmd)
{
    Q_EMIT cmdRefused(cmd);
}

void IpDataExchanger::prepareSend(AbstractDEProtocol *engine, const DeviceCommand &cmd)
{
    // Chosen per command and kept until the next call, so datagrams sent in between leave from one
    // socket even if the best socket changes. A null choice replaces the earlier one, so that a
    // pinned command cannot go out through its predecessor's socket.
    m_engineSockets.insert(engine, socketForCommand(cmd));
}

} // namespace Ost
