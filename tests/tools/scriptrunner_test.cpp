/*
 * Tests the making of a fresh "out" folder, the tally that turns the codes of several jobs into
 * one exit code, and the runner that carries out the jobs. The folder tests work through the
 * process-wide working directory, so each of them switches it and puts it back. The tally and
 * runner tests connect their spies before the first report or job and run no event loop, so they
 * pass only when the signals arrive during the calls themselves. A code travels as the first
 * argument of the runner's finished signal, a message as the first of failed.
 */
#include "tools/jobtally.h"
#include "tools/outputdirectory.h"
#include "tools/scriptrunner.h"

#include "logic/presets/dcruniversal.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs a test inside a temporary working directory.
struct InTempDir
{
    InTempDir() : saved(QDir::currentPath()) { QDir::setCurrent(tmp.path()); }
    // The destructor body runs before the members are destroyed, so the process has left the
    // folder by the time tmp removes it.
    ~InTempDir() { QDir::setCurrent(saved); }
    QTemporaryDir tmp;
    QString saved;
};

} // namespace

TEST(MakeOutputDirectory, KeepsEarlierResultsUnderTheNextFreeNumber)
{
    InTempDir cwd;
    const QDir dir(cwd.tmp.path());

    EXPECT_TRUE(Zos::makeOutputDirectory());
    EXPECT_TRUE(dir.exists(QStringLiteral("out")));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which marks
    // this run's folder for the check after the next call.
    QFile(dir.filePath(QStringLiteral("out/first.json"))).open(QIODevice::WriteOnly);

    EXPECT_TRUE(Zos::makeOutputDirectory());
    EXPECT_TRUE(dir.exists(QStringLiteral("out (1)/first.json")));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).isEmpty());

    // "out (2)" is taken by a file: the next free number is 3.
    QFile(dir.filePath(QStringLiteral("out (2)"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(Zos::makeOutputDirectory());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out (3)"))).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out (2)"))).isFile());
    EXPECT_TRUE(dir.exists(QStringLiteral("out")));

    // A dangling link named "out" is moved aside like a folder.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).removeRecursively());
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("out"))));
    EXPECT_TRUE(Zos::makeOutputDirectory());
    // QFileInfo::exists follows links and would answer false for a dangling one, so the moved
    // entry is recognised by isSymLink.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out (4)"))).isSymLink());
    const QFileInfo made(dir.filePath(QStringLiteral("out")));
    // isDir follows links too, so the second condition is needed to tell a real folder from a link
    // to one.
    EXPECT_TRUE(made.isDir() && !made.isSymLink());
}

// A recompute folder naming the earlier "out", however written, follows it to its new name; others stay.
TEST(MakeOutputDirectory, RecomputeFolderFollowsTheMovedRun)
{
    InTempDir cwd;
    const QDir dir(cwd.tmp.path());
    // The temporary path may itself lead through a link; followed names are expected in canonical
    // form.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(dir.mkpath(QStringLiteral("other")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("out2")));
    const struct
    {
        QString given;
        QString expected; // relative to the folder; empty: unchanged
    } cases[] = {{"out", "out (1)"},
                 {"./out", "out (2)"},
                 {"out/", "out (3)"},
                 {canonical + "/out", "out (4)"},
                 {"out/sub", "out (5)/sub"},
                 {"other", ""},
                 {"out2", ""},
                 {"nowhere", ""}};
    // Every round moves one "out" aside, so the numbers count the cases: "out/sub" is the fifth
    // and becomes "out (5)/sub". The last three move an "out" as well, yet their own text must
    // stay as given, still relative; "out2" shares only the first letters.
    for (const auto &c : cases) {
        ASSERT_TRUE(dir.mkpath(QStringLiteral("out/sub")));
        QString recompute = c.given;
        EXPECT_TRUE(Zos::makeOutputDirectory(&recompute));
        EXPECT_EQ(recompute, c.expected.isEmpty() ? c.given : canonical + "/" + c.expected)
            << c.given.toStdString();
        QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
    }
}

TEST(MakeOutputDirectory, AnswersFalseWhereNoFreshFolderCanBeMade)
{
    const QString saved = QDir::currentPath();
    // Nothing can be made in /proc, even by root.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc")));
    const bool made = Zos::makeOutputDirectory();
    // Restored before the check, as later tests in this process would otherwise start in /proc.
    QDir::setCurrent(saved);
    EXPECT_FALSE(made);
}

