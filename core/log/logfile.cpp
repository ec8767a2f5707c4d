#include "core/log/logfile.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTime>

#include <cstdio>
#include <cstdlib>

namespace Ost {

namespace {

// IPv4 addresses, with a port when one follows; then every word holding a digit (numbers, ids, hex dumps).
const QRegularExpression &addressPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\b\\d{1,3}(?:\\.\\d{1,3}){3}(?::\\d+)?\\b"));
    return pattern;
}

const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\w*\\d\\w*"));
    return pattern;
}

} // namespace

QString LogThrottle::summaryOf(const Entry &entry)
{
    if (entry.sender.isEmpty())
        return QStringLiteral("... suppressed %1 similar lines (last: %2)").arg(entry.suppressed).arg(entry.last);
    return QStringLiteral("... suppressed %1 similar lines from %2 (last: %3)")
        .arg(entry.suppressed)
        .arg(entry.sender, entry.last);
}

void LogThrottle::sweep(qint64 nowMs, QStringList *summaries)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (nowMs - it->windowStart < windowMs) {
            ++it;
            continue;
        }
        if (it->suppressed > 0)
            summaries->append(summaryOf(*it));
        it = m_entries.erase(it);
    }
    m_nextSweep = nowMs + windowMs;
}

bool LogThrottle::admit(QtMsgType type, const QString &message, qint64 nowMs, QStringList *summaries)
{
    if (nowMs >= m_nextSweep)
        sweep(nowMs, summaries);
    const QRegularExpressionMatch address = addressPattern().match(message);
    QString sender = address.captured(0);
    const int colon = sender.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        sender.truncate(colon);
    QString kind = message;
    kind.replace(addressPattern(), QStringLiteral("@"));
    kind.replace(numberPattern(), QStringLiteral("#"));
    kind.prepend(QString::number(int(type)) + QLatin1Char(' '));
    QString key = sender + QLatin1Char(' ') + kind;
    if (!m_entries.contains(key) && m_entries.size() >= MaxEntries) {
        if (sender.isEmpty())
            return true;
        sender = QStringLiteral("other senders");
        key = sender + QLatin1Char(' ') + kind;
    }
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        it = m_entries.insert(key, Entry());
        it->windowStart = nowMs;
        it->sender = sender;
    } else if (nowMs - it->windowStart >= windowMs) {
        if (it->suppressed > 0)
            summaries->append(summaryOf(*it));
        it->windowStart = nowMs;
        it->written = 0;
        it->suppressed = 0;
    }
    if (it->written < (sender.isEmpty() ? unaddressedBurst : burst)) {
        ++it->written;
        return true;
    }
    ++it->suppressed;
    it->last = message;
    return false;
}

LogFile::LogFile(const QDir &directory) : dir(directory)
{
    clock.start();
}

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
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    opening();
    opened = true;
}

bool LogFile::openSession()
{
    file.close();
    file.setFileName(dir.filePath(QStringLiteral("session.log")));
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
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

// Under the record's lock. False once the file is full; the line that fills it says so instead.
bool appendLine(LogFile &log, const QByteArray &bytes)
{
    if (log.full)
        return false;
    if (log.size + bytes.size() > log.sizeLimit) {
        log.full = true;
        const QByteArray notice = formatLogLine(
            QtWarningMsg, QStringLiteral("The log file has reached its limit of %1 bytes; later lines are dropped.")
                              .arg(log.sizeLimit));
        log.size += qMax<qint64>(0, log.file.write(notice));
        log.file.flush();
        return false;
    }
    log.size += qMax<qint64>(0, log.file.write(bytes));
    log.file.flush();
    return true;
}

} // namespace

void writeLogLine(LogFile &log, QtMsgType type, const QString &message)
{
    if (!log.file.isOpen())
        return;
    const QByteArray bytes = formatLogLine(type, message);

    log.mutex.lock();
    QStringList summaries;
    // A fatal line is always written.
    const bool admitted =
        log.throttle.admit(type, message, log.clock.elapsed(), &summaries) || type == QtFatalMsg;
    for (const QString &summary : qAsConst(summaries))
        appendLine(log, formatLogLine(QtInfoMsg, summary));
    if (admitted && !appendLine(log, bytes) && type == QtFatalMsg) {
        // The reason of an abort is written past the limit too.
        log.file.write(bytes);
        log.file.flush();
    }
    if (type == QtFatalMsg)
        std::abort();
    log.mutex.unlock();
}

void writeConsoleLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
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
    return JlCompress::compressDir(zipPath, directory.absolutePath(), false);
}

} // namespace Ost
