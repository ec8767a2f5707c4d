/*
 * Swaps in a Qt message handler for the lifetime of one object and restores the previous handler
 * afterwards.
 */
#pragma once

// Collects the warnings logged while it lives, on the test's thread.

#include <QStringList>
#include <QtGlobal>

namespace OstTest {

class WarningCapture
{
public:
    WarningCapture() : m_previous(qInstallMessageHandler(&WarningCapture::handle)) { lines().clear(); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;

    const QStringList &warnings() const { return lines(); }

private:
    static QStringList &lines()
    {
        // Static because the handler is a plain function without an object. All captures share the
        // list, and each new one clears it.
        static QStringList collected;
        return collected;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Other message types are dropped, not forwarded.
        if (type == QtWarningMsg)
            lines().append(message);
    }

    QtMessageHandler m_previous;
};

} // namespace OstTest
