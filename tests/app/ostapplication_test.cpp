// The application object in real processes of a small probe program around it: single instance, hand-over,
// escaped exceptions, file-open requests.

#include "app/ostapplication.h"

#include "tests/app/processfixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using OstTest::processWaitMs;

class OstApplicationProcess : public OstTest::ProcessFixture
{
protected:
    void TearDown() override
    {
        ProcessFixture::TearDown();
        // A killed first instance leaves its segment; the next test's key file may map to the same one.
        send(QStringLiteral("cleanup"));
    }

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
};

} // namespace

TEST(OstApplicationKey, Sha256Base64WithSlashesReplaced)
{
    const QString key = OstApplication::instanceKey(QStringLiteral("Morvane"), QStringLiteral("System"));
    EXPECT_EQ(key.size(), 44);
    EXPECT_TRUE(key.endsWith(QLatin1Char('=')));
    EXPECT_NE(key, OstApplication::instanceKey(QStringLiteral("Morvane"), QStringLiteral("Other")));
    // Python's hashlib and base64 over "OstApplication" "MorvaneProbe" "Probe": two slashes in a row.
    EXPECT_EQ(OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe")),
              QStringLiteral("0Ax8F64s6NL__0XrmRNfo4j8WKAE8duCHf3wE+2b5Cw="));
}

TEST_F(OstApplicationProcess, FirstInstanceSocketIsTheUsersOnly)
{
    startFirst();
    const QByteArray socketPath = QFile::encodeName(
        root.filePath(QStringLiteral("tmp/") +
                      OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"))));
    struct stat st = {};
    ASSERT_EQ(stat(socketPath.constData(), &st), 0) << socketPath.constData();
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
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

// The first instance holds the segment a moment before it listens; a second start in that moment waits for
// it.
TEST_F(OstApplicationProcess, SecondStartWaitsForAFirstThatIsNotListeningYet)
{
    QProcess *first =
        startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("late"), QStringLiteral("first")});
    ASSERT_TRUE(waitForError(*first, QStringLiteral("segment"))) << errorsOf(*first).toStdString();
    QProcess *second =
        startKept(QStringLiteral(OST_APP_PROBE), {QStringLiteral("send"), QStringLiteral("late")});
    // Let the first listen once the second has found no server and sleeps before its next try.
    const QString wchan = QStringLiteral("/proc/%1/wchan").arg(second->processId());
    bool sleeping = false;
    for (int i = 0; i < processWaitMs / 10 && !sleeping && second->state() != QProcess::NotRunning; ++i) {
        sleeping = readFile(wchan).contains(QStringLiteral("nanosleep"));
        if (!sleeping)
            second->waitForFinished(10);
    }
    if (!sleeping && second->state() != QProcess::NotRunning)
        GTEST_SKIP() << "the kernel does not tell where a process waits";
    first->write("go\n");
    ASSERT_TRUE(first->waitForBytesWritten(processWaitMs));
    ASSERT_TRUE(second->waitForFinished(processWaitMs));
    EXPECT_EQ(second->exitCode(), 0) << errorsOf(*second).toStdString();
    EXPECT_TRUE(waitForError(*first, QStringLiteral("message: late"))) << errorsOf(*first).toStdString();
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