TEST(JobTally, EndsOnceWhenAllReportedWithTheFirstFailure)
{
    // The code expected is the first one that is not 0 in the order of reporting, neither the
    // largest nor the last: 0, 3, 1 gives 3 and 2, 1, 0 gives 2.
    const struct
    {
        QList<int> codes;
        int exitCode;
    } cases[] = {
        {{0}, 0}, {{0, 0, 0}, 0}, {{1, 0}, 1}, {{0, 2}, 2}, {{0, 3, 1}, 3}, {{2, 1, 0}, 2},
    };
    for (const auto &c : cases) {
        Zos::JobTally tally;
        QSignalSpy spy(&tally, &Zos::JobTally::allFinished);
        tally.expect(c.codes.size());
        for (int i = 0; i < c.codes.size(); ++i) {
            // Checked ahead of each report, so a failure among the earlier ones must not end the
            // tally early: with 1, 0 the signal still waits for the second.
            EXPECT_EQ(spy.count(), 0) << "ended before the last job reported";
            tally.record(c.codes.at(i));
        }
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.exitCode);
        tally.record(5); // a stray report changes nothing
        EXPECT_EQ(spy.count(), 1);
        // In the cases of zeros only, a counted 5 would become the first failure; an exit code
        // still at 0 shows that it was dropped.
        EXPECT_EQ(tally.exitCode(), c.exitCode);
    }
}

TEST(ScriptRunner, EveryJobEmitsFinishedOnceWithItsCode)
{
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    Zos::ScriptRunner runner(repository);
    QSignalSpy spy(&runner, &Zos::ScriptRunner::finished);

    runner.dumpSpeakerLibraryIndex(QStringLiteral("lib"));
    runner.runWbxForge(QStringLiteral("src"));
    runner.runScriptedQem(QStringLiteral("design.json"), QString());
    runner.printFileSuffixes();

    // The spy lists the signals in the order of the calls above, so the index tells which job a
    // code belongs to.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0); // a folder that does not exist holds no package
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(3).at(0).toInt(), 0);
}

// A stop asked before a job starts it not; one that came during a job ends it with the stop's code and a line
// naming the job, whatever the job's own end. (The request is process-wide and never made here, so the stop
// code is 128 + 0.)
TEST(ScriptRunner, AStopBeforeOrDuringAJobIsReportedWithItsLine)
{
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    const struct
    {
        std::function<void(Zos::ScriptRunner &)> job;
        const char *name;
    } jobs[] = {
        {[](Zos::ScriptRunner &r) { r.dumpSpeakerLibraryIndex(QStringLiteral("lib")); }, "the index dump"},
        {[](Zos::ScriptRunner &r) { r.runWbxForge(QStringLiteral("src")); }, "the package forge"},
        {[](Zos::ScriptRunner &r) { r.runScriptedQem(QStringLiteral("design.json"), QString()); },
         "the design run"},
        {[](Zos::ScriptRunner &r) { r.printFileSuffixes(); }, "the suffix listing"},
    };
    for (const auto &j : jobs) {
        for (const int from : {0, 1}) {
            SCOPED_TRACE(std::string(j.name) + (from ? " during" : " before"));
            Zos::ScriptRunner runner(repository);
            int asked = 0;
            // With from 0 the first question is already answered yes, before the job starts. With
            // from 1 the first answer is no (0 >= 1) and the second yes (1 >= 1), so the job
            // starts and the stop is found at a later check.
            runner.setStopCheck([&asked, from] { return asked++ >= from; });
            QSignalSpy finished(&runner, &Zos::ScriptRunner::finished);
            QSignalSpy failed(&runner, &Zos::ScriptRunner::failed);
            testing::internal::CaptureStdout();
            j.job(runner);
            // Fetched before any ASSERT can leave the test, since an early return would keep
            // standard output captured.
            const std::string printed = testing::internal::GetCapturedStdout();
            ASSERT_EQ(finished.count(), 1);
            EXPECT_EQ(finished.at(0).at(0).toInt(), 128);
            ASSERT_GE(failed.count(), 1);
            // A job may first report a failure of its own, so the stop's line is looked for in the
            // last message and the count above is only a lower bound.
            EXPECT_EQ(failed.last().at(0).toString(),
                      QStringLiteral("Stopped %1 %2")
                          .arg(QLatin1String(from ? "after" : "before"), QLatin1String(j.name)));
            EXPECT_TRUE(runner.stopReported());
            if (from == 0)
                EXPECT_EQ(printed, "") << "a job stopped before it starts prints nothing";
        }
    }
}
