/*
 * Keeps one single-shot timer per thread set to the earliest connection deadline of its engines. A
 * hash from engine to deadline and a set ordered by deadline hold the same entries and change
 * together, followed by rearm(). When the timer fires, due engines are removed from both and only
 * then told, so one may register again from its own handler. The engine pointers are raw, so an
 * engine must be forgotten before it is destroyed.
 */
#include "core/device/protocol/connectionwatch.h"

#include "core/device/protocol/abstractdeprotocol.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

namespace Ost {

namespace {

thread_local ConnectionWatch *t_watch = nullptr;

} // namespace

ConnectionWatch &ConnectionWatch::ofCurrentThread()
{
    if (!t_watch)
        t_watch = new ConnectionWatch;
    return *t_watch;
}

ConnectionWatch *ConnectionWatch::existing()
{
    return t_watch;
}

ConnectionWatch::ConnectionWatch()
{
    QThread *thread = QThread::currentThread();
    // The QThread object of a started thread lives in the thread that made it: the watch goes with the
    // thread's end instead.
    if (thread->thread() == thread)
        setParent(thread);
    else
        connect(thread, &QThread::finished, this, &QObject::deleteLater, Qt::DirectConnection);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionWatch::fire);
}

ConnectionWatch::~ConnectionWatch()
{
    if (t_watch == this)
        t_watch = nullptr;
}

void ConnectionWatch::wake(AbstractDEProtocol *engine, qint64 dueMs)
{
    const auto it = m_dueOf.find(engine);
    if (it != m_dueOf.end()) {
        // The deadline is part of the set's key, so the old pair has to go before *it is
        // overwritten.
        m_due.erase({*it, engine});
        *it = dueMs;
    } else {
        m_dueOf.insert(engine, dueMs);
    }
    m_due.insert({dueMs, engine});
    rearm();
}

void ConnectionWatch::forget(AbstractDEProtocol *engine)
{
    const auto it = m_dueOf.find(engine);
    if (it == m_dueOf.end())
        return;
    m_due.erase({*it, engine});
    m_dueOf.erase(it);
    rearm();
}

void ConnectionWatch::rearm()
{
    if (m_due.empty()) {
        m_timer.stop();
        m_armedFor = -1;
        return;
    }
    const qint64 first = m_due.begin()->first;
    // Spares a restart when the earliest deadline is unchanged, as when a later one is added.
    if (m_timer.isActive() && m_armedFor == first)
        return;
    m_armedFor = first;
    // A past deadline gives 0 ms. One beyond the int range makes the timer fire early; fire() then
    // finds nothing due and arms it again.
    m_timer.start(int(qBound<qint64>(0, first - QDeadlineTimer::current().deadline(), 0x7FFFFFFF)));
}

void ConnectionWatch::fire()
{
    m_armedFor = -1;
    const qint64 now = QDeadlineTimer::current().deadline();
    // Guarded pointers turn null when an engine told earlier in the loop deletes a later one.
    QList<QPointer<AbstractDEProtocol>> due;
    while (!m_due.empty() && m_due.begin()->first <= now) {
        AbstractDEProtocol *engine = m_due.begin()->second;
        m_due.erase(m_due.begin());
        m_dueOf.remove(engine);
        due << engine;
    }
    // An engine may end others while it reports.
    for (const QPointer<AbstractDEProtocol> &engine : qAsConst(due))
        if (engine)
            engine->connectionDue();
    rearm();
}

} // namespace Ost
