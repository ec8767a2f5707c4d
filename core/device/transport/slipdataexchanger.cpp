/*
 * Carries commands to devices on serial ports and hands the answering frames back to the engine
 * that waits for them. The first command for a location opens its port and creates its engine;
 * that engine sends through sendData, and incoming frames pass the checks in onPacketReceived
 * before they reach it. Ports and engines are kept in two maps under the same location key, and an
 * engine is added only once its port is open. Time-outs and refusals that an engine reports, and
 * the closing of a port, wait for a later event-loop turn, so that the engine's own call can
 * finish first.
 */
#include "core/device/transport/slipdataexchanger.h"

#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v1header.h"
#include "core/device/protocol/v2dataexchangerprotocol.h"
#include "core/device/transport/connectioninfo.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace Ost {

namespace {

QString nameOf(const QString &location)
{
    return ConnectionInfo::fromPortLocation(location).portName();
}

} // namespace

SlipDataExchanger::SlipDataExchanger(QObject *parent) : DeviceCommunicator(parent) {}

SlipDataExchanger::~SlipDataExchanger()
{
    // The engines' deleter calls failAll and uses this exchanger, so it runs here, while every
    // member still exists, and before the ports go.
    m_engines.clear();
    m_ports.clear();
}

AbstractDEProtocol *SlipDataExchanger::engineFor(const QString &portLocation) const
{
    return m_engines.value(portLocation).data();
}

bool SlipDataExchanger::isPortBusy(const QString &portLocation) const
{
    const AbstractDEProtocol *engine = engineFor(portLocation);
    return engine && engine->isBusy();
}

bool SlipDataExchanger::isPortOpen(const QString &portLocation) const
{
    const SlipUdpPort *port = m_ports.value(portLocation).data();
    return port && port->isOpen();
}

void SlipDataExchanger::queueCmd(DeviceCommand cmd)
{
    const QString location = cmd.connection().portLocation();
    if (!m_engines.contains(location)) {
        if (!openPort(location)) {
            qDebug().noquote() << "Unable to connect to" << nameOf(location);
            // Emitted at once, unlike a time-out that an engine reports, and without
            // portBusyChanged, since no engine exists that could have been busy. The next command
            // for the location tries to open the port again.
            Q_EMIT cmdTimedOut(cmd);
            return;
        }
        qDebug().noquote() << "Creating protocol for port" << nameOf(location);
        auto *engine = new V2DataExchangerProtocol(this, this);
        m_timings.applyTo(engine);
        engine->stopSupervision();
        engine->setSenderLog(m_senderLog, location);
        connect(engine, &AbstractDEProtocol::cmdProgressed, this, &DeviceCommunicator::cmdProgressed);
        connect(engine, &AbstractDEProtocol::receivedResponse, this, &DeviceCommunicator::receivedResponse);
        connect(engine, &AbstractDEProtocol::onlineStateChanged, this,
                [this](AbstractDEProtocol *e, uint uniqueId, int, bool online) {
                    onEngineOnlineStateChanged(e, uniqueId, online);
                });
        // The deleter runs failAll before the disconnect, so that signals the engine emits while
        // failing still arrive. deleteLater keeps the object alive when the last reference is
        // dropped inside one of its own calls.
        m_engines.insert(location, QSharedPointer<AbstractDEProtocol>(engine, [this](AbstractDEProtocol *e) {
                             e->failAll();
                             disconnect(e, nullptr, this, nullptr);
                             e->deleteLater();
                         }));
    }
    AbstractDEProtocol *engine = engineFor(location);
    // Read before queueing: only a command that finds the engine idle emits portBusyChanged, a
    // second one behind it does not.
    const bool wasBusy = engine->isBusy();
    engine->queueCmd(cmd);
    if (!wasBusy)
        Q_EMIT portBusyChanged(location);
}

