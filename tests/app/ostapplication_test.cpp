// The application object in real processes of a small probe program around it: single instance, hand-over,
// escaped exceptions, file-open requests.

#include "app/ostapplication.h"

#include "tests/app/processfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using OstTest::processWaitMs;

class OstApplicationProcess : public OstTest::ProcessFixture
{
protected:
    // The probe, or the probe behind a wrapper (unshare) that execs it.
    QProcess *startProbe(const QStringList &arguments, const QStringList &wrapper = {})
    {
        if (wrapper.isEmpty())
            return startKept(QStringLiteral(OST_APP_PROBE), arguments);
        return startKept(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(OST_APP_PROBE)} + arguments);
    }
    QProcess *startFirst(const QStringList &wrapper = {})
    {
        QProcess *p = startProbe({QStringLiteral("serve"), QStringLiteral("first")}, wrapper);
        EXPECT_TRUE(waitForError(*p, QStringLiteral("serving"))) << errorsOf(*p).toStdString();
        return p;
    }
    int send(const QString &message, const QStringList &wrapper = {})
    {
        QProcess *p = startProbe({QStringLiteral("send"), message}, wrapper);
        EXPECT_TRUE(p->waitForFinished(processWaitMs));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -200;
    }
    // A mount namespace of its own, set up by a shell prelude before the probe runs (root only).
    static QStringList inMountNamespace(const QString &prelude)
    {
        return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                prelude + QStringLiteral(" && exec \"$@\""), QStringLiteral("sh")};
    }
    static QString shellQuoted(const QString &path)
    {
        return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
               QLatin1Char('\'');
    }
    // The probe's data folder as the application object sees it.
    QString dataFolder() const
    {
        return QFileInfo(root.filePath(QStringLiteral("data/MorvaneProbe/Probe"))).canonicalFilePath();
    }
    QString key() const
    {
        return OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"), dataFolder());
    }
    QString serverPath() const { return OstApplication::instanceServerPath(key(), dataFolder()); }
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
}

// The lock and the socket lie in the data folder; what cannot live there goes to the user's own folder in /tmp,
// where every start of the profile looks for it alike.
TEST(OstApplicationKey, LockAndSocketLieWhereTheyCanLive)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString key = OstApplication::instanceKey(QStringLiteral("M"), QStringLiteral("S"), tmp.path());
    const QString own = QStringLiteral("/tmp/ost-%1/").arg(getuid());
    EXPECT_EQ(OstApplication::privateFolder() + QLatin1Char('/'), own);
    EXPECT_EQ(OstApplication::instanceLockPath(key, tmp.path()), tmp.filePath(QStringLiteral("project.lock")));
    // A folder that cannot be made: a file stands in its way.
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const QString missing = tmp.filePath(QStringLiteral("blocker/data"));
    EXPECT_EQ(OstApplication::instanceLockPath(key, missing), own + key + QStringLiteral(".lock"));
    EXPECT_EQ(OstApplication::instanceServerPath(key, missing), own + key);
}

