// The application object in real processes of a small probe program around it: single instance, hand-over,
// escaped exceptions, file-open requests.

#include "app/ostapplication.h"

#include "tests/app/processfixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using OstTest::processWaitMs;

class OstApplicationProcess : public OstTest::ProcessFixture
{
protected:
    QProcess *startFirst()
    {
        QProcess *p =
            startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("serve"), QStringLiteral("first")});
        EXPECT_TRUE(waitForError(*p, QStringLiteral("serving"))) << errorsOf(*p).toStdString();
        return p;
    }
    int send(const QString &message)
    {
        return run(QStringLiteral(OST_APP_PROBE), {QStringLiteral("send"), message}).exitCode;
    }
    // The probe's data folder as the application object sees it.
    QString dataFolder() const
    {
        return QFileInfo(root.filePath(QStringLiteral("data/MorvaneProbe/Probe"))).canonicalFilePath();
    }
    QString serverPath() const
    {
        const QString key = OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"),
                                                        dataFolder());
        return OstApplication::instanceServerPath(key, dataFolder());
    }
    // Until the start has found no server and sleeps before its next try; false when the kernel does not tell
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
};

} // namespace

TEST(OstApplicationKey, Sha256Base64OfTheProfileWithSlashesReplaced)
{
    const QString folder = QStringLiteral("/home/user10/.local/share/MorvaneProbe/Probe");
    const QString key = OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"), folder);
    // Python's hashlib and base64 over "OstApplication" "MorvaneProbe" "Probe" and the folder.
    EXPECT_EQ(key, QStringLiteral("U435HiVx66+tLZ_ezb4BOkL_RpRvsfdlRWgpcgRS960="));
    EXPECT_NE(key, OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"),
                                               QStringLiteral("/home/user11/.local/share/MorvaneProbe/Probe")));
    EXPECT_EQ(OstApplication::instanceLockPath(folder), folder + QStringLiteral("/project.lock"));
}

TEST(OstApplicationKey, TheSocketLiesInTheDataFolderWhereItsPathFits)
{
    const QString key = OstApplication::instanceKey(QStringLiteral("M"), QStringLiteral("S"), QString());
    const QString fits = QStringLiteral("/") + QString(107 - 2 - key.size(), QLatin1Char('d'));
    EXPECT_EQ(OstApplication::instanceServerPath(key, fits), fits + QLatin1Char('/') + key);
    EXPECT_EQ(QFile::encodeName(OstApplication::instanceServerPath(key, fits)).size(), 107);
    const QString tooLong = fits + QLatin1Char('d');
    EXPECT_EQ(OstApplication::instanceServerPath(key, tooLong), QStringLiteral("/tmp/ost-%1/").arg(getuid()) + key);
}

TEST_F(OstApplicationProcess, FirstInstanceSocketIsTheUsersOnly)
{
    startFirst();
    const QByteArray socketPath = QFile::encodeName(serverPath());
    // In the data folder, or in the user's own folder under /tmp when the data folder's path is too long for a
    // socket (as under a long TMPDIR); which one is the key test's.
    if (!socketPath.startsWith(QFile::encodeName(dataFolder()))) {
        struct stat folder = {};
        const QByteArray parent = QFile::encodeName(QFileInfo(serverPath()).path());
        ASSERT_EQ(stat(parent.constData(), &folder), 0) << parent.constData();
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(folder.st_uid, getuid());
    }
    struct stat st = {};
    ASSERT_EQ(stat(socketPath.constData(), &st), 0) << socketPath.constData();
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

// One profile, one instance: a start from another terminal or a launcher has another temporary folder, maybe
// one too long for a socket path, and still hands over.
TEST_F(OstApplicationProcess, AnyTemporaryFolderHandsOverToTheProfilesInstance)
{
    QProcess *first = startFirst();
    const QString longTmp = root.filePath(QStringLiteral("t") + QString(90, QLatin1Char('x')));
    for (const QString &tmp : {root.filePath(QStringLiteral("other-tmp")), longTmp}) {
        ASSERT_TRUE(QDir().mkpath(tmp));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        EXPECT_EQ(send(QStringLiteral("from ") + tmp), 0) << tmp.toStdString();
        EXPECT_TRUE(waitForError(*first, QStringLiteral("message: from ") + tmp)) << errorsOf(*first).toStdString();
    }
    // A first instance under the long folder serves as well.
    first->kill();
    first->waitForFinished(processWaitMs);
    QProcess *again = startFirst();
    EXPECT_EQ(send(QStringLiteral("again")), 0);
    EXPECT_TRUE(waitForError(*again, QStringLiteral("message: again")));
}

// A data folder too deep for a socket path puts the socket in the user's own folder of /tmp.
TEST_F(OstApplicationProcess, ADeepDataFolderStillHandsOver)
{
    const QString deep = root.filePath(QStringLiteral("d") + QString(80, QLatin1Char('e')));
    ASSERT_TRUE(QDir().mkpath(deep));
    env.insert(QStringLiteral("XDG_DATA_HOME"), deep);
    QProcess *first = startFirst();
    const QString key =
        OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"),
                                    QFileInfo(deep + QStringLiteral("/MorvaneProbe/Probe")).canonicalFilePath());
    const QString socket = QStringLiteral("/tmp/ost-%1/").arg(getuid()) + key;
    EXPECT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    EXPECT_EQ(send(QStringLiteral("deep")), 0);
    EXPECT_TRUE(waitForError(*first, QStringLiteral("message: deep"))) << errorsOf(*first).toStdString();
    first->kill();
    first->waitForFinished(processWaitMs);
    QFile::remove(socket);
}

