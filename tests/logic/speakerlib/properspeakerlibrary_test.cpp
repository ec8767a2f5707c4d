/*
 * Checks how a ProperSpeakerLibrary finds packages in the user's folder and in the built-in
 * resources, which of them it loads, and what it logs about the rest. A test writes small packages
 * below the fixture's data folder, constructs the library over it, and calls scanPackages while a
 * ScanLog collects the messages. The log lines show the order and the reason of each decision;
 * packageInfo, packageFilePath and simulationFilter then show the state that is left. An id
 * without a record is recognised by a version of -1.
 */
#include "logic/speakerlib/properspeakerlibrary.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/builtinresources.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <stdexcept>

using Tav::ProperSpeakerLibrary;

namespace {

// Every message while it lives, with its level; a hook sees each one as it is logged.
class ScanLog
{
public:
    // The previous handler is kept for the destructor to put back. Only one ScanLog may live at a
    // time, because there is a single current() pointer and the destructor sets it to null instead
    // of restoring an earlier instance.
    ScanLog() : m_previous(qInstallMessageHandler(&ScanLog::handle)) { current() = this; }
    ~ScanLog()
    {
        // The handler goes back first, so that no message can reach handle() once the pointer is
        // null and be dropped there.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    // Keeps the order of logging, so tests can compare whole lists and thereby check the sequence
    // too.
    QStringList lines(QtMsgType type) const
    {
        QStringList out;
        for (const auto &line : m_lines)
            if (line.first == type)
                out << line.second;
        return out;
    }
    QStringList all() const
    {
        QStringList out;
        for (const auto &line : m_lines)
            out << line.second;
        return out;
    }
    void clear() { m_lines.clear(); }

    // Runs synchronously inside the logging call, so the code that logged is still on the stack.
    // That lets a test act in the middle of a load. May be left empty.
    std::function<void(const QString &)> hook;

private:
    // Qt takes a plain function pointer with no user data, so the static handler can find its
    // instance only through a static pointer. Returning a reference lets the constructor and
    // destructor assign it.
    static ScanLog *&current()
    {
        static ScanLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        ScanLog *log = current();
        if (!log)
            return;
        // Stored before the hook runs, so a hook that reads the log already finds the message that
        // triggered it.
        log->m_lines.append({type, message});
        if (log->hook)
            log->hook(message);
    }

    QtMessageHandler m_previous;
    QList<QPair<QtMsgType, QString>> m_lines;
};

// Gives a path as QDebug prints a QString, in double quotes. Only the quotes are added, so it
// matches for paths without characters that QDebug would escape.
QString quotedPath(const QString &path)
{
    return '"' + path + '"';
}

class ProperSpeakerLibraryTest : public OstTest::PersistenceTest
{
protected:
    QString dataDir() const { return path("data"); }
    QString userDir() const { return path("data/speaker_library"); }

    // Goes through a real file, because writeZip writes to a path while the resources want bytes.
    // The scratch file is removed again, so successive calls may share one path. Failures are
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    static QByteArray packageBytes(const QString &scratch, const QJsonObject &definition)
    {
        OstTest::writeZip(scratch, {{"speaker_library", OstTest::encipheredDefinition(definition)}});
        QFile file(scratch);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QFile::remove(scratch);
        return bytes;
    }

    // The name may hold a subfolder, as in "sub/h.wbx"; its parent folders are made first. The
    // returned path is the one the log lines and packageFilePath are compared with.
    QString userPackage(const QString &name, const QJsonObject &definition)
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(userDir() + "/" + name).path()));
        const QString file = userDir() + "/" + name;
        OstTest::writeZip(file, {{"speaker_library", OstTest::encipheredDefinition(definition)}});
        return file;
    }

    static QJsonObject definition(const QString &id, int version = 2)
    {
        QJsonObject d = OstTest::minimalDefinition(id);
        d["version"] = version;
        return d;
    }
};

