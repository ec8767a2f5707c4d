#include "tools/outputdirectory.h"
#include "tools/scriptrunner.h"

#include "logic/presets/dcruniversal.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs a test inside a temporary working directory.
struct InTempDir
{
    InTempDir() : saved(QDir::currentPath()) { QDir::setCurrent(tmp.path()); }
    ~InTempDir() { QDir::setCurrent(saved); }
    QTemporaryDir tmp;
    QString saved;
};

} // namespace

TEST(MakeOutputDirectory, KeepsEarlierResultsUnderTheNextFreeNumber)
{
    InTempDir cwd;
    const QDir dir(cwd.tmp.path());

    Zos::makeOutputDirectory();
    EXPECT_TRUE(dir.exists(QStringLiteral("out")));
    QFile(dir.filePath(QStringLiteral("out/first.json"))).open(QIODevice::WriteOnly);

    Zos::makeOutputDirectory();
    EXPECT_TRUE(dir.exists(QStringLiteral("out (1)/first.json")));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).isEmpty());

    // "out (2)" is taken by a file: the next free number is 3.
    QFile(dir.filePath(QStringLiteral("out (2)"))).open(QIODevice::WriteOnly);
    Zos::makeOutputDirectory();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out (3)"))).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out (2)"))).isFile());
    EXPECT_TRUE(dir.exists(QStringLiteral("out")));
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

    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(3).at(0).toInt(), 0);
}