// The instance says when it cannot listen, and a second start gives up on it.
TEST_F(OstApplicationProcess, AFailedListenIsReported)
{
    ASSERT_TRUE(root.mkpath(QStringLiteral("data/MorvaneProbe/Probe")));
    const QString path = serverPath();
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in the way")));
    QProcess *first = startFirst();
    EXPECT_TRUE(waitForError(
        *first, QStringLiteral("A second start cannot hand over to this instance: no listening at ") + path))
        << errorsOf(*first).toStdString();
    EXPECT_EQ(send(QStringLiteral("lost")), 1);
}

TEST_F(OstApplicationProcess, HandOversLeaveNoSocketBehind)
{
    QProcess *first = startFirst();
    for (const char *m : {"one", "open:/tmp/two", "three"})
        EXPECT_EQ(send(QString::fromLatin1(m)), 0) << m;
    EXPECT_TRUE(waitForError(*first, QStringLiteral("message: three")));
    const QString before = errorsOf(*first);
    EXPECT_TRUE(before.contains(QStringLiteral("message: one\n")));
    EXPECT_TRUE(before.contains(QStringLiteral("message: open:/tmp/two\n")));
    // Each socket goes once its peer has closed.
    for (;;) {
        const QString seen = errorsOf(*first);
        if (seen.indexOf(QStringLiteral("sockets: 0"), seen.indexOf(QStringLiteral("message: three"))) >= 0)
            break;
        ASSERT_TRUE(first->waitForReadyRead(processWaitMs)) << seen.toStdString();
    }
}

// The first instance holds the lock a moment before it listens; a second start in that moment waits for it.
TEST_F(OstApplicationProcess, SecondStartWaitsForAFirstThatIsNotListeningYet)
{
    QProcess *first =
        startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("late"), QStringLiteral("first")});
    ASSERT_TRUE(waitForError(*first, QStringLiteral("locked"))) << errorsOf(*first).toStdString();
    QProcess *second =
        startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("send"), QStringLiteral("late")});
    // Let the first listen once the second has found no server and sleeps before its next try.
    if (!waitUntilItSleepsBeforeARetry(*second))
        GTEST_SKIP() << "the kernel does not tell where a process waits";
    first->write("go\n");
    ASSERT_TRUE(first->waitForBytesWritten(processWaitMs));
    ASSERT_TRUE(second->waitForFinished(processWaitMs));
    EXPECT_EQ(second->exitCode(), 0) << errorsOf(*second).toStdString();
    EXPECT_TRUE(waitForError(*first, QStringLiteral("message: late"))) << errorsOf(*first).toStdString();
}

// A start while the running instance quits is neither handed to it, which would drop it, nor told that it does
// not respond: it waits for the lock and becomes the instance.
TEST_F(OstApplicationProcess, StartDuringTheQuitOfTheFirstBecomesTheInstance)
{
    QProcess *first =
        startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("quitting"), QStringLiteral("first")});
    ASSERT_TRUE(waitForError(*first, QStringLiteral("serving"))) << errorsOf(*first).toStdString();
    first->write("quit\n");
    ASSERT_TRUE(waitForError(*first, QStringLiteral("tearing down"))) << errorsOf(*first).toStdString();
    QProcess *second =
        startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("start"), QStringLiteral("raise")});
    // The first ends once the second has found no server and sleeps before its next try.
    if (!waitUntilItSleepsBeforeARetry(*second))
        GTEST_SKIP() << "the kernel does not tell where a process waits";
    first->write("go\n");
    ASSERT_TRUE(first->waitForFinished(processWaitMs));
    ASSERT_TRUE(second->waitForFinished(processWaitMs));
    EXPECT_EQ(second->exitCode(), 0) << errorsOf(*second).toStdString();
    EXPECT_TRUE(errorsOf(*second).contains(QStringLiteral("claimed"))) << errorsOf(*second).toStdString();
    EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("message:"))) << errorsOf(*first).toStdString();
}

