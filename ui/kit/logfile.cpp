/*
 * Writes log lines to a daily or a session file, or to stderr, behind functions that fit Qt's
 * message handler signature. The shared record is created on first use without an open file, and
 * writeLogLine drops lines while none is open. The record's mutex keeps lines from different
 * threads apart. Opening a daily log first deletes old ones, and the directory can be packed into
 * a zip archive.
 */
#include "ui/kit/logfile.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QTime>

#include <cstdio>
#include <cstdlib>

namespace Ost {

LogFile::LogFile(const QDir &directory) : dir(directory) {}

void LogFile::openDaily()
{
    pruneDailyLogs(dir);
    file.close();
    file.setFileName(
        dir.filePath(QStringLiteral("day_%0.log").arg(QDate::currentDate().toString(Qt::ISODate))));
    // Appending keeps the lines of earlier runs on the same day, whereas openSession starts from
    // an empty file.
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    opened = true;
}

bool LogFile::openSession()
{
    file.close();
    file.setFileName(dir.filePath(QStringLiteral("session.log")));
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Set whether or not the open succeeded; writeLogLine asks the file itself.
    opened = true;
    return ok;
}

namespace {

LogFile *buildSharedRecord()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir dir(base);
    // An empty base would make QDir mean the current directory, and the logs would be created
    // there.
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
        // Dropping the four characters of the prefix leaves the ISO date. Files without a valid
        // date are kept, as is one exactly 7 days old.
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

void writeLogLine(LogFile &log, QtMsgType type, const QString &message)
{
    if (!log.file.isOpen())
        return;
    // The time takes 12 characters and is padded to 14; with the tag padded to 11 and a space,
    // messages of the application's thread start after 26 characters.
    QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).leftJustified(14);
    QThread *thread = QThread::currentThread();
    const QCoreApplication *app = QCoreApplication::instance();
    // Other threads are told apart by the low 32 bits of their QThread address. Without an
    // application object there is no thread to compare with, and no id is written.
    if (app && thread != app->thread()) {
        const auto id = static_cast<qint32>(static_cast<quint32>(reinterpret_cast<quintptr>(thread)));
        line += (QLatin1Char('(') + QString::number(id, 16) + QLatin1Char(')')).leftJustified(10);
    }
    line += logLevelTag(type).leftJustified(11);
    line += QLatin1Char(' ');
    line += message;
    line += QLatin1Char('\n');

    log.mutex.lock();
    log.file.write(line.toLocal8Bit());
    log.file.flush();
    // The line is already flushed, and the mutex is still held, so no other thread can write a
    // line after the fatal one.
    if (type == QtFatalMsg)
        std::abort();
    log.mutex.unlock();
}

void writeConsoleLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt gives no file name when message context is compiled out; the column is then blank.
    const QString source =
        context.file ? QFileInfo(QString::fromLocal8Bit(context.file)).fileName() : QString();
    const QString line =
        logLevelTag(type).leftJustified(11) + source.leftJustified(25) + QLatin1Char(' ') + message;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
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
    // The last argument leaves subdirectories out.
    return JlCompress::compressDir(zipPath, directory.absolutePath(), false);
}

} // namespace Ost
