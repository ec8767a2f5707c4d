// The program itself between real processes: single instance, hand-over, headless runs, log set-up. Every
// start passes "--itf 127.0.0.1", so that nothing it polls leaves the machine.

#include "app/ostapplication.h"
#include "tests/app/processfixture.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OstTest::processWaitMs;

class Startup : public OstTest::ProcessFixture
{
protected:
    void TearDown() override
    {
        ProcessFixture::TearDown();
        // A later start removes what the killed instances left behind (their socket; the lock went with them).
        run({QStringLiteral("--suffixes")});
    }

    // A later "--itf" of the test wins.
    static QStringList programArguments(const QStringList &arguments)
    {
        return QStringList{QStringLiteral("--itf"), QStringLiteral("127.0.0.1")} + arguments;
    }

    Result run(const QStringList &arguments, const QString &workDir = {})
    {
        return ProcessFixture::run(QStringLiteral(OST_PROGRAM), programArguments(arguments), workDir);
    }

    // A window start with the log on the console, not waited for; behind a wrapper (unshare) when one is given.
    QProcess *startWindow(const QStringList &extra = {}, const QString &workDir = {},
                          const QStringList &wrapper = {})
    {
        const QStringList arguments =
            programArguments(QStringList{QStringLiteral("--log"), QStringLiteral("console")} + extra);
        if (!wrapper.isEmpty())
            return startKept(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(OST_PROGRAM)} + arguments,
                             workDir);
        return startKept(QStringLiteral(OST_PROGRAM), arguments, workDir);
    }

    // A window start that is the single instance once it has logged "Starting".
    QProcess *startInteractive(const QStringList &extra = {}, const QStringList &wrapper = {})
    {
        QProcess *p = startWindow(extra, {}, wrapper);
        EXPECT_TRUE(waitForError(*p, QStringLiteral("Starting \"Morvane\"")));
        return p;
    }

    // Until the window of this profile stands: its device side is set up and its start-up marker is gone (killed
    // before, the next start would offer to reset the application state).
    bool waitUntilTheWindowStands(QProcess &p)
    {
        if (!waitForError(p, QStringLiteral("Inserting extra socket bound to")))
            return false;
        const QString marker = root.filePath(QStringLiteral("data/Morvane/System/STARTUPdev"));
        while (QFileInfo::exists(marker)) {
            if (p.state() == QProcess::NotRunning)
                return false;
            p.waitForFinished(10);
        }
        return true;
    }

    QDir logDir() const { return QDir(root.filePath(QStringLiteral("data/Morvane/System/logs"))); }
    // "lib" in the working folder, holding one text file that the index dump tries as a package.
    void writeStrayPackage()
    {
        const QDir work(root.filePath(QStringLiteral("work")));
        ASSERT_TRUE(work.mkpath(QStringLiteral("lib")));
        QFile stray(work.filePath(QStringLiteral("lib/stray.txt")));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write("not a package");
    }
    QString dailyLog() const
    {
        return logDir().filePath(
            QStringLiteral("day_%1.log").arg(QDate::currentDate().toString(Qt::ISODate)));
    }
};

} // namespace

TEST_F(Startup, SecondStartHandsOverRaiseAndEnds)
{
    QProcess *first = startInteractive();
    const Result second = run({});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(waitForError(*first, QStringLiteral("Received application message: \"raise\"")));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(Startup, SecondStartHandsOverOnlyTheFirstPathInUtf8)
{
    QProcess *first = startInteractive();
    const QString path = root.filePath(QStringLiteral("Projekt \u00fcber B\u00fchne.kyrp"));
    const Result second = run({path, root.filePath(QStringLiteral("second.kyrp"))});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(waitForError(*first, QStringLiteral("Designer project to open: ") + path));
    EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("second.kyrp")));
}