TEST(OstApplicationKey, TheSocketLiesInTheDataFolderWhereItsPathFits)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString key = OstApplication::instanceKey(QStringLiteral("M"), QStringLiteral("S"), QString());
    const QString fits =
        tmp.filePath(QString(107 - 2 - key.size() - QFile::encodeName(tmp.path()).size(), QLatin1Char('d')));
    const QString tooLong = fits + QLatin1Char('d');
    ASSERT_TRUE(QDir().mkpath(fits));
    ASSERT_TRUE(QDir().mkpath(tooLong));
    EXPECT_EQ(OstApplication::instanceServerPath(key, fits), fits + QLatin1Char('/') + key);
    EXPECT_EQ(QFile::encodeName(OstApplication::instanceServerPath(key, fits)).size(), 107);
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
// not respond: it waits for the lock however long the quit takes, also while a guard holds the quit for a flash,
// and becomes the instance.
TEST_F(OstApplicationProcess, StartDuringTheQuitOfTheFirstBecomesTheInstance)
{
    for (const char *quit : {"plain", "held"}) {
        SCOPED_TRACE(quit);
        QProcess *first = startProbe({QStringLiteral("quitting"), QString::fromLatin1(quit)});
        ASSERT_TRUE(waitForError(*first, QStringLiteral("serving"))) << errorsOf(*first).toStdString();
        // A connection the first took before its quit: a message taken is answered as taken.
        QLocalSocket early;
        early.connectToServer(serverPath());
        ASSERT_TRUE(early.waitForConnected(processWaitMs));
        early.write("early");
        ASSERT_TRUE(early.waitForReadyRead(processWaitMs));
        EXPECT_EQ(early.readAll(), QByteArray(1, OstApplication::handOverTaken));
        first->write("quit\n");
        ASSERT_TRUE(waitForError(*first, QByteArray(quit) == "held" ? QStringLiteral("quit waits")
                                                                     : QStringLiteral("tearing down")))
            << errorsOf(*first).toStdString();
        // Once the quit has begun, that connection is dropped unanswered: its start tries again and waits.
        early.write("late");
        early.waitForBytesWritten(processWaitMs);
        if (early.state() == QLocalSocket::ConnectedState)
            EXPECT_TRUE(early.waitForDisconnected(processWaitMs));
        EXPECT_TRUE(early.readAll().isEmpty());
        QProcess *second = startProbe({QStringLiteral("start"), QStringLiteral("raise")});
        // The first ends only once the second knows that it quits and waits for it.
        ASSERT_TRUE(waitForError(*second, QStringLiteral("Waiting for the running instance (process %1 on ")
                                              .arg(first->processId())))
            << errorsOf(*second).toStdString();
        EXPECT_EQ(second->state(), QProcess::Running);
        first->write("go\n");
        ASSERT_TRUE(first->waitForFinished(processWaitMs));
        ASSERT_TRUE(second->waitForFinished(processWaitMs));
        EXPECT_EQ(second->exitCode(), 0) << errorsOf(*second).toStdString();
        EXPECT_TRUE(errorsOf(*second).contains(QStringLiteral("claimed"))) << errorsOf(*second).toStdString();
        EXPECT_TRUE(errorsOf(*first).contains(QStringLiteral("message: early")));
        EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("message: raise"))) << errorsOf(*first).toStdString();
        EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("message: late"))) << errorsOf(*first).toStdString();
    }
}

