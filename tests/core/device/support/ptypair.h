#pragma once

// Two linked pseudo-terminals made by socat in a temporary folder of their own: ttyA-… for the program,
// ttyB-… for the device. The links carry the folder's unique suffix, because QSerialPort locks a port by its
// base name (LCK..name in /run/lock) and tests run side by side. Ended by its process id.

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace OstTest {

class PtyPair
{
public:
    PtyPair()
    {
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                                QStringLiteral("pty,raw,echo=0,link=%1").arg(a()),
                                                QStringLiteral("pty,raw,echo=0,link=%1").arg(b())});
        for (int i = 0; i < 500 && !ready(); ++i)
            QTest::qWait(10);
    }
    ~PtyPair()
    {
        if (m_socat.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_socat.processId()), SIGTERM);
            m_socat.waitForFinished(5000);
        }
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ready() const { return QFileInfo::exists(a()) && QFileInfo::exists(b()); }
    QString a() const { return m_dir.filePath(QStringLiteral("ttyA-") + m_suffix); }
    QString b() const { return m_dir.filePath(QStringLiteral("ttyB-") + m_suffix); }
    // The name the program logs for ttyA.
    QString nameA() const { return QFileInfo(a()).fileName(); }

private:
    QTemporaryDir m_dir;
    QString m_suffix = QFileInfo(m_dir.path()).fileName().section(QLatin1Char('-'), -1);
    QProcess m_socat;
};

} // namespace OstTest