// A library whose load of one file throws what no package reader names.
class ThrowingLibrary : public ProperSpeakerLibrary
{
public:
    using ProperSpeakerLibrary::ProperSpeakerLibrary;

protected:
    // The scan reaches each file through this virtual call, so a throw here looks to it like a
    // load that failed.
    void addPackage(const QString &path) override
    {
        if (path.endsWith("boom.wbx"))
            throw std::out_of_range("bad index 7");
        ProperSpeakerLibrary::addPackage(path);
    }
};

} // namespace

TEST_F(ProperSpeakerLibraryTest, MissingFolderIsCreatedAndEmptyFoldersGiveAnEmptyLibrary)
{
    // Installed before the library is built, because the message about the folder comes from the
    // constructor.
    ScanLog log;
    ProperSpeakerLibrary library(QDir(dataDir()), nullptr);
    EXPECT_EQ(log.lines(QtDebugMsg), QStringList{"Creating speaker_lib dir..."});
    EXPECT_TRUE(QFileInfo(userDir()).isDir());
    EXPECT_EQ(library.packageDir().absolutePath(), userDir());
    EXPECT_FALSE(ProperSpeakerLibrary::builtInPackageDir().has_value());
    EXPECT_TRUE(library.packageFiles().isEmpty());
    library.scanPackages();
    EXPECT_EQ(library.packageInfo("acme.line").version, -1);

    log.clear();
    // The folder exists by now, so a second construction must stay silent.
    ProperSpeakerLibrary again(QDir(dataDir()), nullptr);
    EXPECT_TRUE(log.all().isEmpty());
}

TEST_F(ProperSpeakerLibraryTest, ScanLogsEveryCandidateAndGoesOn)
{
    QJsonObject noVendor = definition("acme.novendor");
    noVendor.remove("vendor_id");
    QJsonObject notSet = definition("acme.notset");
    notSet.remove("wbx_id"); // never read
    // The library reports 255 as NOT_SET. As wbx_id is missing too, getting that message instead
    // of a parse error shows that the vendor is checked before the id is read.
    notSet["vendor_id"] = 255;
    QJsonObject failsLate = definition("acme.other");
    // The entry is a number where an object is expected. The id has been read and "Adding WBX"
    // logged by the time this fails, so the failure comes after the duplicate check.
    failsLate["filters"] = QJsonArray{1};

    // Files are taken in case-sensitive order: 'B' (66) sorts before 'a' (97). Version 5 therefore
    // loads first and version 6 is the duplicate; ignoring case would swap them.
    const QString upper = userPackage("B.wbx", definition("acme.line", 5));
    const QString lower = userPackage("a.wbx", definition("acme.line", 6));
    const QString late = userPackage("c-late.wbx", failsLate);
    const QString afterLate = userPackage("d-other.wbx", definition("acme.other"));
    const QString generic = userPackage("e-generic.wbx", definition("generic.preset_lib"));
    const QString vendor255 = userPackage("f-notset.wbx", notSet);
    const QString withoutVendor = userPackage("g-novendor.wbx", noVendor);
    // Packages in subfolders are not candidates: this one appears neither in packageFiles nor in
    // the log.
    userPackage("sub/h.wbx", definition("acme.sub"));
    // The extension is not a filter. The text file is listed like the others and fails only when
    // it is opened as a package.
    const QString text = userDir() + "/i.txt";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a zip");
    }

    ProperSpeakerLibrary library(QDir(dataDir()), nullptr);
    EXPECT_EQ(library.packageFiles(),
              QStringList({upper, lower, late, afterLate, generic, vendor255, withoutVendor, text}));
    ScanLog log;
    library.scanPackages();

    const QStringList expected = {
        "Try parse " + quotedPath(upper),
        "Adding WBX " + quotedPath(upper) + " ...",
        "Try parse " + quotedPath(lower),
        "Skipping duplicate WBX " + quotedPath(lower) + " (id= \"acme.line\" ), already loaded from " +
            quotedPath(upper),
        "Try parse " + quotedPath(late),
        "Adding WBX " + quotedPath(late) + " ...",
        "Error in " + quotedPath(late) +
            " : ConfigurationError: Couldn't parse \"speaker_library::$.filters\": Expected an array of "
            "objects.",
        // A copy that failed to load does not block one that loads.
        "Try parse " + quotedPath(afterLate),
        "Adding WBX " + quotedPath(afterLate) + " ...",
        "Try parse " + quotedPath(generic),
        "Skipping user provided preset lib " + quotedPath(generic),
        "Try parse " + quotedPath(vendor255),
        "WBXs with vendorId NOT_SET are unsupported",
        "Try parse " + quotedPath(withoutVendor),
        "Error in " + quotedPath(withoutVendor) +
            " : ConfigurationError: Couldn't parse \"speaker_library::$.vendor_id\": Expected an integer.",
        "Try parse " + quotedPath(text),
        "Error in " + quotedPath(text) + " : ConfigurationError: Couldn't parse " + quotedPath(text) +
            ": Failed to open config file",
    };
    EXPECT_EQ(log.all(), expected);
    // One warning for each refused file: the duplicate, the late failure, the user's preset lib,
    // vendor 255, the missing vendor and the text file. "Try parse" and "Adding" lines have
    // another level.
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 6);
    EXPECT_EQ(library.packageInfo("acme.line").version, 5);
    EXPECT_EQ(library.packageFilePath("acme.line"), upper);
    EXPECT_TRUE(library.packageInfo("acme.other").loaded);
    EXPECT_EQ(library.packageFilePath("acme.other"), afterLate);
    EXPECT_EQ(library.packageInfo("generic.preset_lib").version, -1);
    EXPECT_EQ(library.packageInfo("acme.sub").version, -1);
}