TEST_F(Startup, RelativePathIsHandedOverAbsolute)
{
    QProcess *first = startInteractive();
    const QDir elsewhere(root.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(root.mkdir(QStringLiteral("elsewhere")));
    const QString relative = QStringLiteral("sub dir/B\u00fchne.kyrp");
    const Result second = run({relative}, elsewhere.path());
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(waitForError(*first, QStringLiteral("Designer project to open: ") +
                                         elsewhere.filePath(relative)))
        << errorsOf(*first).toStdString();
}

// A second start made while the first still sets up its server must still reach it: one of the two ends with
// 0, the other takes its message.
TEST_F(Startup, StartsAtOnceLeaveOneInstanceThatTakesTheOther)
{
    const QString path = root.filePath(QStringLiteral("at-once.kyrp"));
    for (int round = 0; round < 5; ++round) {
        QProcess *a = startWindow();
        QProcess *b = startWindow({path});
        QProcess *ended = nullptr;
        for (int i = 0; i < processWaitMs / 50 && !ended; ++i) {
            for (QProcess *p : {a, b}) {
                if (!ended && (p->state() == QProcess::NotRunning || p->waitForFinished(25)))
                    ended = p;
            }
        }
        ASSERT_NE(ended, nullptr) << "round " << round;
        EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended->exitCode(), 0) << "round " << round << "\n" << errorsOf(*ended).toStdString();
        QProcess *kept = ended == a ? b : a;
        const QString taken = ended == a ? QStringLiteral("Received application message: \"raise\"")
                                         : QStringLiteral("Designer project to open: ") + path;
        EXPECT_TRUE(waitForError(*kept, taken)) << "round " << round << "\n" << errorsOf(*kept).toStdString();
        // Either way the kept one opened the Designer, whose start-up marker stays until its curves are
        // complete: killed before, the next round's start would stop at the rescue offer.
        ASSERT_TRUE(waitForError(*kept, QStringLiteral("Designer startup"))) << "round " << round;
        if (errorsOf(*kept).contains(QStringLiteral("Designer startup incomplete")))
            EXPECT_TRUE(waitForError(*kept, QStringLiteral("marking Designer startup finished.")))
                << "round " << round;
        kept->kill();
        kept->waitForFinished(processWaitMs);
        // Each round starts as a new user's would, without the killed instance's socket.
        run({QStringLiteral("--suffixes")});
    }
}

TEST_F(Startup, FirstStartOpensItsOwnFileAsAHandOver)
{
    const QString path = root.filePath(QStringLiteral("\u00e9t\u00e9.kyrp"));
    QProcess *first = startInteractive({path});
    EXPECT_TRUE(waitForError(*first, QStringLiteral("Designer project to open: ") + path));
}

// A window killed (SIGKILL, a crash, the OOM killer) leaves its lock file behind, naming it. The next start takes
// it, also when it has the killed one's process id, as the first process of a PID namespace of its own (a
// container's entry point, a sandbox) has, and when another program's window has that id now.
TEST_F(Startup, StartAfterAKilledInstanceBecomesTheInstance)
{
    const QStringList ownPidNamespace{QStringLiteral("unshare"), QStringLiteral("-pf"), QStringLiteral("--mount-proc"),
                                      QStringLiteral("--kill-child=SIGKILL")};
    const QString lockPath = root.filePath(QStringLiteral("data/Morvane/System/project.lock"));
    const struct
    {
        const char *what;
        QStringList wrapper;
        bool idReused;
    } cases[] = {
        {"a plain start", {}, false},
        {"the first process of its own PID namespace", ownPidNamespace, false},
        {"its id now another window's", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.wrapper.isEmpty() && !canRun(c.wrapper + QStringList{QStringLiteral("true")})) {
            std::cerr << "skipped: no PID namespace may be made here\n";
            continue;
        }
        QProcess *crashed = startInteractive({}, c.wrapper);
        ASSERT_TRUE(waitUntilTheWindowStands(*crashed)) << errorsOf(*crashed).toStdString();
        EXPECT_EQ(readFile(lockPath).section(QLatin1Char('\n'), 0, 0),
                  c.wrapper.isEmpty() ? QString::number(crashed->processId()) : QStringLiteral("1"));
        crashed->kill();
        ASSERT_TRUE(crashed->waitForFinished(processWaitMs));
        if (c.idReused) {
            // The window of another profile, under the program's own name.
            const QProcessEnvironment own = env;
            env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("other-data")));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("other-config")));
            QProcess *other = startInteractive();
            env = own;
            writeFile(lockPath, QByteArray::number(other->processId()) + '\n' +
                                    QSysInfo::machineHostName().toUtf8() + "\nrunning\n");
        }
        // Its lock survived it; the next start must not take it for a running instance.
        QProcess *next = startInteractive({}, c.wrapper);
        ASSERT_TRUE(waitUntilTheWindowStands(*next)) << errorsOf(*next).toStdString();
        const Result third = run({});
        EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
        EXPECT_TRUE(waitForError(*next, QStringLiteral("Received application message: \"raise\"")));
        next->kill();
        ASSERT_TRUE(next->waitForFinished(processWaitMs));
    }
}

