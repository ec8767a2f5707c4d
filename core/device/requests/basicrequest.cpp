/*
 * Carries a request from its queued commands to at most one finished or failed signal.
 * queueCommand routes a command's reports to this object and posts the command to the
 * communicator; onReport hands each report to its handler, which ignores commands that are not in
 * m_pending. An answer leaves the pending list before handleResponse, where the subclass decides
 * whether the request is complete. Both ends run through terminate, which withdraws what is still
 * pending and schedules the deletion before the signal goes out.
 */
#include "core/device/requests/basicrequest.h"

#include "core/device/transport/devicecommunicator.h"

#include <QDebug>

namespace Ost {

BasicRequest::BasicRequest(DeviceCommunicator *communicator) : m_communicator(communicator)
{
    DeviceCommunicator::registerMetaTypes();
}

BasicRequest::~BasicRequest()
{
    // The routes hold callbacks that capture this, so they must go before the object does; the
    // guarded pointer is null if the communicator was destroyed first.
    if (m_communicator)
        for (const DeviceCommand &cmd : qAsConst(m_pending))
            m_communicator->unrouteCommand(cmd, this);
}

// Passed through unchanged, the request's progress is that of whichever command reported last; a
// subclass with several commands can scale it here.
double BasicRequest::mapProgress(double commandProgress)
{
    return commandProgress;
}

bool BasicRequest::ownsCommand(const DeviceCommand &cmd) const
{
    return m_pending.contains(cmd);
}

void BasicRequest::failUnsent(FailureReason reason)
{
    endLater([this, reason] { fail(reason); });
}

void BasicRequest::watchTarget(QObject *target)
{
    if (!target)
        return;
    m_target = target;
    // m_target becomes null by itself when the object dies; this flag tells a lost target from one
    // that was never given.
    m_watchesTarget = true;
    connect(target, &QObject::destroyed, this, &BasicRequest::onTargetGone);
}

bool BasicRequest::failIfTargetGone()
{
    if (!isTargetGone())
        return false;
    abandon();
    return true;
}

void BasicRequest::onTargetGone()
{
    // An unstarted request has nothing out; it fails when it is sent.
    if (m_state != Init)
        abandon();
}

void BasicRequest::abandon()
{
    if (m_state == Finished || m_abandoned)
        return;
    // Set at once because the state stays unfinished until the deferred failure: it keeps a second
    // abandon from scheduling another failure and queueCommand from adding commands meanwhile.
    m_abandoned = true;
    qDebug() << metaObject()->className() << "outlived its device";
    cancelPending();
    // This can run inside the target's destroyed signal; deferring keeps receivers of failed from
    // being called in the middle of that destruction.
    endLater([this] { fail(Aborted); });
}

void BasicRequest::queueCommand(DeviceCommand cmd)
{
    if (m_state == Finished || m_abandoned)
        return;
    if (isTargetGone()) {
        abandon();
        return;
    }
    if (!cmd.header()) {
        // The engine would send an empty datagram and time it out.
        qWarning().noquote() << "Refusing to queue a command without header:" << cmd.toString();
        endLater([this] { fail(ProcessingError); });
        return;
    }
    // Only the first command changes the state: a request that queues more while it runs stays
    // Sent.
    if (m_state == Init)
        m_state = Queued;
    cmd.setCommandTimeout(m_timeoutMs);
    if (m_maxAnswerSize > 0)
        cmd.setMaxAnswerSize(m_maxAnswerSize);
    if (!m_routine)
        qDebug().noquote() << "Queueing" << cmd.toString();
    if (!m_communicator) {
        // Kept as pending although it cannot be sent, so that abort still takes effect before the
        // deferred failure.
        m_pending.append(cmd);
        endLater([this] { fail(ProcessingError); });
        return;
    }
    // The route is set up before the command is posted, so no report of it can come too early.
    addPending(cmd);
    QMetaObject::invokeMethod(m_communicator, "queueCmd", Qt::QueuedConnection,
                              Q_ARG(Ost::DeviceCommand, cmd));
}

void BasicRequest::addPending(const DeviceCommand &cmd)
{
    // Equal commands share one route, added with the first copy and removed with the last: of two
    // equal entries, the first answer removes one and the route stays for the other.
    if (m_communicator && !m_pending.contains(cmd))
        m_communicator->routeCommand(
            cmd, this, [this](const DeviceCommunicator::CommandReport &report) { onReport(report); });
    m_pending.append(cmd);
}

void BasicRequest::removePending(const DeviceCommand &cmd)
{
    m_pending.removeOne(cmd);
    if (m_communicator && !m_pending.contains(cmd))
        m_communicator->unrouteCommand(cmd, this);
}

void BasicRequest::onReport(const DeviceCommunicator::CommandReport &report)
{
    switch (report.kind) {
    case DeviceCommunicator::CommandReport::Sent:
        onSent(report.cmd);
        break;
    case DeviceCommunicator::CommandReport::TimedOut:
        onTimedOut(report.cmd);
        break;
    case DeviceCommunicator::CommandReport::Refused:
        onRefused(report.cmd);
        break;
    case DeviceCommunicator::CommandReport::Progressed:
        onProgressed(report.cmd, report.progress);
        break;
    case DeviceCommunicator::CommandReport::Response:
        onResponse(report.cmd, report.header, report.blockData);
        break;
    }
}

void BasicRequest::onResponse(const DeviceCommand &cmd, const AbstractHeaderPtr &header,
                              const QByteArray &blockData)
{
    // Reports are queued, so one may still arrive after its command was withdrawn or the request
    // ended.
    if (m_state == Finished || !ownsCommand(cmd) || !header)
        return;
    if (isTargetGone()) {
        abandon();
        return;
    }
    if (header->isError()) {
        // Stored before fail, because receivers of failed may read deviceErrorCode while they
        // handle the signal.
        m_errorCode = header->errorCode();
        qDebug().noquote() << cmd.toString() << "rejected by device:" << m_errorCode.toString();
        removePending(cmd);
        fail(Rejected);
        return;
    }
    // Removed first, so that if handleResponse ends the request, only the commands still
    // unanswered are cancelled.
    removePending(cmd);
    handleResponse(header, blockData);
}

void BasicRequest::onTimedOut(const DeviceCommand &cmd)
{
    if (m_state != Finished && ownsCommand(cmd)) {
        // One command that times out ends the whole request; fail then cancels the others.
        removePending(cmd);
        fail(TimedOut);
    }
}

void BasicRequest::onRefused(const DeviceCommand &cmd)
{
    if (m_state != Finished && ownsCommand(cmd)) {
        removePending(cmd);
        fail(ProcessingError);
    }
}

void BasicRequest::onProgressed(const DeviceCommand &cmd, double progress)
{
    if (m_state == Finished || !ownsCommand(cmd))
        return;
    m_progress = mapProgress(progress);
    Q_EMIT progressed(m_progress);
}

void BasicRequest::onSent(const DeviceCommand &cmd)
{
    if (m_state != Finished && ownsCommand(cmd))
        m_state = Sent;
}

void BasicRequest::cancelPending()
{
    // Every command still pending is withdrawn, so that none reaches the device after the request ended.
    if (m_communicator)
        for (const DeviceCommand &cmd : qAsConst(m_pending)) {
            m_communicator->unrouteCommand(cmd, this);
            QMetaObject::invokeMethod(m_communicator, "cancelCmd", Qt::QueuedConnection,
                                      Q_ARG(Ost::DeviceCommand, cmd));
        }
    m_pending.clear();
}

void BasicRequest::terminate()
{
    // Set before the signal is emitted, so receivers already see isFinished as true and a progress
    // of 1, and a nested fail or finish returns at once.
    m_state = Finished;
    cancelPending();
    deleteLater();
}

void BasicRequest::fail(FailureReason reason)
{
    if (m_state == Finished)
        return;
    terminate();
    Q_EMIT failed(reason);
}

void BasicRequest::finish()
{
    if (m_state == Finished)
        return;
    terminate();
    Q_EMIT finished();
}

void BasicRequest::abort()
{
    // After abandon the list is empty as well, so the Aborted failure already scheduled is left to
    // end the request.
    if (m_state == Finished || m_pending.isEmpty())
        return;
    fail(Aborted);
}

bool BasicRequest::checkFlags(quint8 flags, const QList<int> &supportedBits)
{
    quint8 rest = flags;
    // With bit 1 supported, flags 2 leave 0 and pass, while flags 3 leave 1 and fail. On false the
    // request has already ended, so the caller must just return.
    for (int bit : supportedBits)
        rest &= quint8(~(1u << bit));
    if (rest == 0)
        return true;
    qDebug().noquote() << "Received unsupported CRT flags" << QStringLiteral("0b%1").arg(flags, 0, 2);
    fail(ProcessingError);
    return false;
}

} // namespace Ost