void SlipDataExchanger::cancelCmd(DeviceCommand cmd)
{
    if (AbstractDEProtocol *engine = engineFor(cmd.connection().portLocation()))
        engine->cancelCmd(cmd);
}

bool SlipDataExchanger::openPort(const QString &location)
{
    // Closed at once, so that the next command can open the port again on the same turn; deleted later.
    QSharedPointer<SlipUdpPort> port(new SlipUdpPort(location, LocalPort), [](SlipUdpPort *p) {
        p->close();
        p->deleteLater();
    });
    m_ports.insert(location, port);
    if (!port->isOpen()) {
        m_ports.remove(location);
        return false;
    }
    trustOpenPorts();
    SlipUdpPort *raw = port.data();
    raw->setSenderLog(m_senderLog, location);
    // The lambda takes the raw pointer. A shared one, stored in the port's own connection, would
    // keep the port alive after its removal from m_ports.
    connect(raw, &SlipUdpPort::packetReceived, this,
            [this, raw](const QByteArray &payload, quint16) { onPacketReceived(raw, payload); });
    return true;
}

void SlipDataExchanger::closePort(const QString &location)
{
    qDebug().noquote() << "Lost connection to" << nameOf(location);
    // The port goes before its engine, so that during failAll isReady and sendData find no port
    // and nothing more is written.
    m_ports.remove(location);
    m_engines.remove(location);
    trustOpenPorts();
}

// Replaces the whole trusted set with the keys of m_ports, so it has to run after a port is added
// or closed.
void SlipDataExchanger::trustOpenPorts()
{
    QSet<QString> open;
    for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it)
        open.insert(it.key());
    m_senderLog->setTrusted(open);
}

void SlipDataExchanger::onEngineOnlineStateChanged(AbstractDEProtocol *engine, uint uniqueId, bool isOnline)
{
    if (isOnline)
        return;
    qCritical().noquote() << "Unexpected onlineStateChanged:" << QStringLiteral("0x%1").arg(uniqueId, 0, 16);
    // Closed once the engine has finished reporting, so that no command is reported twice.
    const QPointer<AbstractDEProtocol> guard(engine);
    // Two offline reports in a row start two timers. The first closes the port, and the second may
    // still find the engine awaiting deletion; it is no longer in m_engines then, so a port opened
    // anew for the same location stays open.
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard)
            return;
        const QString location = locationOf(guard);
        if (m_engines.contains(location) && m_engines.value(location) == guard.data())
            closePort(location);
    });
}