TEST_F(ProperSpeakerLibraryTest, BuiltInPackagesComeAfterTheUsersOnes)
{
    const QString user = userPackage("x.wbx", definition("acme.line", 7));
    const QString scratch = path("scratch.zip");
    // The built-in x.wbx has the id of the user's package, but version 1 against 7. The entries
    // are given out of order, while packageFiles lists them sorted by name after the user's files.
    OstTest::TestResources resources(
        path("res"), {{"vendor/speaker_library/x.wbx", packageBytes(scratch, definition("acme.line", 1))},
                      {"vendor/speaker_library/generic.wbx", packageBytes(scratch, definition("generic.preset_lib", 3))},
                      {"vendor/speaker_library/z.wbx", packageBytes(scratch, definition("acme.z", 4))}});
    ASSERT_TRUE(ProperSpeakerLibrary::builtInPackageDir().has_value());
    const QString builtIn = ":/vendor/speaker_library";
    ProperSpeakerLibrary library(QDir(dataDir()), nullptr);
    EXPECT_EQ(library.packageFiles(),
              QStringList({user, builtIn + "/generic.wbx", builtIn + "/x.wbx", builtIn + "/z.wbx"}));
    ScanLog log;
    library.scanPackages();
    EXPECT_EQ(log.lines(QtWarningMsg),
              QStringList{"Skipping duplicate WBX \":/vendor/speaker_library/x.wbx\" (id= "
                          "\"acme.line\" ), already loaded from " +
                          quotedPath(user)});
    EXPECT_TRUE(log.all().contains("Adding Preset Lib \":/vendor/speaker_library/generic.wbx\" ..."));
    EXPECT_EQ(library.packageInfo("acme.line").version, 7);
    EXPECT_EQ(library.packageInfo("generic.preset_lib").version, 3);
    EXPECT_TRUE(library.packageInfo("generic.preset_lib").loaded);
    EXPECT_EQ(library.packageInfo("acme.z").version, 4);

    // Even with the built-in folder present, the user's copy of the generic library is refused.
    const QString userGeneric = userPackage("generic.wbx", definition("generic.preset_lib", 9));
    log.clear();
    library.scanPackages();
    // "generic.wbx" sorts before "x.wbx" in the user's folder, so its refusal is the first
    // warning. value(0) gives an empty string if there is none, which fails the comparison instead
    // of reading past the list.
    EXPECT_EQ(log.lines(QtWarningMsg).value(0),
              "Skipping user provided preset lib " + quotedPath(userGeneric));
    EXPECT_EQ(library.packageInfo("generic.preset_lib").version, 3);
}