// A window that cannot listen (a folder stands where its socket would be) says so, and takes no hand-over. A
// start meanwhile waits while it lives and becomes the window once it ends, instead of saying that it does not
// respond.
TEST_F(Startup, AStartWhileTheWindowCannotListenBecomesTheWindowOnceItEnds)
{
    const QString folder = root.filePath(QStringLiteral("data/Morvane/System"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString socket = OstApplication::instanceServerPath(
        OstApplication::instanceKey(QStringLiteral("Morvane"), QStringLiteral("System"), canonical), canonical);
    ASSERT_TRUE(QDir().mkpath(socket + QStringLiteral("/in the way")));
    QProcess *first = startInteractive();
    ASSERT_TRUE(waitForError(*first, QStringLiteral("no listening at ") + socket)) << errorsOf(*first).toStdString();
    ASSERT_TRUE(waitUntilTheWindowStands(*first)) << errorsOf(*first).toStdString();
    ASSERT_TRUE(QDir(socket).removeRecursively());
    QProcess *second = startWindow();
    if (!waitUntilItSleepsBeforeARetry(*second))
        GTEST_SKIP() << "the kernel does not tell where a process waits";
    ASSERT_EQ(::kill(pid_t(first->processId()), SIGTERM), 0);
    ASSERT_TRUE(first->waitForFinished(processWaitMs));
    ASSERT_TRUE(waitUntilTheWindowStands(*second)) << errorsOf(*second).toStdString();
    const Result third = run({});
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_TRUE(waitForError(*second, QStringLiteral("Received application message: \"raise\"")))
        << errorsOf(*second).toStdString();
}

TEST_F(Startup, HeadlessRunBesideAnInteractiveInstance)
{
    QProcess *first = startInteractive();
    const Result job = run({QStringLiteral("--suffixes")});
    ASSERT_EQ(job.exitCode, 0) << job.err.toStdString();
    const QJsonObject suffixes = QJsonDocument::fromJson(job.out.toUtf8()).object();
    EXPECT_EQ(suffixes.keys(),
              (QStringList{QStringLiteral("cuscon-definition"), QStringLiteral("device-definition"),
                           QStringLiteral("speaker-definition"), QStringLiteral("user-preset")}));
    EXPECT_EQ(suffixes.value(QStringLiteral("speaker-definition")).toString(), QStringLiteral("wbx"));
    EXPECT_TRUE(job.out.startsWith(QStringLiteral("{\n    \"cuscon-definition\": \"cuscon\",\n")));

    // The job wrote to the same daily log; the window start got no message.
    EXPECT_TRUE(readFile(dailyLog()).contains(QStringLiteral("Starting Scriptrun")));
    first->waitForReadyRead(200);
    EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("Received application message")));
}

