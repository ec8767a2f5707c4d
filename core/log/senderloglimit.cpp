/*
 * Limits how many log lines a sender can cause within a time window and tells later how many were
 * dropped. A SenderLogScope marks what the current thread does as work for a sender; the log
 * handlers look it up with current() and ask admit or admitAnswer, which count per sender. Dropped
 * lines are summed up with a later line, by the timer or in the destructor. The tables have no
 * lock and belong to the limit's own thread.
 */
#include "core/log/senderloglimit.h"

#include <QDebug>
#include <QThread>

#include <limits>

namespace Ost {

namespace {

// The innermost open scope of this thread; each scope keeps the one before it in m_outer.
thread_local const SenderLogScope *t_currentScope = nullptr;

} // namespace

SenderLogLimit::SenderLogLimit(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_elapsed.start();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SenderLogLimit::tellEnded);
}

SenderLogLimit::~SenderLogLimit()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->suppressed > 0)
            qInfo().noquote() << summaryOf(it.key(), *it);
    }
}

QString SenderLogLimit::otherSenders()
{
    return QStringLiteral("other senders");
}

QString SenderLogLimit::summaryOf(const QString &sender, const Entry &entry)
{
    return QStringLiteral("... suppressed %1 more lines about what %2 sent")
        .arg(entry.suppressed)
        .arg(sender);
}

// Drops each entry whose window has ended, with or without suppressed lines, which also frees
// places for new senders.
void SenderLogLimit::sweep(qint64 nowMs, QStringList *summaries)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (nowMs - it->windowStart < m_windowMs) {
            ++it;
            continue;
        }
        if (it->suppressed > 0)
            summaries->append(summaryOf(it.key(), *it));
        it = m_entries.erase(it);
    }
}

void SenderLogLimit::armTimer(qint64 nowMs)
{
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.suppressed > 0)
            next = qMin(next, entry.windowStart + m_windowMs);
    }
    // The maximum means that no sender has suppressed lines. An end already past is raised to 0,
    // so the timer fires on the next pass of the event loop.
    if (next == std::numeric_limits<qint64>::max())
        m_timer->stop();
    else
        m_timer->start(int(qBound<qint64>(0, next - nowMs, std::numeric_limits<int>::max())));
}

void SenderLogLimit::tellEnded()
{
    const qint64 nowMs = now();
    QStringList summaries;
    sweep(nowMs, &summaries);
    armTimer(nowMs);
    for (const QString &summary : qAsConst(summaries))
        qInfo().noquote() << summary;
}

// The caller must write the summaries even when the answer is false, since their counts have
// already left the table.
bool SenderLogLimit::admit(const QString &sender, QStringList *summaries)
{
    // Its table and timer have no lock: a line of another thread must not reach it.
    Q_ASSERT_X(QThread::currentThread() == thread(), "SenderLogLimit::admit", "a line of another thread");
    const qint64 nowMs = now();
    auto it = m_entries.find(sender);
    if (it == m_entries.end()) {
        if (m_entries.size() >= m_maxSenders)
            sweep(nowMs, summaries);
        // While the table stays full, new senders share one entry and one burst, so it holds at
        // most m_maxSenders + 1 entries.
        const QString key = m_entries.size() < m_maxSenders ? sender : otherSenders();
        it = m_entries.find(key);
        if (it == m_entries.end()) {
            it = m_entries.insert(key, Entry());
            it->windowStart = nowMs;
        }
    }
    if (nowMs - it->windowStart >= m_windowMs) {
        if (it->suppressed > 0)
            summaries->append(summaryOf(it.key(), *it));
        *it = Entry();
        it->windowStart = nowMs;
    }
    if (it->written < m_burst) {
        ++it->written;
        return true;
    }
    if (it->suppressed++ == 0 && !m_timer->isActive())
        armTimer(nowMs);
    return false;
}

void SenderLogLimit::setTrusted(const QSet<QString> &senders)
{
    m_trusted = senders;
    // Without this, a sender trusted again later would go on with its old count.
    for (auto it = m_answering.begin(); it != m_answering.end();)
        it = m_trusted.contains(it.key()) ? std::next(it) : m_answering.erase(it);
}

bool SenderLogLimit::admitAnswer(const QString &sender, int command, QStringList *summaries)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "SenderLogLimit::admitAnswer",
               "a line of another thread");
    if (!m_trusted.contains(sender))
        return admit(sender, summaries);
    Answering &answering = m_answering[sender];
    // Another command starts a new allowance; the same command again goes on with the old count.
    if (answering.command != command)
        answering = Answering{command, 0};
    if (answering.lines < m_trustedLinesPerCommand) {
        ++answering.lines;
        return true;
    }
    return admit(sender, summaries);
}

SenderLogScope::SenderLogScope(SenderLogLimit *limit, const QString &sender, Trust trust, int command)
    : m_limit(limit), m_sender(sender), m_trust(trust), m_command(command), m_outer(t_currentScope),
      m_loopLevel(QThread::currentThread()->loopLevel())
{
    t_currentScope = this;
}

// Takes the loop level of the thread it is built on, not of the place of capture. An empty capture
// leaves the surrounding scope in force.
SenderLogScope::SenderLogScope(const SenderLogCapture &captured)
    : m_limit(captured.limit), m_sender(captured.sender), m_trust(captured.trust),
      m_command(captured.command), m_outer(t_currentScope),
      m_loopLevel(QThread::currentThread()->loopLevel()), m_open(captured.captured)
{
    if (m_open)
        t_currentScope = this;
}

SenderLogScope::~SenderLogScope()
{
    if (m_open)
        t_currentScope = m_outer;
}

SenderLogCapture SenderLogScope::capture()
{
    const SenderLogScope *scope = current();
    if (!scope)
        return {};
    return {scope->m_limit, scope->m_sender, scope->m_trust, scope->m_command, true};
}

bool SenderLogScope::limits() const
{
    const SenderLogLimit *limit = m_limit.data();
    return limit && (m_trust == LimitAlways || limit->limits(m_sender));
}

const SenderLogScope *SenderLogScope::current()
{
    const SenderLogScope *scope = t_currentScope;
    // A scope opened at loop level 1 does not count while a nested event loop runs at level 2, so
    // events handled there are not charged to its sender.
    return scope && scope->m_loopLevel == QThread::currentThread()->loopLevel() ? scope : nullptr;
}

} // namespace Ost
