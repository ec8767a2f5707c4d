#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace OstTest {

// Runs this thread's events until the condition holds; guardMs only ends a hanging wait. It sleeps until the
// next event instead of spinning, so that tests running side by side on a small machine keep their cores; a
// 10 ms tick wakes it for conditions that change without an event of this thread. Deferred deletes run on
// every turn, as in the program's own loop.
template<typename Condition> bool waitUntil(Condition condition, int guardMs = 30000)
{
    const QDeadlineTimer deadline(guardMs);
    QTimer tick;
    tick.start(10);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return condition();
}

} // namespace OstTest
