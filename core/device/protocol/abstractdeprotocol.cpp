/*
 * Runs the commands of one device connection one after the other and tracks whether the device
 * still answers. A queued command starts once the command timer is idle, and an answer, a refusal
 * or used-up resends end it through finishCurrent, which starts the next. Incoming datagrams are
 * checked against the device's unique id, matched to the current command by sequence number, and
 * then prolong the connection deadline. When that deadline passes, the current and all queued
 * commands are reported as timed out and the device goes offline. The running command timer is
 * itself the busy flag, so starting or stopping it also decides whether another command may start.
 */
#include "core/device/protocol/abstractdeprotocol.h"

#include "core/device/protocol/connectionwatch.h"
#include "core/device/transport/abstractdataexchanger.h"
#include "core/log/senderloglimit.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace Ost {

namespace {

QString hex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

} // namespace

AbstractDEProtocol::AbstractDEProtocol(AbstractDataExchanger *exchanger, QObject *parent)
    : QObject(parent), m_exchanger(exchanger)
{
    m_cmdTimer.setSingleShot(true);
    connect(&m_cmdTimer, &QTimer::timeout, this, &AbstractDEProtocol::onCmdTimeout);
    watchConnection(m_connectionTimeoutMs);
}

// The connection watch must forget the engine here, or it would later wake a destroyed object.
AbstractDEProtocol::~AbstractDEProtocol()
{
    stopWatchingConnection();
}

// With this default, cancelling a command in flight only cuts off its resends.
bool AbstractDEProtocol::tryAbort()
{
    return false;
}

QString AbstractDEProtocol::uniqueIdText() const
{
    return hex(m_uniqueId);
}

void AbstractDEProtocol::setConnectionTimeout(int ms)
{
    m_connectionTimeoutMs = ms;
    // A device already offline stays so; the new time applies from its next message.
    if (m_connectionWatched)
        watchConnection(ms);
}

void AbstractDEProtocol::setSenderLog(SenderLogLimit *limit, const QString &sender)
{
    m_senderLog = limit;
    m_logSender = sender;
}

SenderLogLimit *AbstractDEProtocol::timerLogLimit() const
{
    // What the timers of a device the program keeps tell (a time-out, silence) is the program's own news,
    // one line per timer at most; another host's engine is limited as its datagrams are.
    SenderLogLimit *limit = m_senderLog.data();
    return limit && limit->limits(m_logSender) ? limit : nullptr;
}

void AbstractDEProtocol::queueCmd(const DeviceCommand &cmd)
{
    m_queue.append(cmd);
    if (!isBusy())
        startNext();
}

void AbstractDEProtocol::startNext()
{
    if (m_queue.isEmpty() || isBusy())
        return;
    m_current = m_queue.takeFirst();
    m_exchanger->prepareSend(this, m_current);
    const AbstractHeaderPtr header = m_current.header();
    // Requests keep the number they have; other commands, also one without a header, get the
    // engine's number if it keeps one.
    if (actionNumber() >= 0 && (!header || !header->isRequest()))
        m_current.stampActionNumber(quint8(actionNumber()));

    if (!m_exchanger->isReady(this)) {
        qWarning().noquote() << "Forcing timeout, not ready for"
                             << m_current.connection().address().toString();
        // With the tries used up, the next time-out reports the command instead of resending it.
        // Going through the 1 ms timer keeps the engine busy and lets the caller return before the
        // report.
        m_tries = m_maxResends;
        m_cmdTimer.start(1);
        return;
    }
    if (header && header->isBlockStart()) {
        // While this flag is set, failCurrentCommand only records the failure. Finishing the
        // command inside startBlockTransfer would start the next one, which the code below would
        // then send a second time.
        m_starting = true;
        startBlockTransfer(m_current);
        m_starting = false;
        if (m_failedWhileStarting) {
            m_failedWhileStarting = false;
            m_exchanger->reportCmdRefused(m_current);
            finishCurrent();
            return;
        }
    }
    sendCurrent();
    const int t = currentTimeout();
    m_cmdTimer.start(t);
    // A command may wait longer than the device may be silent: with 8000 ms for the command and
    // 5000 ms for the connection, the device would go offline before its answer was due. The next
    // message from it brings the normal time back.
    if (m_supervised && t > m_connectionTimeoutMs) {
        qDebug() << "Extending connection timeout to" << t / 1000 << "seconds";
        watchConnection(t);
    }
}

void AbstractDEProtocol::sendCurrent()
{
    const AbstractHeaderPtr header = m_current.header();
    m_exchanger->sendData(this, header ? header->toByteArray() : QByteArray());
    m_exchanger->reportCmdSent(m_current);
}

void AbstractDEProtocol::failCurrentCommand()
{
    if (m_starting) {
        m_failedWhileStarting = true;
        return;
    }
    m_exchanger->reportCmdRefused(m_current);
    finishCurrent();
}