// What the answer to a hand-over opens runs in an event loop of its own, where the second start's socket ends:
// the message is off the socket by then, and a message that arrives meanwhile waits for the box to be answered;
// only a raise goes ahead, bringing the window and its box to the front.
TEST_F(OstApplicationProcess, ABoxAnsweredForAHandOverLeavesTheInstanceServing)
{
    QProcess *first = startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("serve"), QStringLiteral("box")});
    ASSERT_TRUE(waitForError(*first, QStringLiteral("serving"))) << errorsOf(*first).toStdString();
    ASSERT_EQ(send(QStringLiteral("open:/tmp/a.kyrp")), 0);
    ASSERT_TRUE(waitForError(*first, QStringLiteral("box: open:/tmp/a.kyrp"))) << errorsOf(*first).toStdString();
    // The second start has ended and its socket is gone while the box is open.
    ASSERT_TRUE(waitForError(*first, QStringLiteral("sockets closed: 1"))) << errorsOf(*first).toStdString();
    ASSERT_EQ(send(QStringLiteral("open:/tmp/b.kyrp")), 0);
    ASSERT_TRUE(waitForError(*first, QStringLiteral("sockets closed: 2"))) << errorsOf(*first).toStdString();
    ASSERT_EQ(send(QStringLiteral("raise")), 0);
    ASSERT_TRUE(waitForError(*first, QStringLiteral("message: raise"))) << errorsOf(*first).toStdString();
    EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("message: open:/tmp/b.kyrp")))
        << errorsOf(*first).toStdString();
    first->write("ok\n");
    ASSERT_TRUE(waitForError(*first, QStringLiteral("answered: open:/tmp/a.kyrp"))) << errorsOf(*first).toStdString();
    ASSERT_TRUE(waitForError(*first, QStringLiteral("box: open:/tmp/b.kyrp"))) << errorsOf(*first).toStdString();
    first->write("ok\n");
    ASSERT_TRUE(waitForError(*first, QStringLiteral("answered: open:/tmp/b.kyrp"))) << errorsOf(*first).toStdString();
    // And it takes the next start.
    ASSERT_EQ(send(QStringLiteral("later")), 0) << errorsOf(*first).toStdString();
    EXPECT_TRUE(waitForError(*first, QStringLiteral("message: later"))) << errorsOf(*first).toStdString();
    const QString seen = errorsOf(*first);
    EXPECT_LT(seen.indexOf(QStringLiteral("message: raise")), seen.indexOf(QStringLiteral("answered: open:/tmp/a")));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(OstApplicationProcess, EscapedExceptionOfAHeadlessRunIsReportedAndEndsWithOne)
{
    const struct
    {
        const char *kind;
        const char *log;
        const char *title;
        const char *what;
    } cases[] = {
        {"throw-std", "console", "Oops, something has gone wrong...", "probe failure"},
        {"throw-std", "file", "Oops, something has gone wrong...", "probe failure"},
        {"throw-cstring", "file", "Ouch, it looks like the programmer has made a mistake...", "probe text"},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(OST_APP_PROBE), {QString::fromLatin1(c.kind), QString::fromLatin1(c.log)});
        ASSERT_TRUE(p.waitForFinished(processWaitMs));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString text =
            QStringLiteral("Tell this to the support team, they may be able to help you:\n\"%1\"")
                .arg(QString::fromLatin1(c.what));
        EXPECT_EQ(p.exitCode(), 1) << c.kind << " " << c.log;
        // Once on the error stream, whether the log goes there or to its file.
        EXPECT_EQ(err.count(text), 1) << err.toStdString();
        EXPECT_EQ(err.count(QString::fromLatin1(c.title)), 1) << err.toStdString();
        if (QByteArray(c.log) == "file") {
            const QString session =
                readFile(root.filePath(QStringLiteral("data/MorvaneProbe/Probe/logs/session.log")));
            EXPECT_TRUE(session.contains(QStringLiteral("[Critical]"))) << session.toStdString();
            EXPECT_TRUE(session.contains(QString::fromLatin1(c.what)));
        }
    }
}

TEST_F(OstApplicationProcess, FileOpenRequestOfThePlatformBecomesASignal)
{
    QProcess p;
    p.setProcessEnvironment(env);
    const QString path = QStringLiteral("/tmp/B\u00fchne.kyrp");
    p.start(QStringLiteral(OST_APP_PROBE), {QStringLiteral("fileopen"), path});
    ASSERT_TRUE(p.waitForFinished(processWaitMs));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("file: ") + path + QLatin1Char('\n'));
}

TEST_F(OstApplicationProcess, EscapedExceptionIsLoggedBeforeItsBoxInUtf8WhateverTheLocalEncoding)
{
    const Result r =
        run(QStringLiteral(OST_APP_PROBE), {QStringLiteral("throw-box"), QStringLiteral("latin1")});
    EXPECT_EQ(r.exitCode, 1);
    const QString text =
        QStringLiteral("Tell this to the support team, they may be able to help you:\n\"B\u00fchne "
                       "\u20ac\"");
    const int box = r.err.indexOf(QStringLiteral("box: Oops, something has gone wrong...\n") + text);
    EXPECT_GE(box, 0) << r.err.toStdString();
    // The log has it first, so that it stays when the box is never answered.
    const int log = r.err.indexOf(QStringLiteral("log: Oops, something has gone wrong... ") + text);
    EXPECT_GE(log, 0) << r.err.toStdString();
    EXPECT_LT(log, box);
}
