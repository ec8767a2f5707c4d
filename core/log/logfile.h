#pragma once

// The application log: one shared record with the log directory and the open file, the two Qt message
// handlers and the pruning and export of the log directory. Lines of every thread go through the record's
// mutex.

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace Ost {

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

    // Past this size the file takes no more lines written in a peer's scope (see SenderLogScope), trusted or
    // not, with one line saying so; the program's own lines are always written.
    static constexpr qint64 DefaultSizeLimit = 100 * 1024 * 1024;
    qint64 sizeLimit = DefaultSizeLimit;
    qint64 size = 0;   // of the open file: what it held when opened and the bytes written since
    bool full = false; // the limit was reached: lines about peers are dropped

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
// message. Dropped while the file is not open; a fatal message aborts after its line. Inside a sender's scope
// the sender's limit decides first.
void writeLogLine(LogFile &log, QtMsgType type, const QString &message);
// One console line to the standard error stream: level tag (11), source file name (25), a blank, the message.
// Inside a sender's scope the sender's limit decides first.
void writeConsoleLine(QtMsgType type, const QMessageLogContext &context, const QString &message);

void fileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
void consoleMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Packs the files directly inside the directory (not its sub-directories) into a new zip archive.
bool zipLogDirectory(const QDir &directory, const QString &zipPath);

} // namespace Ost