void AbstractDEProtocol::restartCmdTimer(double progress)
{
    // Needed before the clamp, which would let a NaN through.
    if (!std::isfinite(progress))
        progress = 0.0;
    progress = std::clamp(progress, 0.0, 1.0);
    // Progress shows that the device is working, so the full number of resends is available again.
    m_tries = 0;
    m_cmdTimer.start(currentTimeout());
    Q_EMIT cmdProgressed(m_current, progress);
}

void AbstractDEProtocol::onCmdTimeout()
{
    const SenderLogScope scope(timerLogLimit(), m_logSender);
    qDebug().noquote() << m_current.toString() << "timed out after" << m_cmdTimer.interval() << "ms.";
    // With 3 resends allowed, time-outs 1 to 3 send again and the fourth reports the failure, so a
    // silent device gets the command four times.
    ++m_tries;
    if (m_tries <= m_maxResends) {
        resend();
        return;
    }
    m_exchanger->reportCmdTimedOut(m_current);
    finishCurrent();
}

void AbstractDEProtocol::resend()
{
    if (!m_exchanger->isReady(this)) {
        m_tries = m_maxResends;
        m_cmdTimer.start(1);
        return;
    }
    const AbstractHeaderPtr header = m_current.header();
    // The engine's block transfer may resend its last block message instead; the whole command
    // goes out again only when it does not.
    const bool block = header && header->isBlockStart() && resendBlock();
    qDebug().noquote() << "Resend" << m_current.toString() << "(try #" << m_tries << (block ? "blk" : "cmd")
                       << ")";
    if (!block)
        sendCurrent();
    m_cmdTimer.start(currentTimeout());
}

// The timer has to stop before startNext, which returns at once while the engine is busy. The try
// count goes back to 0 so that the next command has all its resends.
void AbstractDEProtocol::finishCurrent()
{
    m_tries = 0;
    m_cmdTimer.stop();
    resetBlockTransfer();
    startNext();
}

void AbstractDEProtocol::onDatagram(const QByteArray &datagram)
{
    const AbstractHeaderPtr header = parseDatagram(datagram);
    // The id is checked first, so a message naming a rejected id cannot end the current command.
    if (header && checkUniqueId(header->uniqueId()) && isFinalResponse(header))
        reportResponse(header);
    // V1 block messages carry no id; a message that names another device proves nothing of this one.
    if (m_uniqueId != UnknownUniqueId && (!header || header->uniqueId() == m_uniqueId))
        refreshConnection();
}

void AbstractDEProtocol::onUniqueIdSeen(quint32 uniqueId)
{
    checkUniqueId(uniqueId);
    if (m_uniqueId != UnknownUniqueId && uniqueId == m_uniqueId)
        refreshConnection();
}

bool AbstractDEProtocol::acceptsUniqueId(quint32 uniqueId) const
{
    if (m_uniqueId == UnknownUniqueId || uniqueId == m_uniqueId)
        return true;
    // Without supervision no timer tells silence: the device's own messages do.
    return m_supervised ? !m_connectionWatched : m_heard.hasExpired();
}

// Ends the current command when the sequence numbers match; an answer to anything else is at most
// logged.
void AbstractDEProtocol::reportResponse(const AbstractHeaderPtr &header)
{
    if (m_current.sequenceNumber() != int(header->sequenceNumber())) {
        if (header->messageType() != 0)
            qDebug().noquote() << "Reporting unasked response:" << header->toString();
        return;
    }
    qDebug().noquote() << "Reporting response:" << header->toString();
    // Fetched before finishCurrent, which resets the block transfer.
    const QByteArray data = blockTransferData(header->sequenceNumber());
    // The command timer still runs here, so a command that a directly connected listener queues
    // waits for finishCurrent.
    Q_EMIT receivedResponse(m_current, header, data);
    finishCurrent();
}

bool AbstractDEProtocol::checkUniqueId(quint32 received)
{
    if (m_uniqueId != UnknownUniqueId && received != m_uniqueId) {
        // Anyone can send a datagram with the device's address: while the device still answers, the other
        // id is not the device's, and nothing it holds is dropped.
        if (!acceptsUniqueId(received))
            return false;
        qWarning().noquote() << "uniqueId changed from" << hex(m_uniqueId) << "to" << hex(received)
                             << ". It seems we're not talking to the device we addressed.";
        // The old device's commands are failed and it is reported offline under its old id, hence
        // the new id is stored only afterwards. The false return keeps this message from answering
        // anything, but onDatagram and onUniqueIdSeen then find the new id matching and refresh
        // the connection.
        stopWatchingConnection();
        onConnectionTimeout();
        m_uniqueId = received;
        return false;
    }
    if (m_uniqueId == UnknownUniqueId && received != UnknownUniqueId) {
        // Stored before the signal, so that listeners asking the engine already get the new id.
        m_uniqueId = received;
        Q_EMIT newProtocolStarted(this, received, protocolVersion());
    }
    m_uniqueId = received;
    return true;
}

