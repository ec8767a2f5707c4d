#pragma once

// The program's log file, in a temporary folder, taking every line written while it lives: what reaches the
// file after the limits of the log, unlike LogCapture, which sees every message.

#include "core/log/logfile.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace OstTest {

class FileLog
{
public:
    explicit FileLog(qint64 sizeLimit = Ost::LogFile::DefaultSizeLimit)
    {
        m_log.sizeLimit = sizeLimit;
        m_log.openSession();
        s_current = this;
        m_previous = qInstallMessageHandler(&FileLog::write);
    }
    ~FileLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    FileLog(const FileLog &) = delete;
    FileLog &operator=(const FileLog &) = delete;

    QStringList lines() const
    {
        QFile file(m_log.file.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int count(const QString &text) const { return lines().filter(text).size(); }
    qint64 size() const { return QFile(m_log.file.fileName()).size(); }

private:
    static void write(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            Ost::writeLogLine(s_current->m_log, type, message);
    }

    QTemporaryDir m_dir;
    Ost::LogFile m_log{QDir(m_dir.path())};
    QtMessageHandler m_previous = nullptr;
    static inline FileLog *s_current = nullptr;
};

} // namespace OstTest
