#pragma once

#include "core/device/protocol/abstractheader.h"
#include "core/device/protocol/devicecommand.h"
#include "core/device/requests/abstractrequest.h"
#include "core/device/transport/devicecommunicator.h"

#include <QList>
#include <QPointer>

namespace Ost {

// A request that queues device commands on a communicator and evaluates the answers, time-outs and progress
// of the commands it holds. The communicator is reached only through queued calls; it routes the reports of
// the request's commands to it alone, queued.
class BasicRequest : public AbstractRequest
{
    Q_OBJECT
public:
    enum State
    {
        Init = 0,
        Queued = 1,
        Sent = 2,
        Finished = 3
    };
    Q_ENUM(State)

    static constexpr int DefaultTimeoutMs = 500;

    explicit BasicRequest(DeviceCommunicator *communicator);
    ~BasicRequest() override;

    bool isStarted() const override { return m_state != Init; }
    bool isFinished() const override { return m_state == Finished; }
    double progress() const override { return m_state == Finished ? 1.0 : m_progress; }
    DeviceErrorCode deviceErrorCode() const override { return m_errorCode; }
    // Cancels every pending command in the communicator and fails with Aborted; nothing without pending
    // commands.
    void abort() override;

    // For commands queued afterwards.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // A request that the program repeats every few seconds for as long as a device is connected (its
    // connection pulse) queues its commands without a log line each, which would drown every other line; its
    // failures are logged as any request's.
    void setRoutine(bool routine) { m_routine = routine; }
    int timeout() const { return m_timeoutMs; }
    // The most bytes a block transfer of an answer may announce, for commands queued afterwards; 0: as many
    // as a transfer carries. A larger answer is refused at its start and fails the request at once with
    // ProcessingError: whoever answers, it costs no more than the answer needs.
    void setMaxAnswerSize(qint64 bytes) { m_maxAnswerSize = bytes; }
    qint64 maxAnswerSize() const { return m_maxAnswerSize; }
    State state() const { return m_state; }
    DeviceCommunicator *communicator() const { return m_communicator; }

    bool ownsCommand(const DeviceCommand &cmd) const;
    // Instead of sending: the failure on the next turn of the event loop.
    void failUnsent(FailureReason reason = ProcessingError);
    // The object the request acts for (its device) was destroyed after it was given.
    bool isTargetGone() const { return m_watchesTarget && !m_target; }

public Q_SLOTS:
    virtual void send() = 0;

protected:
    // The progress of one command as the request's.
    virtual double mapProgress(double commandProgress);
    virtual void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) = 0;

    // The request acts for the target (its device; null: for none): once the target is destroyed its pending
    // commands are withdrawn, no answer reaches it, nothing more is queued, and a started request fails with
    // Aborted on the next turn of the event loop. An unstarted one fails so when it is sent.
    void watchTarget(QObject *target);
    // True when the target is gone; the request then fails with Aborted on the next turn.
    bool failIfTargetGone();
    // A headerless command is refused: a warning and a deferred ProcessingError.
    void queueCommand(DeviceCommand cmd);
    void fail(FailureReason reason);
    void finish();
    // Clears the supported bits; anything left fails the request with ProcessingError.
    bool checkFlags(quint8 flags, const QList<int> &supportedBits);

private:
    void onReport(const DeviceCommunicator::CommandReport &report);
    void onResponse(const DeviceCommand &cmd, const AbstractHeaderPtr &header, const QByteArray &blockData);
    void onTimedOut(const DeviceCommand &cmd);
    void onRefused(const DeviceCommand &cmd);
    void onProgressed(const DeviceCommand &cmd, double progress);
    void onSent(const DeviceCommand &cmd);
    // The pending list and the communicator's routes of the request's commands change together.
    void addPending(const DeviceCommand &cmd);
    void removePending(const DeviceCommand &cmd);
    void terminate();
    void cancelPending();
    void onTargetGone();
    void abandon();

    QPointer<DeviceCommunicator> m_communicator;
    QPointer<QObject> m_target;
    bool m_watchesTarget = false;
    bool m_abandoned = false;
    bool m_routine = false;
    QList<DeviceCommand> m_pending;
    int m_timeoutMs = DefaultTimeoutMs;
    qint64 m_maxAnswerSize = 0;
    State m_state = Init;
    double m_progress = 0.0;
    DeviceErrorCode m_errorCode;
};

} // namespace Ost
