#pragma once

// Limits what the log takes of the lines that another host's datagrams make: a host on the network must not
// fill the disk or drown the program's own lines, whatever it sends. The receiver of a datagram knows its
// sender and opens a scope for it while it handles the datagram; every line written in that scope, by
// whatever class the handling reaches, counts against the sender. The program's own work (timers, the user's
// jobs) writes outside any scope and is never limited.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace Ost {

// Of each sender the first lines of a window are written; the rest are counted and told in one line once the
// window has ended. The table of senders is bounded: a sender whose window has ended is forgotten, and while
// the table is full of senders inside their windows, a new sender shares one entry with every other such
// sender. Lives in the thread of the receiver that owns it (its timer tells the counts of senders that fell
// silent), and decides only on lines written there.
class SenderLogLimit : public QObject
{
public:
    static constexpr int DefaultBurst = 20;
    static constexpr qint64 DefaultWindowMs = 60000;
    static constexpr int DefaultMaxSenders = 256;
    // Of what a trusted sender's answers to one command make the program log, this many lines are written
    // whole; past them it is limited as any sender, so that answers without end to one command (waits,
    // blocks out of order) cannot fill the log. A command's answer tells a handful of lines.
    static constexpr int DefaultTrustedLinesPerCommand = 256;

    // Milliseconds since some fixed start, never decreasing.
    using Clock = std::function<qint64()>;

    explicit SenderLogLimit(QObject *parent = nullptr);
    // Tells the counts not told yet.
    ~SenderLogLimit() override;

    // Decides on a line about the sender at this moment: true when it is to be written. Counts of windows
    // that have ended are appended to *summaries, to be written before it.
    bool admit(const QString &sender, QStringList *summaries);
    // As admit, for a line about a trusted sender's answer to the command: written while the command's
    // lines stay within their number, then decided as for any sender.
    bool admitAnswer(const QString &sender, int command, QStringList *summaries);
    // Senders whose lines are not limited: the program's own devices, whose answers carry its work.
    void setTrusted(const QSet<QString> &senders);
    bool limits(const QString &sender) const { return !m_trusted.contains(sender); }
    // Senders the table holds now, the shared entry included.
    int senderCount() const { return m_entries.size(); }

    void setBurst(int lines) { m_burst = lines; }
    void setWindowMs(qint64 ms) { m_windowMs = ms; }
    void setMaxSenders(int senders) { m_maxSenders = senders; }
    void setTrustedLinesPerCommand(int lines) { m_trustedLinesPerCommand = lines; }
    // A clock other than the monotonic one (tests), before the first line; null for the monotonic one. The
    // timer that tells the counts of silent senders waits the clock's milliseconds in real time.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The name under which senders past a full table are counted.
    static QString otherSenders();

private:
    struct Entry
    {
        qint64 windowStart = 0;
        int written = 0;
        int suppressed = 0;
    };
    static QString summaryOf(const QString &sender, const Entry &entry);
    // Forgets senders whose window has ended, with the counts of those that had lines dropped.
    void sweep(qint64 nowMs, QStringList *summaries);
    void armTimer(qint64 nowMs);
    void tellEnded();
    qint64 now() const { return m_clock ? m_clock() : m_elapsed.elapsed(); }

    struct Answering
    {
        int command = 0;
        int lines = 0;
    };

    QHash<QString, Entry> m_entries;
    QSet<QString> m_trusted;
    // Per trusted sender, the command its last answer was to and the lines that answers to it made.
    QHash<QString, Answering> m_answering;
    QElapsedTimer m_elapsed;
    Clock m_clock;
    QTimer *m_timer;
    int m_burst = DefaultBurst;
    qint64 m_windowMs = DefaultWindowMs;
    int m_maxSenders = DefaultMaxSenders;
    int m_trustedLinesPerCommand = DefaultTrustedLinesPerCommand;
};

struct SenderLogCapture;

// While it lives, the lines this thread writes are about what the sender sent, and the limit decides on them
// (see SenderLogLimit). A null limit, or one that trusts the sender, limits nothing; a scope that does not
// trust limits a trusted sender too, for what cannot be that sender's device (anyone may use its address).
// Whatever the trust, a line in the scope of a limit is about a peer, and the log file's size limit holds
// for it. Scopes nest; the innermost holds. An event loop run inside the scope (a modal dialog, say) runs
// outside it; work the scope's handling queues takes it along by capture().
class SenderLogScope
{
public:
    enum Trust
    {
        TrustSender,
        LimitAlways
    };

    // No command: a scope of what the program itself does about the sender.
    static constexpr int NoCommand = -1;

    // With a command (its sequence number), a trusted sender's lines are those of its answer to it: see
    // SenderLogLimit::admitAnswer.
    SenderLogScope(SenderLogLimit *limit, const QString &sender, Trust trust = TrustSender,
                   int command = NoCommand);
    // Reopens a captured scope; an empty capture opens none.
    explicit SenderLogScope(const SenderLogCapture &captured);
    ~SenderLogScope();
    SenderLogScope(const SenderLogScope &) = delete;
    SenderLogScope &operator=(const SenderLogScope &) = delete;

    // The innermost scope of this thread; null when none, or when an event loop runs inside it.
    static const SenderLogScope *current();
    // The current scope as a value, for a queued call to reopen; empty outside any scope.
    static SenderLogCapture capture();

    // The limit, null when it is gone or none was given.
    SenderLogLimit *limit() const { return m_limit.data(); }
    const QString &sender() const { return m_sender; }
    int command() const { return m_command; }
    // Whether the limit decides on the lines: not for a sender it trusts, unless the scope limits always.
    bool limits() const;

private:
    QPointer<SenderLogLimit> m_limit;
    QString m_sender;
    Trust m_trust;
    int m_command = NoCommand;
    const SenderLogScope *m_outer;
    int m_loopLevel;
    bool m_open = true;
};

struct SenderLogCapture
{
    QPointer<SenderLogLimit> limit;
    QString sender;
    SenderLogScope::Trust trust = SenderLogScope::TrustSender;
    int command = SenderLogScope::NoCommand;
    bool captured = false;
};

} // namespace Ost