void SlipDataExchanger::onPacketReceived(SlipUdpPort *port, const QByteArray &payload)
{
    QString location;
    bool known = false;
    for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it) {
        if (it.value().data() == port) {
            location = it.key();
            known = true;
            break;
        }
    }
    if (!known) {
        qCritical().noquote() << "Received packet (size=" << payload.size()
                              << ") from port which shouldn't even exist.";
        return;
    }
    // Held here, so that closing the port under this call does not delete the engine.
    const QSharedPointer<AbstractDEProtocol> engine = m_engines.value(location);
    if (!engine) {
        qCritical() << "Received packet from port for which there is no protocol.";
        return;
    }
    if (!isBasicHeaderDatagram(payload)) {
        qDebug().noquote() << "Received packet (size=" << payload.size() << ") has no BasicHeader. Ignoring.";
        return;
    }
    const BasicHeader header(payload);
    // While the device answers, another id is a corrupted frame or noise, not a new device on the line.
    if (!engine->acceptsUniqueId(header.uniqueId())) {
        qDebug().noquote() << "Dropping a frame of" << QStringLiteral("0x%1").arg(header.uniqueId(), 0, 16)
                           << "on" << nameOf(location) << ", the port of" << engine->uniqueIdText();
        return;
    }
    // Only an answer to the command in flight carries the program's work.
    const bool answersCommand = header.messageType() != 0 && engine->isBusy() &&
                                engine->currentCommand().sequenceNumber() == int(header.sequenceNumber());
    // The scope lasts to the end of the method, so it also covers what the engine logs or captures
    // while it handles the frame. With command 7 in flight, a frame with sequence 7 and a message
    // type other than 0 is trusted; one with sequence 6 is limited.
    const SenderLogScope scope(m_senderLog, location,
                               answersCommand ? SenderLogScope::TrustSender : SenderLogScope::LimitAlways,
                               answersCommand ? int(header.sequenceNumber()) : SenderLogScope::NoCommand);
    // A mismatch is only reported, and the frame still goes on below. The cast holds because
    // queueCmd creates no other kind of engine.
    if (header.flag(BasicHeader::ANS) && !header.flag(BasicHeader::ERR) &&
        !static_cast<V2DataExchangerProtocol *>(engine.data())->checkActionNumber(header))
        reportActionGlitch(header, ConnectionInfo::fromPortLocation(location));
    // A frame without RES ends here. A response of message type 0 tells the engine only that the
    // unique id was seen; the others go to it whole.
    if (!header.flag(BasicHeader::RES)) {
        reportNonResponse(header, ConnectionInfo::fromPortLocation(location));
    } else if (header.messageType() != 0) {
        engine->onDatagram(payload);
        // Also emitted when the engine was idle before the frame, so a receiver should ask
        // isPortBusy rather than count the signals.
        if (!engine->isBusy())
            Q_EMIT portBusyChanged(location);
    } else {
        engine->onUniqueIdSeen(header.uniqueId());
    }
}

QString SlipDataExchanger::locationOf(const AbstractDEProtocol *engine) const
{
    for (auto it = m_engines.cbegin(); it != m_engines.cend(); ++it)
        if (it.value().data() == engine)
            return it.key();
    return {};
}

SlipUdpPort *SlipDataExchanger::udpPortFor(const AbstractDEProtocol *engine) const
{
    return m_ports.value(locationOf(engine)).data();
}

// True means that the datagram was handed to an open port, not that the device received it.
bool SlipDataExchanger::sendData(AbstractDEProtocol *engine, const QByteArray &datagram)
{
    SlipUdpPort *port = udpPortFor(engine);
    if (!port || !port->isOpen())
        return false;
    port->sendPacket(datagram, DevicePort);
    return true;
}

bool SlipDataExchanger::isReady(AbstractDEProtocol *engine)
{
    const SlipUdpPort *port = udpPortFor(engine);
    return port && port->isOpen();
}

void SlipDataExchanger::reportCmdSent(const DeviceCommand &cmd)
{
    Q_EMIT cmdSent(cmd);
}

void SlipDataExchanger::reportCmdTimedOut(const DeviceCommand &cmd)
{
    // The report keeps the scope of the frame or timer that ended the command.
    QTimer::singleShot(0, this, [this, cmd, scope = SenderLogScope::capture()] {
        // The scope of onPacketReceived has ended by now; without reopening it, receivers of the
        // signal would log outside the limits that applied to the frame.
        const SenderLogScope reopened(scope);
        Q_EMIT cmdTimedOut(cmd);
        // A receiver of cmdTimedOut may already have queued another command, so the port can be
        // busy again here.
        Q_EMIT portBusyChanged(cmd.connection().portLocation());
    });
}

void SlipDataExchanger::reportCmdRefused(const DeviceCommand &cmd)
{
    // With this object as the timer's context, a report still pending when the exchanger is
    // destroyed is not emitted.
    QTimer::singleShot(0, this, [this, cmd, scope = SenderLogScope::capture()] {
        const SenderLogScope reopened(scope);
        Q_EMIT cmdRefused(cmd);
        Q_EMIT portBusyChanged(cmd.connection().portLocation());
    });
}

// An engine has one fixed port, so there is no route to choose before a send.
void SlipDataExchanger::prepareSend(AbstractDEProtocol *, const DeviceCommand &) {}

} // namespace Ost