TEST_F(Startup, HeadlessRunDoesNotKeepTheInstance)
{
    // The job blocks on its first log line: its standard error is a FIFO that is already full.
    const QByteArray fifo = QFile::encodeName(root.filePath(QStringLiteral("stderr.fifo")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const int readEnd = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const int fillEnd = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fillEnd, 0);
    fcntl(fillEnd, F_SETPIPE_SZ, 4096);
    const QByteArray filler(4096, 'f');
    while (write(fillEnd, filler.constData(), filler.size()) > 0) {
    }

    QProcess job;
    job.setProcessEnvironment(env);
    job.setWorkingDirectory(root.filePath(QStringLiteral("work")));
    job.setStandardErrorFile(QFile::decodeName(fifo));
    job.start(
        QStringLiteral(OST_PROGRAM),
        programArguments({QStringLiteral("--suffixes"), QStringLiteral("--log"), QStringLiteral("console")}));
    ASSERT_TRUE(job.waitForStarted(processWaitMs));
    // Wait until the job sits in its first write (past its single-instance decision).
    const QString wchan = QStringLiteral("/proc/%1/wchan").arg(job.processId());
    for (int i = 0; i < 3000 && !readFile(wchan).contains(QStringLiteral("pipe_write")); ++i)
        QThread::msleep(20);
    if (readFile(wchan).trimmed() == QLatin1String("0"))
        GTEST_SKIP() << "the kernel does not tell where a process waits";
    ASSERT_TRUE(readFile(wchan).contains(QStringLiteral("pipe_write"))) << readFile(wchan).toStdString();
    // While the job is stuck in its run, a window start becomes the instance instead of handing over to it.
    QProcess *window = startInteractive();
    EXPECT_EQ(window->state(), QProcess::Running);
    EXPECT_EQ(job.state(), QProcess::Running);

    // Drain the FIFO so that the job can finish.
    close(fillEnd);
    char buffer[4096];
    for (int round = 0; round < 3000 && job.state() != QProcess::NotRunning; ++round) {
        while (read(readEnd, buffer, sizeof buffer) > 0) {
        }
        job.waitForFinished(20);
    }
    close(readEnd);
    ASSERT_EQ(job.state(), QProcess::NotRunning);
    EXPECT_EQ(job.exitCode(), 0);
}

TEST_F(Startup, HeadlessItfWarningsGoToTheLogAndTheErrorStream)
{
    const Result foreign =
        run({QStringLiteral("--suffixes"), QStringLiteral("--log"), QStringLiteral("console"),
             QStringLiteral("--itf"), QStringLiteral("203.0.113.9")});
    EXPECT_EQ(foreign.exitCode, 0);
    EXPECT_EQ(
        foreign.err.count(QStringLiteral("The interface 203.0.113.9, configured via command-line option, "
                                         "wasn't found.")),
        1)
        << foreign.err.toStdString();
    const Result toLog =
        run({QStringLiteral("--suffixes"), QStringLiteral("--itf"), QStringLiteral("203.0.113.9")});
    EXPECT_EQ(toLog.exitCode, 0);
    EXPECT_TRUE(readFile(dailyLog()).contains(QStringLiteral("The interface 203.0.113.9")));

    // Loopback cannot broadcast, but it carries the address.
    for (const QString &quiet : {QString(), QStringLiteral("127.0.0.1")}) {
        const Result r = run({QStringLiteral("--suffixes"), QStringLiteral("--log"),
                              QStringLiteral("console"), QStringLiteral("--itf"), quiet});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(r.err.contains(QStringLiteral("Command Line")))
            << quiet.toStdString() << r.err.toStdString();
    }
}

TEST_F(Startup, HeadlessExitCodesOfTheJobs)
{
    // A folder whose only file is no package: the index dump fails.
    writeStrayPackage();
    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("--patchScenario"), QStringLiteral("s.db")}, 1},
        {{QStringLiteral("--wbxgen"), QStringLiteral("src")}, 2},
        {{QStringLiteral("--xovIdx"), QStringLiteral("lib")}, 1},
        {{QStringLiteral("--suffixes")}, 0},
        // Every given job runs; a failure is never hidden by a later success, and the first failure decides.
        {{QStringLiteral("--xovIdx"), QStringLiteral("lib"), QStringLiteral("--suffixes")}, 1},
        {{QStringLiteral("--suffixes"), QStringLiteral("--xovIdx"), QStringLiteral("lib")}, 1},
        {{QStringLiteral("--suffixes"), QStringLiteral("--wbxgen"), QStringLiteral("src")}, 2},
        {{QStringLiteral("--wbxgen"), QStringLiteral("src"), QStringLiteral("--xovIdx"), QStringLiteral("lib")}, 1},
    };
    for (const auto &c : cases) {
        const Result r = run(c.arguments + QStringList{QStringLiteral("--log"), QStringLiteral("console")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << "\n"
                                          << r.err.toStdString();
        // The listing is printed whatever the other jobs answered.
        EXPECT_EQ(r.out.contains(QStringLiteral("speaker-definition")),
                  c.arguments.contains(QStringLiteral("--suffixes")))
            << c.arguments.join(' ').toStdString();
    }
}

TEST_F(Startup, FailedHeadlessJobsSayWhyOnTheErrorStream)
{
    writeStrayPackage();
    const struct
    {
        QStringList arguments;
        QString reason;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("--patchScenario"), QStringLiteral("s.db")},
         QStringLiteral("No headless job was given (\"patchScenario\" has none); ending."), 1},
        {{QStringLiteral("--wbxgen"), QStringLiteral("src")},
         QStringLiteral("Failed building WBX: working dir must always contain the string \"wbx_forge\""), 2},
        {{QStringLiteral("--xovIdx"), QStringLiteral("lib")}, QStringLiteral("/lib/stray.txt cannot be read: "), 1},
        {{QStringLiteral("--scriptQem"), QStringLiteral("design.json")},
         QStringLiteral("Caught exception: ConfigurationError: Couldn't parse \"design.json\": Failed to open config file"),
         1},
    };
    for (const auto &c : cases) {
        for (const QString &log : {QString(), QStringLiteral("session"), QStringLiteral("console")}) {
            const QStringList extra =
                log.isEmpty() ? QStringList() : QStringList{QStringLiteral("--log"), log};
            const Result r = run(c.arguments + extra);
            const std::string what = (c.arguments + extra).join(' ').toStdString() + "\n" + r.err.toStdString();
            EXPECT_EQ(r.exitCode, c.exitCode) << what;
            // One line, and the log keeps its own.
            EXPECT_EQ(r.err.count(c.reason), 1) << what;
            if (log == QLatin1String("session")) {
                EXPECT_TRUE(readFile(logDir().filePath(QStringLiteral("session.log"))).contains(c.reason)) << what;
            }
        }
    }
}

