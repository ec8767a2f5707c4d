// The program itself between real processes: single instance, hand-over, headless runs, log set-up. Each test
// has its own TMPDIR (shared-memory key file and local socket), data and config folders, so it sees no other
// instance.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 60000; // an upper bound for slow sanitizer builds, not a timing claim

class Startup : public ::testing::Test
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
        // Qt's own process-lifetime allocations are no finding of the program.
        if (!env.value(QStringLiteral("LSAN_OPTIONS")).contains(QStringLiteral("suppressions=")))
            env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" OST_LSAN_SUPPRESSIONS));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    void TearDown() override
    {
        for (auto &p : running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(waitMs);
            }
        }
        // A later start removes what the killed instances left behind (the shared-memory segment).
        run({QStringLiteral("--suffixes")});
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(root.filePath(QStringLiteral("work")));
        p->setReadChannel(QProcess::StandardError); // waitForReadyRead watches the log lines
        p->start(QStringLiteral(OST_PROGRAM), arguments);
        EXPECT_TRUE(p->waitForStarted(waitMs));
        return p;
    }

    struct Result
    {
        int exitCode = -100;
        QString out;
        QString err;
    };

    Result run(const QStringList &arguments)
    {
        auto p = start(arguments);
        Result r;
        EXPECT_TRUE(p->waitForFinished(waitMs)) << arguments.join(' ').toStdString();
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -200;
        r.out = QString::fromUtf8(p->readAllStandardOutput());
        r.err = QString::fromUtf8(p->readAllStandardError());
        return r;
    }

    // A window start with the log on the console; it is the single instance once it has logged "Starting".
    QProcess *startInteractive(const QStringList &extra = {})
    {
        running.push_back(start(QStringList{QStringLiteral("--log"), QStringLiteral("console")} + extra));
        QProcess *p = running.back().get();
        EXPECT_TRUE(waitForError(*p, QStringLiteral("Starting \"Morvane\"")));
        return p;
    }

    // Reads the process's standard error until it holds the text; false when the process ended first.
    bool waitForError(QProcess &p, const QString &text)
    {
        QByteArray &seen = errors[&p];
        while (!QString::fromUtf8(seen).contains(text)) {
            if (p.state() == QProcess::NotRunning || !p.waitForReadyRead(waitMs)) {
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

    QDir logDir() const { return QDir(root.filePath(QStringLiteral("data/Morvane/System/logs"))); }
    QString dailyLog() const
    {
        return logDir().filePath(
            QStringLiteral("day_%1.log").arg(QDate::currentDate().toString(Qt::ISODate)));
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
    EXPECT_TRUE(waitForError(*first, QStringLiteral("Open file requested (not available yet): ") + path));
    EXPECT_FALSE(errorsOf(*first).contains(QStringLiteral("second.kyrp")));
}

TEST_F(Startup, FirstStartOpensItsOwnFileAsAHandOver)
{
    const QString path = root.filePath(QStringLiteral("\u00e9t\u00e9.kyrp"));
    QProcess *first = startInteractive({path});
    EXPECT_TRUE(waitForError(*first, QStringLiteral("Open file requested (not available yet): ") + path));
}

TEST_F(Startup, StartAfterAKilledInstanceBecomesTheInstance)
{
    QProcess *crashed = startInteractive();
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(waitMs));

    // Its segment survived it; the next start must not take it for a running instance.
    QProcess *next = startInteractive();
    EXPECT_EQ(next->state(), QProcess::Running);
    const Result third = run({});
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_TRUE(waitForError(*next, QStringLiteral("Received application message: \"raise\"")));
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
    job.start(QStringLiteral(OST_PROGRAM),
              {QStringLiteral("--suffixes"), QStringLiteral("--log"), QStringLiteral("console")});
    ASSERT_TRUE(job.waitForStarted(waitMs));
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
    const Result bad =
        run({QStringLiteral("--suffixes"), QStringLiteral("--itf"), QStringLiteral("no-address")});
    EXPECT_EQ(bad.exitCode, 0);
    const QString text = QStringLiteral("no-address is not a valid host address. It'll be ignored.");
    EXPECT_EQ(bad.err.count(text), 1) << bad.err.toStdString();
    EXPECT_TRUE(readFile(dailyLog()).contains(text));

    const Result foreign =
        run({QStringLiteral("--suffixes"), QStringLiteral("--log"), QStringLiteral("console"),
             QStringLiteral("--itf"), QStringLiteral("203.0.113.9")});
    EXPECT_EQ(foreign.exitCode, 0);
    EXPECT_EQ(
        foreign.err.count(QStringLiteral("The interface 203.0.113.9, configured via command-line option, "
                                         "wasn't found.")),
        1)
        << foreign.err.toStdString();

    const Result empty = run({QStringLiteral("--suffixes"), QStringLiteral("--log"),
                              QStringLiteral("console"), QStringLiteral("--itf"), QString()});
    EXPECT_FALSE(empty.err.contains(QStringLiteral("Command Line")));
}

TEST_F(Startup, HeadlessExitCodesOfTheJobs)
{
    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("--patchScenario"), QStringLiteral("s.db")}, 1},
        {{QStringLiteral("--wbxgen"), QStringLiteral("src")}, 2},
        {{QStringLiteral("--xovIdx"), QStringLiteral("lib")}, 1},
        // The suffix listing runs last and decides the code.
        {{QStringLiteral("--xovIdx"), QStringLiteral("lib"), QStringLiteral("--suffixes")}, 0},
        {{QStringLiteral("--suffixes"), QStringLiteral("--wbxgen"), QStringLiteral("src")}, 0},
    };
    for (const auto &c : cases) {
        const Result r = run(c.arguments + QStringList{QStringLiteral("--log"), QStringLiteral("console")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << "\n"
                                          << r.err.toStdString();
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

TEST_F(Startup, ConsoleLogWritesNoLogDirectory)
{
    const Result r = run({QStringLiteral("--suffixes"), QStringLiteral("--log"), QStringLiteral("console")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("[Debug]    main.cpp                  Starting Scriptrun")));
    EXPECT_FALSE(logDir().exists());
}

TEST_F(Startup, RedrawIntervalIsTakenFromOneToAThousand)
{
    const struct
    {
        const char *value;
        const char *line;
    } cases[] = {
        {"1000", "Setting LevelMeter redraw interval to 1000 ms"},
        {"0", "Ignoring illegal redrawItv argument 0"},
        {"1001", "Ignoring illegal redrawItv argument 1001"},
        {"fast", "Ignoring illegal redrawItv argument 0"},
    };
    for (const auto &c : cases) {
        QProcess *p = startInteractive({QStringLiteral("--redrawItv"), QString::fromLatin1(c.value)});
        EXPECT_TRUE(waitForError(*p, QString::fromLatin1(c.line))) << c.value;
        p->kill();
        p->waitForFinished(waitMs);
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
}

TEST_F(Startup, EscapedExceptionOfAHeadlessRunIsReportedAndEndsWithOne)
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
        ASSERT_TRUE(p.waitForFinished(waitMs));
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

TEST_F(Startup, FileOpenRequestOfThePlatformBecomesASignal)
{
    QProcess p;
    p.setProcessEnvironment(env);
    const QString path = QStringLiteral("/tmp/B\u00fchne.kyrp");
    p.start(QStringLiteral(OST_APP_PROBE), {QStringLiteral("fileopen"), path});
    ASSERT_TRUE(p.waitForFinished(waitMs));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("file: ") + path + QLatin1Char('\n'));
}