// What the answer to a hand-over opens runs in an event loop of its own, where the second start's socket ends:
// the message is off the socket by then, and a message that arrives meanwhile waits for the box to be answered;
// only a raise goes ahead, bringing the window and its box to the front.
TEST_F(OstApplicationProcess, ABoxAnsweredForAHandOverLeavesTheInstanceServing)
{
    QProcess *first = startProbe({QStringLiteral("serve"), QStringLiteral("box")});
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

// The lock is the kernel's, released when its holder ends however it ends: whatever the file names (a living
// process of the same program, another host, a quit), a start takes a lock that no process holds, and none
// that one holds, whichever host the file names. The file's names are for messages only.
TEST_F(OstApplicationProcess, TheLockIsTakenExactlyWhenNoProcessHoldsIt)
{
    ASSERT_TRUE(root.mkpath(QStringLiteral("data/MorvaneProbe/Probe")));
    const QString lockPath = dataFolder() + QStringLiteral("/project.lock");
    // A living instance of the same program, of another profile.
    const QProcessEnvironment own = env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("other-data")));
    QProcess *other = startFirst();
    env = own;
    const QByteArray living = QByteArray::number(other->processId());
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const struct
    {
        const char *what;
        QByteArray text;
        bool held;
    } cases[] = {
        {"a living instance's process id", living + '\n' + host + "\nrunning\n", false},
        {"an older version's lock naming a living instance", living + "\nost_app_probe\n" + host + "\n", false},
        {"a living process on another host", QByteArray::number(getpid()) + "\nelsewhere.example\nrunning\n", false},
        {"a holder that quit", living + '\n' + host + "\nquitting\n", false},
        {"nothing", QByteArray(), false},
        {"no names", QByteArray("\x01\x02 no lock\n\n"), false},
        {"another host, held", QByteArray("1\nelsewhere.example\nrunning\n"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess *holder = nullptr;
        if (c.held) {
            holder = startProbe({QStringLiteral("late"), QStringLiteral("first")});
            ASSERT_TRUE(waitForError(*holder, QStringLiteral("locked"))) << errorsOf(*holder).toStdString();
        }
        writeFile(lockPath, c.text);
        QProcess *p = startProbe({QStringLiteral("serve"), QStringLiteral("first")});
        if (c.held) {
            ASSERT_TRUE(p->waitForFinished(processWaitMs));
            EXPECT_EQ(p->exitCode(), 2) << errorsOf(*p).toStdString();
            holder->kill();
            holder->waitForFinished(processWaitMs);
            continue;
        }
        EXPECT_TRUE(waitForError(*p, QStringLiteral("serving"))) << errorsOf(*p).toStdString();
        EXPECT_EQ(readFile(lockPath).section(QLatin1Char('\n'), 0, 0), QString::number(p->processId()));
        p->kill();
        p->waitForFinished(processWaitMs);
    }
}

// A container's entry point or a sandbox is the first process of its PID namespace, and so is the next start
// after a SIGKILL: the lock naming the start's own process id is no other instance.
TEST_F(OstApplicationProcess, AStartAfterAKilledFirstOfItsOwnPidNamespaceIsTheInstance)
{
    const QStringList ownPidNamespace{QStringLiteral("unshare"), QStringLiteral("-pf"), QStringLiteral("--mount-proc"),
                                      QStringLiteral("--kill-child=SIGKILL")};
    if (!canRun(ownPidNamespace + QStringList{QStringLiteral("true")}))
        GTEST_SKIP() << "no PID namespace may be made here";
    QProcess *killed = startFirst(ownPidNamespace);
    const QString lockPath = dataFolder() + QStringLiteral("/project.lock");
    ASSERT_EQ(readFile(lockPath).section(QLatin1Char('\n'), 0, 0), QStringLiteral("1"))
        << readFile(lockPath).toStdString();
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(processWaitMs));
    QProcess *next = startFirst(ownPidNamespace);
    EXPECT_FALSE(errorsOf(*next).contains(QStringLiteral("not first")));
    EXPECT_EQ(send(QStringLiteral("after the kill")), 0);
    EXPECT_TRUE(waitForError(*next, QStringLiteral("message: after the kill"))) << errorsOf(*next).toStdString();
}