TEST_F(Startup, ScriptRunLogsIntoAFreshOutFolder)
{
    const QDir work(root.filePath(QStringLiteral("work")));
    work.mkdir(QStringLiteral("out"));
    work.mkdir(QStringLiteral("out (1)"));
    const Result r = run({QStringLiteral("--scriptQem"), QStringLiteral("design.json")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(work.exists(QStringLiteral("out (2)")));
    const QString session = readFile(work.filePath(QStringLiteral("out/session.log")));
    EXPECT_TRUE(session.contains(QStringLiteral("Starting Scriptrun"))) << session.toStdString();

    const Result inLogDir = run({QStringLiteral("--scriptQem"), QStringLiteral("design.json"),
                                 QStringLiteral("--log"), QStringLiteral("session")});
    EXPECT_EQ(inLogDir.exitCode, 1);
    EXPECT_TRUE(readFile(logDir().filePath(QStringLiteral("session.log")))
                    .contains(QStringLiteral("Starting Scriptrun")));
    EXPECT_TRUE(work.exists(QStringLiteral("out (3)")));
}

TEST_F(Startup, ScriptRunWithoutAFreshOutFolderDoesNotStart)
{
    // No folder can be made in /proc, even by root.
    const Result r = run({QStringLiteral("--scriptQem"), QStringLiteral("design.json"), QStringLiteral("--suffixes")},
                         QStringLiteral("/proc"));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QStringLiteral("Cannot prepare the result folder \"out\".")), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Caught exception:"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("speaker-definition")));
}

TEST_F(Startup, ConsoleLogWritesNoLogDirectory)
{
    const Result r = run({QStringLiteral("--suffixes"), QStringLiteral("--log"), QStringLiteral("console")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("[Debug]    main.cpp                  Starting Scriptrun")));
    EXPECT_FALSE(logDir().exists());
}

TEST_F(Startup, RedrawIntervalIsTakenFromOneToAThousand)
{
    QProcess *p = startInteractive({QStringLiteral("--redrawItv"), QStringLiteral("1000")});
    EXPECT_TRUE(waitForError(*p, QStringLiteral("Setting LevelMeter redraw interval to 1000 ms")));
    p->kill();
    p->waitForFinished(processWaitMs);
}

// As an unknown option: one line on the error stream and 1, for a window start (which would hand over to
// a running instance) and for a job, whose job does not run; nothing is logged.
TEST_F(Startup, BadOptionValuesEndTheStartWithTheirReason)
{
    const struct
    {
        QStringList arguments;
        const char *line;
    } cases[] = {
        {{QStringLiteral("--flash_mbit"), QStringLiteral("0")},
         "System: Invalid value '0' for option 'flash_mbit': the flash size in MBit, a whole number from "
         "1 to 1024.\n"},
        {{QStringLiteral("--flash_mbit"), QStringLiteral("-3"), QStringLiteral("--suffixes")},
         "System: Invalid value '-3' for option 'flash_mbit'"},
        {{QStringLiteral("--redrawItv"), QStringLiteral("1001")},
         "System: Invalid value '1001' for option 'redrawItv'"},
        {{QStringLiteral("--redrawItv"), QStringLiteral("fast"), QStringLiteral("--suffixes")},
         "System: Invalid value 'fast' for option 'redrawItv'"},
        {{QStringLiteral("--log"), QStringLiteral("consol"), QStringLiteral("--suffixes")},
         "System: Invalid value 'consol' for option 'log'"},
        {{QStringLiteral("--itf"), QStringLiteral("no-address"), QStringLiteral("--suffixes")},
         "System: Invalid value 'no-address' for option 'itf'"},
    };
    // A running window is not handed a refused start.
    QProcess *window = startInteractive();
    for (const auto &c : cases) {
        const Result r = run(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString() + "\n" + r.err.toStdString();
        EXPECT_EQ(r.exitCode, 1) << what;
        // One line (a sanitizer may add its summary after it).
        EXPECT_TRUE(r.err.startsWith(QString::fromLatin1(c.line))) << what;
        EXPECT_EQ(r.err.count(QStringLiteral("System: ")), 1) << what;
        EXPECT_FALSE(r.err.contains(QStringLiteral("Starting"))) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
    }
    // Messages wait for the window: once it stands, a message handed over would have been taken.
    ASSERT_TRUE(waitUntilTheWindowStands(*window)) << errorsOf(*window).toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(errorsOf(*window).contains(QStringLiteral("Received application message")))
        << errorsOf(*window).toStdString();
}

// Qt's warning that it defaults the runtime folder is no line for the user: the program names the same
// folder.
TEST_F(Startup, WithoutARuntimeFolderNoWarningAndTheUsersOwnFolder)
{
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const struct passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString folder =
        root.filePath(QStringLiteral("tmp/runtime-%1").arg(QString::fromLocal8Bit(user->pw_name)));
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                   QFile::WriteUser | QFile::ExeUser;
    for (int round = 0; round < 2; ++round) {
        // The second start finds the folder open to others, as an earlier tool may have left it.
        if (round == 1)
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const Result r = run({QStringLiteral("--suffixes")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("QStandardPaths"))) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << round;
        EXPECT_EQ(QFileInfo(folder).permissions(), own) << round;
    }
}

TEST_F(Startup, VersionAndUnknownOptions)
{
    const Result version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.contains(QStringLiteral("System demo-2"))) << version.out.toStdString();

    const Result unknown = run({QStringLiteral("--nonsense")});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("nonsense"))) << unknown.err.toStdString();

    // Without any display the command line answers as it does with one; only a window start is refused.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const Result bare = run({QStringLiteral("--version")});
    EXPECT_EQ(bare.exitCode, 0) << bare.err.toStdString();
    EXPECT_TRUE(bare.out.contains(QStringLiteral("System demo-2"))) << bare.out.toStdString();
    const Result bogus = run({QStringLiteral("--bogus")});
    EXPECT_EQ(bogus.exitCode, 1);
    EXPECT_TRUE(bogus.err.contains(QStringLiteral("Unknown option 'bogus'."))) << bogus.err.toStdString();
    EXPECT_FALSE(bogus.err.contains(QStringLiteral("No display"))) << bogus.err.toStdString();
    const Result window = run({});
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_TRUE(window.err.startsWith(QStringLiteral("No display:"))) << window.err.toStdString();
    const Result job = run({QStringLiteral("--suffixes")});
    EXPECT_EQ(job.exitCode, 0) << job.err.toStdString();
    EXPECT_TRUE(job.out.contains(QStringLiteral("speaker-definition")));
}

