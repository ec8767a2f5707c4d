#pragma once

// A request to end the whole program early, made by a termination signal (Ctrl+C, kill, a hang-up). Long work
// asks for it at its safe points and ends there with StopRequested. Waits that need this thread's events use
// waitDeliveringEvents: a nested QEventLoop returns at once, without delivering anything, once the event loop
// was told to quit, and a wait built on one then never ends.

#include "core/preset/exception.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

namespace Ost {

// Keeps the first signal number; false when a request was made before. Lock-free: a signal handler may call
// it.
bool requestStop(int signalNumber) noexcept;
// The signal that asked to stop, 0 before a request. Any thread.
int stopSignal() noexcept;

// Thrown at a safe point after a stop request; the message says where the work stopped.
class StopRequested : public Exception
{
public:
    explicit StopRequested(const QString &message);
    int signalNumber() const { return m_signalNumber; }
    // What a process cut short by the signal reports: 128 + its number, as the shell does.
    int exitCode() const { return 128 + m_signalNumber; }

private:
    int m_signalNumber;
};

// Throws StopRequested with the message when a stop was requested.
void stopIfRequested(const QString &message);

// Delivers this thread's events, sleeping between them, until done() holds. What makes it hold must be, or
// be followed by, an event of this thread, or the wait sleeps on.
template<typename Done>
void waitDeliveringEventsUntil(const Done &done, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    while (!done())
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

// Delivers this thread's events, sleeping between them, until the future has finished. The work in flight
// runs to its end: its continuations may be queued to this thread, and tasks still running must not outlive
// the call that made them.
template<typename T>
void waitDeliveringEvents(const QFuture<T> &future,
                          QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    // Its finished event wakes the wait.
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    waitDeliveringEventsUntil([&future] { return future.isFinished(); }, flags);
}

} // namespace Ost
