#pragma once

// Collects the log lines written while it lives (one per message, as Qt formats them).

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace OstTest {

class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::collect)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList all() const { return lines(); }
    // The lines that contain the text.
    QStringList matching(const QString &text) const { return lines().filter(text); }
    int count(const QString &text) const { return matching(text).size(); }
    void clear() { lines().clear(); }

private:
    static QStringList &lines()
    {
        static QStringList s_lines;
        return s_lines;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; }

    QtMessageHandler m_previous;
};

} // namespace OstTest