TEST_F(Startup, BrokenSettingsFileIsMovedAsideAndReplaced)
{
    const QDir config(root.filePath(QStringLiteral("config/Morvane")));
    ASSERT_TRUE(config.mkpath(QStringLiteral(".")));
    QFile broken(config.filePath(QStringLiteral("System.ini")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("garbage, no settings\n");
    broken.close();
    const Result r = run({QStringLiteral("--suffixes")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString line = QStringLiteral("The settings file \"%1\" could not be read; it was moved to \"%2\"")
                             .arg(config.filePath(QStringLiteral("System.ini")),
                                  config.filePath(QStringLiteral("System.ini.broken")));
    EXPECT_EQ(r.err.count(line), 1) << r.err.toStdString();
    EXPECT_EQ(readFile(config.filePath(QStringLiteral("System.ini.broken"))),
              QStringLiteral("garbage, no settings\n"));
    EXPECT_TRUE(QFileInfo(config.filePath(QStringLiteral("System.ini"))).isFile());
    const QString log = readFile(dailyLog());
    EXPECT_TRUE(log.contains(line)) << log.toStdString();

    // Repaired once: the next start finds nothing to say.
    const Result again = run({QStringLiteral("--suffixes")});
    EXPECT_FALSE(again.err.contains(QStringLiteral("The settings file"))) << again.err.toStdString();
}

// A logout or kill ends the program as closing its window does: the teardown runs, temporary folders go, and the
// process ends normally with 0.
TEST_F(Startup, TerminationSignalsCloseLikeTheWindow)
{
    const QDir tmpDir(root.filePath(QStringLiteral("tmp")));
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        QProcess *p = startInteractive();
        // The device side is set up once the window stands, after the speaker library's folder.
        ASSERT_TRUE(waitForError(*p, QStringLiteral("Inserting extra socket bound to"))) << errorsOf(*p).toStdString();
        ASSERT_FALSE(tmpDir.entryList({QStringLiteral("speakerlib-*")}, QDir::Dirs).isEmpty());
        ASSERT_EQ(::kill(pid_t(p->processId()), signalNumber), 0);
        ASSERT_TRUE(p->waitForFinished(processWaitMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(p->exitCode(), 0) << signalNumber;
        EXPECT_TRUE(errorsOf(*p).contains(QStringLiteral("Prepare for quitting application"))) << signalNumber;
        EXPECT_EQ(tmpDir.entryList({QStringLiteral("speakerlib-*"), QStringLiteral("System-*")}, QDir::Dirs),
                  QStringList())
            << signalNumber;
    }
}

// A signal at any moment of a window's start ends it as well: one that the start read before its event loop
// ran is not forgotten. The moments spread over the length of a start until the window stands.
TEST_F(Startup, TerminationSignalDuringTheStartEndsIt)
{
    QElapsedTimer clock;
    clock.start();
    QProcess *first = startWindow();
    ASSERT_TRUE(waitForError(*first, QStringLiteral("Inserting extra socket bound to")))
        << errorsOf(*first).toStdString();
    const qint64 lengthMs = clock.elapsed();
    ASSERT_EQ(::kill(pid_t(first->processId()), SIGTERM), 0);
    ASSERT_TRUE(first->waitForFinished(processWaitMs));
    constexpr int moments = 8;
    for (int k = 0; k < moments; ++k) {
        SCOPED_TRACE(k);
        QProcess *p = startWindow();
        QThread::msleep(static_cast<unsigned long>(lengthMs * k / moments));
        ASSERT_EQ(::kill(pid_t(p->processId()), SIGTERM), 0);
        ASSERT_TRUE(p->waitForFinished(processWaitMs)) << errorsOf(*p).toStdString();
        // Before the program listens for signals, SIGTERM ends it as any program.
        if (p->exitStatus() == QProcess::NormalExit)
            EXPECT_EQ(p->exitCode(), 0) << errorsOf(*p).toStdString();
    }
}

// A settings file Qt cannot parse would never be written again: the window session's settings go to a fresh
// file, whatever read the settings before the check.
TEST_F(Startup, ABrokenSettingsFileLosesNoSettingOfAWindowSession)
{
    const QDir config(root.filePath(QStringLiteral("config/Morvane")));
    ASSERT_TRUE(config.mkpath(QStringLiteral(".")));
    const QByteArray garbage("[General\n\x01\x02 garbage = = \n[[[\n");
    QFile broken(config.filePath(QStringLiteral("System.ini")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(garbage);
    broken.close();
    // The Designer remembers the path it was asked to open, whether it opens or not.
    const QString path = root.filePath(QStringLiteral("remembered.kyrp"));
    QProcess *p = startInteractive({path});
    ASSERT_TRUE(waitForError(*p, QStringLiteral("marking Designer startup finished."))) << errorsOf(*p).toStdString();
    EXPECT_EQ(errorsOf(*p).count(QStringLiteral("could not be read; it was moved to")), 1);
    ASSERT_EQ(::kill(pid_t(p->processId()), SIGTERM), 0);
    ASSERT_TRUE(p->waitForFinished(processWaitMs));
    EXPECT_EQ(readFile(config.filePath(QStringLiteral("System.ini.broken"))).toLatin1(), garbage);
    const QString settings = readFile(config.filePath(QStringLiteral("System.ini")));
    EXPECT_TRUE(settings.contains(QStringLiteral("recentlyUsedPath=") + path)) << settings.toStdString();
}

// A start from another terminal or a launcher has a temporary folder of its own, maybe one too long for a
// socket path: it hands over to the window of its profile, which holds the lock on the working project.
TEST_F(Startup, OneWindowPerProfileWhateverTheTemporaryFolder)
{
    QProcess *first = startInteractive();
    const QString lock = readFile(root.filePath(QStringLiteral("data/Morvane/System/project.lock")));
    EXPECT_EQ(lock.section(QLatin1Char('\n'), 0, 0), QString::number(first->processId())) << lock.toStdString();
    const QString raised = QStringLiteral("Received application message: \"raise\"");
    const QStringList folders{root.filePath(QStringLiteral("launcher-tmp")),
                              root.filePath(QStringLiteral("t") + QString(90, QLatin1Char('x')))};
    for (int i = 0; i < folders.size(); ++i) {
        ASSERT_TRUE(QDir().mkpath(folders[i]));
        env.insert(QStringLiteral("TMPDIR"), folders[i]);
        const Result second = run({});
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        while (errorsOf(*first).count(raised) < i + 1)
            ASSERT_TRUE(first->waitForReadyRead(processWaitMs)) << errorsOf(*first).toStdString();
    }
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Past a file-size limit (ulimit -f, here one byte) a write of the log fails and the program goes on: the job
// ends with its own code and output instead of the signal's end at the second byte.
TEST_F(Startup, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram)
{
    const Result job = ProcessFixture::run(
        QStringLiteral("prlimit"),
        QStringList{QStringLiteral("--fsize=1"), QStringLiteral("--"), QStringLiteral(OST_PROGRAM)} +
            programArguments({QStringLiteral("--suffixes")}));
    EXPECT_EQ(job.exitCode, 0) << job.err.toStdString();
    EXPECT_TRUE(job.out.contains(QStringLiteral("speaker-definition"))) << job.out.toStdString();
    // The limit was met: the log holds its first byte only.
    const QFileInfoList logs =
        QDir(root.filePath(QStringLiteral("data/Morvane/System/logs"))).entryInfoList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.first().size(), 1);
}
