#pragma once

#include "core/device/protocol/abstractheader.h"
#include "core/device/protocol/devicecommand.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace Ost {

class AbstractDataExchanger;
class SenderLogLimit;

// The protocol engine of one device connection (one address or one serial port): one command in flight at a
// time, resent on time-out, matched to answers by sequence number, and the device's online state watched
// through a connection timer. Lives in the thread of its transport; no locks.
class AbstractDEProtocol : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultConnectionTimeoutMs = 5000;
    static constexpr int DefaultMaxResends = 3;
    static constexpr quint32 UnknownUniqueId = 0xFFFFFFFF;

    // The exchanger is not owned; the connection timer starts at once, so a new engine counts as online.
    AbstractDEProtocol(AbstractDataExchanger *exchanger, QObject *parent = nullptr);
    // Queued commands are dropped unreported.
    ~AbstractDEProtocol() override;

    // 0 for V1, 1 for V2.
    virtual int protocolVersion() const = 0;
    virtual void startBlockTransfer(const DeviceCommand &cmd) = 0;
    virtual void resetBlockTransfer() = 0;
    // Null when the datagram holds no header of interest.
    virtual AbstractHeaderPtr parseDatagram(const QByteArray &datagram) = 0;
    virtual QByteArray blockTransferData(quint16 sequenceNumber) = 0;
    // Whether the exchange of the current command could be cancelled.
    virtual bool tryAbort();
    // Whether a block message, rather than the command, was resent.
    virtual bool resendBlock() = 0;
    virtual bool isFinalResponse(const AbstractHeaderPtr &header) = 0;
    // Milliseconds to wait for the device now.
    virtual int currentTimeout() const = 0;
    // The device's last action number, -1 when none is kept.
    virtual int actionNumber() const = 0;

    void queueCmd(const DeviceCommand &cmd);
    void cancelCmd(const DeviceCommand &cmd);
    // A datagram the transport hands over as a response.
    void onDatagram(const QByteArray &datagram);
    // The transport heard the device (a discovery answer).
    void onUniqueIdSeen(quint32 uniqueId);
    // Serial devices never go offline by silence.
    void stopSupervision();
    // Reports the command in flight and every queued one as timed out, without an online-state signal.
    void failAll();

    bool isBusy() const { return m_cmdTimer.isActive(); }
    // Whether the device counts as there: its connection timer runs (always, without supervision).
    bool isOnline() const { return !m_supervised || m_connectionWatched; }
    bool isSupervised() const { return m_supervised; }
    // Whether a message naming the unique id may come from this engine's device: its own id, any while none
    // is known, and another one only once the device has been silent for the connection time-out (a new
    // device took the address or the line), with supervision or without.
    bool acceptsUniqueId(quint32 uniqueId) const;
    quint32 uniqueId() const { return m_uniqueId; }
    QString uniqueIdText() const;
    DeviceCommand currentCommand() const { return m_current; }
    int queuedCount() const { return m_queue.size(); }

    // Timings are injectable so that tests need not wait the device's real times.
    void setConnectionTimeout(int ms);
    int connectionTimeout() const { return m_connectionTimeoutMs; }
    void setMaxResends(int count) { m_maxResends = count; }
    // What the engine's timers make the program log counts against the sender under the limit (see
    // SenderLogScope), as what its datagrams make does: an engine that another host's datagram made must not
    // log without bound once that host falls silent. A sender the limit trusts (a device the program keeps)
    // is not limited there: its timers tell the program's own news. None by default.
    void setSenderLog(SenderLogLimit *limit, const QString &sender);

Q_SIGNALS:
    void newProtocolStarted(Ost::AbstractDEProtocol *proto, uint uniqueId, int version);
    void onlineStateChanged(Ost::AbstractDEProtocol *proto, uint uniqueId, int version, bool isOnline);
    // Progress of the current command, 0 to 1.
    void cmdProgressed(Ost::DeviceCommand cmd, double progress);
    void receivedResponse(Ost::DeviceCommand cmd, Ost::AbstractHeaderPtr header, QByteArray data);

protected:
    AbstractDataExchanger *dataExchanger() const { return m_exchanger; }
    // Resend count back to 0, command timer restarted with currentTimeout; progress is clamped to [0, 1].
    void restartCmdTimer(double progress);
    // Ends the current command at once as refused, without resends (from startBlockTransfer: before anything
    // is sent): what it carries or what its answer brings cannot be taken.
    void failCurrentCommand();

private Q_SLOTS:
    void onCmdTimeout();

private:
    void startNext();
    void sendCurrent();
    void resend();
    void finishCurrent();
    void reportResponse(const AbstractHeaderPtr &header);
    bool checkUniqueId(quint32 received);
    friend class ConnectionWatch;
    void refreshConnection();
    // The device counts as there until the deadline, which its datagrams move on; the thread's connection
    // watch wakes the engine then.
    void watchConnection(int ms);
    void stopWatchingConnection();
    // Debug builds end when the engine is watched from a thread other than its own.
    void assertWatchThread() const;
    void connectionDue();
    void onConnectionTimeout();
    void failQueued();
    // The limit the timers' lines count against: none for a sender the limit trusts.
    SenderLogLimit *timerLogLimit() const;

    AbstractDataExchanger *m_exchanger;
    QList<DeviceCommand> m_queue;
    DeviceCommand m_current;
    QTimer m_cmdTimer;
    bool m_connectionWatched = false;
    QDeadlineTimer m_connectionDeadline;
    // Until when the device counts as answering since its last message; expired while none came.
    QDeadlineTimer m_heard;
    // When the watch wakes the engine.
    qint64 m_connectionWakeMs = 0;
    quint32 m_uniqueId = UnknownUniqueId;
    bool m_supervised = true;
    int m_tries = 0;
    int m_connectionTimeoutMs = DefaultConnectionTimeoutMs;
    int m_maxResends = DefaultMaxResends;
    bool m_starting = false;
    bool m_failedWhileStarting = false;
    QPointer<SenderLogLimit> m_senderLog;
    QString m_logSender;
};

} // namespace Ost