TEST_F(ProperSpeakerLibraryTest, RescanForgetsRemovedPackages)
{
    QJsonObject withFilter = definition("acme.gone");
    withFilter["filters"] = QJsonArray{QJsonObject{{"filter_id", "f"}, {"strategy", "gain_delay"}, {"gain_db", 1.0},
                                                   {"delay_ms", 0.0}}};
    const QString gone = userPackage("gone.wbx", withFilter);
    userPackage("stays.wbx", definition("acme.stays"));
    ProperSpeakerLibrary library(QDir(dataDir()), nullptr);
    library.scanPackages();
    ASSERT_TRUE(library.packageInfo("acme.gone").loaded);
    // Asserted before the removal, as the null check after the rescan would prove nothing if the
    // filter had never been there.
    ASSERT_NE(library.simulationFilter("acme.gone", "f"), nullptr);
    ASSERT_TRUE(QFile::remove(gone));
    library.scanPackages();
    EXPECT_EQ(library.packageInfo("acme.gone").version, -1);
    EXPECT_EQ(library.simulationFilter("acme.gone", "f"), nullptr);
    EXPECT_TRUE(library.packageInfo("acme.stays").loaded);
}

TEST_F(ProperSpeakerLibraryTest, RescanIsRefusedWhileALoadRuns)
{
    const QString file = userPackage("a.wbx", definition("acme.line"));
    OstTest::EmptyRepo repository;
    // A repository is needed here: with nullptr, as in the other tests, a load does not log the
    // "does not exist in" line that the hook waits for.
    ProperSpeakerLibrary library(QDir(dataDir()), &repository);
    ScanLog log;
    // The last log line of the load reaches a handler that removes the file and asks for a rescan, which would
    // empty the tables under the load. (Its own warning bypasses the handler: Qt does not nest handlers.)
    bool asked = false;
    log.hook = [&](const QString &message) {
        if (!asked && message.contains("does not exist in")) {
            asked = true;
            EXPECT_TRUE(library.isLoading());
            EXPECT_TRUE(QFile::remove(file));
            // Must return without touching the tables, since isLoading() is true. If it ran, the
            // file would be gone and the record lost.
            library.scanPackages();
        }
    };
    library.scanPackages();
    // The hook captures locals by reference, and asked is destroyed before log, so it is dropped
    // before the scope ends.
    log.hook = nullptr;
    EXPECT_TRUE(asked);
    EXPECT_FALSE(library.isLoading());
    const Tav::WbxDescription record = library.packageInfo("acme.line");
    // The file is already deleted, so a loaded record of version 2, the default of definition(),
    // can only come from the load that was interrupted.
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(record.version, 2);
}

TEST_F(ProperSpeakerLibraryTest, AnyStandardErrorOfAPackageIsLoggedAndSkipped)
{
    // "boom" sorts before "next", so finding acme.next loaded shows that the scan went on after
    // the exception.
    const QString boom = userPackage("boom.wbx", definition("acme.boom"));
    userPackage("next.wbx", definition("acme.next"));
    ThrowingLibrary library(QDir(dataDir()), nullptr);
    ScanLog log;
    library.scanPackages();
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{"Error in " + quotedPath(boom) + " : bad index 7"});
    EXPECT_TRUE(library.packageInfo("acme.next").loaded);
}

TEST_F(ProperSpeakerLibraryTest, FolderThatCannotBeMadeEndsTheProgram)
{
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    // A plain file with the folder's name makes creating the folder fail.
    QFile blocker(userDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // In this style the child process starts the test binary afresh and runs this test from its
    // beginning, so the blocker is made there too. A bare fork would be risky in a process with
    // several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ ProperSpeakerLibrary library(QDir(dataDir()), nullptr); }, "Failed to create speaker_lib directory\\.");
}
