#include "core/process/stoprequest.h"

#include <QAbstractEventDispatcher>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The wait sleeps in this thread's event dispatcher: the end of a task on the global thread pool must wake
// it, with no other event queued for this thread. The task ends only once the wait sleeps; a watchdog wakes
// the thread if the wait still sleeps a second after the task's end, so that a wait that is never woken fails
// instead of hanging.
TEST(WaitDeliveringEvents, ReturnsWhenAThreadPoolFutureEndsWithNoOtherEvent)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    QSemaphore asleep;
    const QMetaObject::Connection watch = QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [&asleep] { asleep.release(); },
        Qt::DirectConnection);
    const QFuture<int> future = QtConcurrent::run(QThreadPool::globalInstance(), [&asleep] {
        asleep.acquire();
        return 7;
    });

    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool woken = false;
    std::thread watchdog([&] {
        QFuture<int> ended = future;
        ended.waitForFinished();
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(1), [&returned] { return returned; })) {
            woken = true;
            dispatcher->wakeUp();
        }
    });

    Ost::waitDeliveringEvents(future);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    changed.notify_all();
    watchdog.join();
    QObject::disconnect(watch);
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), 7);
    EXPECT_FALSE(woken) << "the wait slept on after its future had ended";
}

} // namespace