// A data folder that cannot be written (or made) keeps the lock and the socket in the user's own folder of
// /tmp: one instance, and the start hands over to it.
TEST_F(OstApplicationProcess, AnUnwritableDataFolderStillKeepsOneInstance)
{
    const QString folder = root.filePath(QStringLiteral("data/MorvaneProbe/Probe"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Root writes whatever the mode says; a read-only mount stops it.
    const QStringList readOnly =
        getuid() == 0 ? inMountNamespace(QStringLiteral("mount --bind %1 %1 && mount -o remount,bind,ro %1")
                                             .arg(shellQuoted(folder)))
                      : QStringList();
    const struct
    {
        const char *what;
        QString dataHome;
        QStringList wrapper;
    } cases[] = {
        {"a file in the way of the data folder", root.filePath(QStringLiteral("blocker")), {}},
        {"a read-only data folder", root.filePath(QStringLiteral("data")), readOnly},
    };
    writeFile(root.filePath(QStringLiteral("blocker")), "in the way");
    if (getuid() != 0)
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    else if (!canRun(readOnly + QStringList{QStringLiteral("true")}))
        GTEST_SKIP() << "no mount namespace may be made here";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        env.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        const QString probeFolder = c.dataHome + QStringLiteral("/MorvaneProbe/Probe");
        const QString key = OstApplication::instanceKey(
            QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"),
            QFileInfo(probeFolder).exists() ? QFileInfo(probeFolder).canonicalFilePath() : probeFolder);
        const QString own = OstApplication::privateFolder() + QLatin1Char('/') + key;
        QProcess *first = startFirst(c.wrapper);
        EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("problem:"))) << errorsOf(*first).toStdString();
        EXPECT_TRUE(QFileInfo::exists(own + QStringLiteral(".lock")));
        EXPECT_TRUE(QFileInfo::exists(own));
        EXPECT_EQ(send(QStringLiteral("to the one"), c.wrapper), 0);
        EXPECT_TRUE(waitForError(*first, QStringLiteral("message: to the one"))) << errorsOf(*first).toStdString();
        QProcess *second = startProbe({QStringLiteral("serve"), QStringLiteral("first")}, c.wrapper);
        ASSERT_TRUE(second->waitForFinished(processWaitMs));
        EXPECT_EQ(second->exitCode(), 2) << errorsOf(*second).toStdString();
        first->kill();
        first->waitForFinished(processWaitMs);
        QFile::remove(own);
        QFile::remove(own + QStringLiteral(".lock"));
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The user's folder of /tmp serves only when it is the user's alone: one that others can enter, or that another
// user owns, gets no socket (a data folder too deep for one) and no lock (a data folder that cannot be made), and
// the instance says so.
TEST_F(OstApplicationProcess, ASocketFolderOthersCanEnterIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the user's own folder of /tmp can only be replaced by root, in a mount namespace";
    const QString deep = root.filePath(QStringLiteral("d") + QString(80, QLatin1Char('e')));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString blocked = root.filePath(QStringLiteral("blocker"));
    writeFile(blocked, "in the way");
    const QString own = OstApplication::privateFolder();
    // The mount point; made as the program makes it.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    const QString noSocket = QStringLiteral("problem: A later start of MorvaneProbe Probe cannot reach");
    const QString noLock = QStringLiteral("problem: The lock of this profile cannot be taken (%1/").arg(own);
    const struct
    {
        const char *what;
        const char *prepare;
        QString dataHome;
        QString problem;
    } cases[] = {
        {"open to others", "chmod 0755 %1", deep, noSocket},
        {"another user's", "chmod 0700 %1 && chown 65534 %1", deep, noSocket},
        {"open to others, for the lock", "chmod 0755 %1", blocked, noLock},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        env.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        const QString stand = root.filePath(QStringLiteral("stand-in"));
        ASSERT_TRUE(QDir().mkpath(stand));
        const QStringList wrapper = inMountNamespace(
            QString::fromLatin1(c.prepare).arg(shellQuoted(stand)) +
            QStringLiteral(" && mount --bind %1 %2").arg(shellQuoted(stand), shellQuoted(own)));
        if (!canRun(wrapper + QStringList{QStringLiteral("true")}))
            GTEST_SKIP() << "no mount namespace may be made here";
        QProcess *first = startProbe({QStringLiteral("serve"), QStringLiteral("first")}, wrapper);
        ASSERT_TRUE(waitForError(*first, QStringLiteral("serving"))) << errorsOf(*first).toStdString();
        const QString errors = errorsOf(*first);
        EXPECT_TRUE(errors.contains(QStringLiteral("no listening at %1/").arg(own))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("the folder %1 is not the user's own").arg(own)))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.problem)) << errors.toStdString();
        EXPECT_EQ(QDir(stand).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        first->kill();
        first->waitForFinished(processWaitMs);
        QDir(stand).removeRecursively();
    }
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