void AbstractDEProtocol::refreshConnection()
{
    m_heard.setRemainingTime(m_connectionTimeoutMs);
    if (!m_supervised)
        return;
    if (!m_connectionWatched) {
        Q_EMIT onlineStateChanged(this, m_uniqueId, protocolVersion(), true);
        watchConnection(m_connectionTimeoutMs);
        return;
    }
    // Only the deadline moves here; the watch is not set again for each datagram, since
    // connectionDue checks the deadline when it is woken.
    m_connectionDeadline.setRemainingTime(m_connectionTimeoutMs);
    // After a longer wait the wake-up would come too late for the new deadline.
    if (m_connectionWakeMs > m_connectionDeadline.deadline())
        watchConnection(m_connectionTimeoutMs);
}

void AbstractDEProtocol::watchConnection(int ms)
{
    assertWatchThread();
    m_connectionDeadline.setRemainingTime(ms);
    m_connectionWakeMs = m_connectionDeadline.deadline();
    m_connectionWatched = true;
    ConnectionWatch::ofCurrentThread().wake(this, m_connectionWakeMs);
}

void AbstractDEProtocol::stopWatchingConnection()
{
    if (!m_connectionWatched)
        return;
    assertWatchThread();
    m_connectionWatched = false;
    // There may be no watch at all, in which case there is nothing to forget.
    if (ConnectionWatch *watch = ConnectionWatch::existing())
        watch->forget(this);
}

void AbstractDEProtocol::assertWatchThread() const
{
    // The watch is the calling thread's: another thread's would never wake the engine, or would keep it
    // after it is gone.
    Q_ASSERT_X(QThread::currentThread() == thread(), "AbstractDEProtocol",
               "connection watched from another thread");
}

void AbstractDEProtocol::connectionDue()
{
    const SenderLogScope scope(timerLogLimit(), m_logSender);
    // Messages came since the wake-up was set: woken at 5000 ms after one at 3000 ms moved the
    // deadline to 8000 ms, the engine sleeps for the remaining 3000 ms.
    if (m_connectionDeadline.remainingTime() > 0) {
        m_connectionWakeMs = m_connectionDeadline.deadline();
        ConnectionWatch::ofCurrentThread().wake(this, m_connectionWakeMs);
        return;
    }
    m_connectionWatched = false;
    onConnectionTimeout();
}

void AbstractDEProtocol::failQueued()
{
    // Each command leaves the queue before its report, so listeners no longer find it there.
    while (!m_queue.isEmpty())
        m_exchanger->reportCmdTimedOut(m_queue.takeFirst());
}

void AbstractDEProtocol::onConnectionTimeout()
{
    qDebug().noquote() << "Connection to" << uniqueIdText() << "timed out";
    // If a command is in flight its timer keeps running through these reports, so a command queued
    // from them is failed with the rest instead of being sent.
    if (m_cmdTimer.isActive())
        m_exchanger->reportCmdTimedOut(m_current);
    failQueued();
    // Settled before the report, so that a command its listeners queue runs on a clean engine.
    m_tries = 0;
    m_cmdTimer.stop();
    resetBlockTransfer();
    Q_EMIT onlineStateChanged(this, m_uniqueId, protocolVersion(), false);
}

void AbstractDEProtocol::stopSupervision()
{
    // From here on isOnline() is true whatever the timer says, and refreshConnection only notes
    // when the device was last heard.
    m_supervised = false;
    stopWatchingConnection();
}

void AbstractDEProtocol::failAll()
{
    // Read before the stop, after which nothing tells whether a command was in flight.
    const bool wasRunning = m_cmdTimer.isActive();
    m_cmdTimer.stop();
    if (wasRunning)
        m_exchanger->reportCmdTimedOut(m_current);
    failQueued();
    m_tries = 0;
    resetBlockTransfer();
}

void AbstractDEProtocol::cancelCmd(const DeviceCommand &cmd)
{
    // A command still waiting is removed without any report to the exchanger.
    const int index = m_queue.indexOf(cmd);
    if (index >= 0) {
        qDebug().noquote() << "Cancelled cmd seqNumber:" << hex(quint32(m_queue.at(index).sequenceNumber()));
        m_queue.removeAt(index);
        return;
    }
    // Only a command still in flight: a finished one must not leave its try count to the next.
    if (!isBusy() || cmd != m_current)
        return;
    if (tryAbort()) {
        qDebug().noquote() << "Successfully aborted" << m_current.toString();
        finishCurrent();
    } else {
        qDebug().noquote() << m_current.toString() << "could not be aborted.";
        // The command stays current and its answer still counts, but the next time-out ends it,
        // unless progress resets the count first.
        m_tries = m_maxResends;
    }
}

} // namespace Ost
