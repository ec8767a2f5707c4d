#pragma once

// Collects the log lines written while it lives (one per message, as Qt formats them), from any thread.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace OstTest {

class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::collect))
    {
        QMutexLocker lock(&mutex());
        lines().clear();
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList all() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    // The lines that contain the text.
    QStringList matching(const QString &text) const { return all().filter(text); }
    int count(const QString &text) const { return matching(text).size(); }
    void clear()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
    }

private:
    static QStringList &lines()
    {
        static QStringList s_lines;
        return s_lines;
    }
    static QMutex &mutex()
    {
        static QMutex s_mutex;
        return s_mutex;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&mutex());
        lines() << message;
    }

    QtMessageHandler m_previous;
};

} // namespace OstTest
