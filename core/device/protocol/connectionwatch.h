#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <set>
#include <utility>

namespace Ost {

class AbstractDEProtocol;

// The connection deadlines of one thread's engines under a single timer. With a timer of its own per engine,
// thousands of engines would fill the thread's timer list, which every timer started there (each command's)
// walks. Engines are woken at their deadline or soon after; each has at most one wake-up. One per thread,
// made at first use, owned by the thread's QThread object.
class ConnectionWatch : public QObject
{
    Q_OBJECT
public:
    static ConnectionWatch &ofCurrentThread();
    // Null once the thread's watch is gone, with every wake-up it held.
    static ConnectionWatch *existing();

    // Replaces the engine's earlier wake-up. dueMs: a QDeadlineTimer::deadline().
    void wake(AbstractDEProtocol *engine, qint64 dueMs);
    void forget(AbstractDEProtocol *engine);
    int watchedCount() const { return int(m_due.size()); }

private:
    ConnectionWatch();
    ~ConnectionWatch() override;
    void rearm();
    void fire();

    QHash<AbstractDEProtocol *, qint64> m_dueOf;
    std::set<std::pair<qint64, AbstractDEProtocol *>> m_due;
    QTimer m_timer;
    qint64 m_armedFor = -1;
};

} // namespace Ost
