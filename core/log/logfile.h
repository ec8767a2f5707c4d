#pragma once

// The application log: one shared record with the log directory and the open file, the two Qt message
// handlers and the pruning and export of the log directory. Lines of every thread go through the record's
// mutex.

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace Ost {

// Limits the lines of one kind that name one network address: a sender on the network must not fill the disk
// through the log. The kind is the message with its addresses and numbers taken out; the sender the first
// address it names. Of each kind and sender the first lines of a window are written; the rest are counted and
// told in one summary line when the window has ended. Lines of a kind that names no address (a device's id
// instead, say) are limited by kind alone, with room for what normal work logs in a minute.
class LogThrottle
{
public:
    static constexpr int DefaultBurst = 5;
    static constexpr int DefaultUnaddressedBurst = 100;
    static constexpr qint64 DefaultWindowMs = 60000;
    // Past this many kinds and senders at once, new senders share one entry.
    static constexpr int MaxEntries = 20000;

    // Decides on a line at the given time (monotonic ms): true when it is to be written. Summaries of windows
    // that have ended are appended to *summaries, to be written before it.
    bool admit(QtMsgType type, const QString &message, qint64 nowMs, QStringList *summaries);

    int burst = DefaultBurst;
    int unaddressedBurst = DefaultUnaddressedBurst;
    qint64 windowMs = DefaultWindowMs;

private:
    struct Entry
    {
        qint64 windowStart = 0;
        int written = 0;
        int suppressed = 0;
        QString sender;
        QString last;
    };
    static QString summaryOf(const Entry &entry);
    void sweep(qint64 nowMs, QStringList *summaries);

    QHash<QString, Entry> m_entries;
    qint64 m_nextSweep = 0;
};

class LogFile
{
public:
    // A record over the given directory; the shared record of the process comes from Ost::logDir().
    explicit LogFile(const QDir &directory);

    // Prunes old daily files, then opens "day_<ISO date>.log" for appending.
    void openDaily();
    // Opens "session.log", truncating it; answers whether it could be opened.
    bool openSession();

    QDir dir;
    QFile file;   // lines are written only while it is open
    QMutex mutex; // serialises whole lines
    bool opened = false;

    // A file stops growing past this size, with one line saying so.
    static constexpr qint64 DefaultSizeLimit = 100 * 1024 * 1024;
    qint64 sizeLimit = DefaultSizeLimit;
    qint64 size = 0;   // of the open file, lines of this process included
    bool full = false; // the limit was reached: lines are dropped
    LogThrottle throttle;
    QElapsedTimer clock;

private:
    void opening();
};

// The shared record: "logs" under the local application-data location, created on the first call (the program
// ends with a fatal message when it cannot be created).
LogFile &logDir();

// Deletes the files "day_*.log" of the directory whose date lies more than 7 days before today.
void pruneDailyLogs(const QDir &directory);

QString logLevelTag(QtMsgType type);

// One log-file line: time (14), thread id when not the main thread (10), level tag (11), a blank, the
// message. Dropped while the file is not open; a fatal message aborts after its line.
void writeLogLine(LogFile &log, QtMsgType type, const QString &message);
// One console line to the standard error stream: level tag (11), source file name (25), a blank, the message.
void writeConsoleLine(QtMsgType type, const QMessageLogContext &context, const QString &message);

void fileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
void consoleMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Packs the files directly inside the directory (not its sub-directories) into a new zip archive.
bool zipLogDirectory(const QDir &directory, const QString &zipPath);

} // namespace Ost
