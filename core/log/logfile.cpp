#include "core/log/logfile.h"

#include "core/log/senderloglimit.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTime>

#include <cstdio>
#include <cstdlib>

namespace Ost {

LogFile::LogFile(const QDir &directory) : dir(directory) {}

void LogFile::opening()
{
    size = file.isOpen() ? file.size() : 0;
    full = false;
}

void LogFile::openDaily()
{
    pruneDailyLogs(dir);
    file.close();
    file.setFileName(
        dir.filePath(QStringLiteral("day_%0.log").arg(QDate::currentDate().toString(Qt::ISODate))));
    // Unbuffered: each line reaches the file at once, and a write that fails says so.
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    opening();
    opened = true;
}

bool LogFile::openSession()
{
    file.close();
    file.setFileName(dir.filePath(QStringLiteral("session.log")));
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    opening();
    opened = true;
    return ok;
}

namespace {

LogFile *buildSharedRecord()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir dir(base);
    if (base.isEmpty() || !dir.mkpath(QStringLiteral("logs")))
        qFatal("Failed to create AppData sub dir");
    return new LogFile(QDir(dir.filePath(QStringLiteral("logs"))));
}

} // namespace

LogFile &logDir()
{
    // Never destroyed: worker threads may still log while statics go away at exit.
    static LogFile *record = buildSharedRecord();
    return *record;
}

void pruneDailyLogs(const QDir &directory)
{
    const QDate today = QDate::currentDate();
    const auto files = directory.entryInfoList({QStringLiteral("day_*.log")}, QDir::Files);
    for (const QFileInfo &info : files) {
        const QDate date = QDate::fromString(info.baseName().mid(4), Qt::ISODate);
        if (date.isValid() && date.daysTo(today) > 7)
            QFile::remove(info.absoluteFilePath());
    }
}

QString logLevelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[Debug]");
    case QtInfoMsg:
        return QStringLiteral("[Info]");
    case QtWarningMsg:
        return QStringLiteral("[Warning]");
    case QtCriticalMsg:
        return QStringLiteral("[Critical]");
    case QtFatalMsg:
        return QStringLiteral("[Fatal]");
    }
    return QString();
}

namespace {

QByteArray formatLogLine(QtMsgType type, const QString &message)
{
    QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).leftJustified(14);
    QThread *thread = QThread::currentThread();
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && thread != app->thread()) {
        const auto id = static_cast<qint32>(static_cast<quint32>(reinterpret_cast<quintptr>(thread)));
        line += (QLatin1Char('(') + QString::number(id, 16) + QLatin1Char(')')).leftJustified(10);
    }
    line += logLevelTag(type).leftJustified(11);
    line += QLatin1Char(' ');
    line += message;
    line += QLatin1Char('\n');
    return line.toLocal8Bit();
}

// Under the record's lock. A failed write leaves the size as it was.
void writeBytes(LogFile &log, const QByteArray &bytes)
{
    const qint64 written = log.file.write(bytes);
    if (written > 0)
        log.size += written;
}

// Under the record's lock. A line about what a peer sent, trusted or not, is dropped once the file has
// reached its limit; the first one dropped leaves a line that says so.
void appendLine(LogFile &log, const QByteArray &bytes, bool aboutSender)
{
    if (aboutSender && log.size + bytes.size() > log.sizeLimit) {
        if (!log.full) {
            log.full = true;
            writeBytes(log,
                       formatLogLine(QtWarningMsg,
                                     QStringLiteral("The log file has reached its limit of %1 bytes; later "
                                                    "lines about what peers sent are dropped.")
                                         .arg(log.sizeLimit)));
        }
        return;
    }
    writeBytes(log, bytes);
}

// Whether a line is written: inside the scope of a limited sender, when its limit admits it, with the counts
// to write before it. Any line in a sender's scope, trusted or not, is about a peer (*aboutSender): the size
// limit holds for it. Lines outside such a scope, and fatal ones, are always written.
bool admitLine(QtMsgType type, QStringList *summaries, bool *aboutSender = nullptr)
{
    const SenderLogScope *scope = type != QtFatalMsg ? SenderLogScope::current() : nullptr;
    SenderLogLimit *limit = scope ? scope->limit() : nullptr;
    if (aboutSender)
        *aboutSender = limit != nullptr;
    if (!limit)
        return true;
    if (scope->limits())
        return limit->admit(scope->sender(), summaries);
    return scope->command() == SenderLogScope::NoCommand ||
           limit->admitAnswer(scope->sender(), scope->command(), summaries);
}

} // namespace

void writeLogLine(LogFile &log, QtMsgType type, const QString &message)
{
    if (!log.file.isOpen())
        return;
    QStringList summaries;
    bool aboutSender = false;
    const bool admitted = admitLine(type, &summaries, &aboutSender);
    if (!admitted && summaries.isEmpty())
        return;
    const QByteArray bytes = formatLogLine(type, message);

    log.mutex.lock();
    for (const QString &summary : qAsConst(summaries))
        appendLine(log, formatLogLine(QtInfoMsg, summary), true);
    if (admitted)
        appendLine(log, bytes, aboutSender);
    if (type == QtFatalMsg)
        std::abort();
    log.mutex.unlock();
}

void writeConsoleLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QStringList summaries;
    const bool admitted = admitLine(type, &summaries);
    const auto print = [](QtMsgType level, const QString &source, const QString &text) {
        const QString line =
            logLevelTag(level).leftJustified(11) + source.leftJustified(25) + QLatin1Char(' ') + text;
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    };
    for (const QString &summary : qAsConst(summaries))
        print(QtInfoMsg, QString(), summary);
    if (admitted)
        print(type, context.file ? QFileInfo(QString::fromLocal8Bit(context.file)).fileName() : QString(),
              message);
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void fileMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    writeLogLine(logDir(), type, message);
}

void consoleMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    writeConsoleLine(type, context, message);
}

bool zipLogDirectory(const QDir &directory, const QString &zipPath)
{
    return JlCompress::compressDir(zipPath, directory.absolutePath(), false);
}

} // namespace Ost
