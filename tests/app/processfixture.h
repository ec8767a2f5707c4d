#pragma once

// Real processes of the program or of the application-object probe, each test with its own TMPDIR, data
// (instance lock and socket), config and runtime folders, so that it sees no other instance.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace OstTest {

constexpr int processWaitMs = 60000; // an upper bound for slow sanitizer builds, not a timing claim
// Whole design runs: a sanitized build on two cores takes minutes.
constexpr int designRunWaitMs = 600000;

class ProcessFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = QDir(tmp.path());
        for (const char *sub : {"tmp", "data", "config", "runtime", "work"})
            root.mkdir(QString::fromLatin1(sub));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Qt's own process-lifetime allocations are no finding of the program.
        if (!env.value(QStringLiteral("LSAN_OPTIONS")).contains(QStringLiteral("suppressions=")))
            env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" OST_LSAN_SUPPRESSIONS));
    }

    void TearDown() override
    {
        for (auto &p : running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(processWaitMs);
            }
        }
    }

    // Started in the folder "work" of the test unless another one is given.
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments,
                                    const QString &workDir = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(workDir.isEmpty() ? root.filePath(QStringLiteral("work")) : workDir);
        p->setReadChannel(QProcess::StandardError); // waitForReadyRead watches the log lines
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(processWaitMs));
        return p;
    }

    // Kept running until the test ends, when it is killed.
    QProcess *startKept(const QString &program, const QStringList &arguments, const QString &workDir = {})
    {
        running.push_back(start(program, arguments, workDir));
        return running.back().get();
    }

    struct Result
    {
        int exitCode = -100;
        QString out;
        QString err;
    };

    Result run(const QString &program, const QStringList &arguments, const QString &workDir = {},
               int waitMs = processWaitMs)
    {
        auto p = start(program, arguments, workDir);
        Result r;
        EXPECT_TRUE(p->waitForFinished(waitMs)) << arguments.join(' ').toStdString();
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -200;
        r.out = QString::fromUtf8(p->readAllStandardOutput());
        r.err = QString::fromUtf8(p->readAllStandardError());
        return r;
    }

    // Reads the process's standard error until it holds the text; false when the process ended first.
    bool waitForError(QProcess &p, const QString &text)
    {
        QByteArray &seen = errors[&p];
        // Another wait on the process may have buffered lines already.
        seen += p.readAllStandardError();
        while (!QString::fromUtf8(seen).contains(text)) {
            if (p.state() == QProcess::NotRunning || !p.waitForReadyRead(processWaitMs)) {
                seen += p.readAllStandardError();
                return QString::fromUtf8(seen).contains(text);
            }
            seen += p.readAllStandardError();
        }
        return true;
    }

    QString errorsOf(QProcess &p)
    {
        errors[&p] += p.readAllStandardError();
        return QString::fromUtf8(errors[&p]);
    }

    // Until a start has found no server and sleeps before its next try; false when the kernel does not tell
    // where a process waits (the start still runs then).
    static bool waitUntilItSleepsBeforeARetry(QProcess &start)
    {
        const QString wchan = QStringLiteral("/proc/%1/wchan").arg(start.processId());
        for (int i = 0; i < processWaitMs / 10 && start.state() != QProcess::NotRunning; ++i) {
            if (readFile(wchan).contains(QStringLiteral("nanosleep")))
                return true;
            start.waitForFinished(10);
        }
        return start.state() == QProcess::NotRunning;
    }

    // True when the command runs and ends with 0 (a wrapper such as unshare that the machine may refuse).
    static bool canRun(const QStringList &command)
    {
        QProcess p;
        p.start(command.first(), command.mid(1));
        return p.waitForFinished(processWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static void writeFile(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(text);
    }

    static QString readFile(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir tmp;
    QDir root;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> running;
    std::map<QProcess *, QByteArray> errors;
};

} // namespace OstTest
