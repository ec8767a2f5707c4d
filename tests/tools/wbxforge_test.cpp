/*
 * Runs Zos::forgeWbx end to end inside a temporary tree and judges it by its exit code, its log
 * lines and the files it leaves. A run takes a folder below "wbx_forge", finds the definition and
 * source folder of the same name under SPEAKERLIBDIR and the balloons under BALLOONDIR, and writes
 * the package into the current folder. The package passes through the names .building and
 * .validating and ends as .wbx or .broken. The tests expect 0 for a good package, 2 for a failed
 * build and 3 when validation or a later rename fails. Environment, current folder and forge file
 * operations belong to the whole process, so the fixture sets them before a test and restores them
 * afterwards.
 */
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/process/stoprequest.h"
#include "logic/speakerlib/zipentry.h"
#include "tests/logic/persistence/persistencefixture.h"
#include "tests/tools/forgefixture.h"
#include "tools/wbxforge.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>

using OstTest::fileBytes;
using OstTest::writeFile;

namespace {

// The members are public because the case tables hold lambdas that reach them through a WbxForge
// reference. Each TEST_F body belongs to a derived class, which could not use protected members
// through a reference to the base.
class WbxForge : public ::testing::Test
{
public:
    // The folders come first, then the old environment is saved, and only then are the variables
    // pointed into the temporary tree. Saving after the qputenv calls would make TearDown restore
    // the test's own paths.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = QDir(tmp.path());
        for (const char *sub : {"lib", "balloons", "data/wbx_forge", "cwd", "xdg"})
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
        saveEnv("SPEAKERLIBDIR");
        saveEnv("BALLOONDIR");
        saveEnv("XDG_DATA_HOME");
        qputenv("SPEAKERLIBDIR", lib().toUtf8());
        qputenv("BALLOONDIR", root.filePath("balloons").toUtf8());
        qputenv("XDG_DATA_HOME", root.filePath("xdg").toUtf8());
        // Kept before the switch, as the forge writes its packages into the current folder and
        // TearDown has to find the way back.
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(cwd()));
    }

    void TearDown() override
    {
        // Leaves the temporary tree before tmp deletes it, which happens when the fixture is
        // destroyed after TearDown.
        QDir::setCurrent(oldCurrent);
        for (const auto &saved : env) {
            // A null array marks a variable that was not set, so it is removed again. The test is
            // isNull and not isEmpty, because a variable that was set to an empty text has to come
            // back as set.
            if (saved.second.isNull())
                qunsetenv(saved.first);
            else
                qputenv(saved.first, saved.second);
        }
        // The operations outlive a test. FailedZipAndRenamesAreReported installs a lambda that
        // refers to its own local variables, which must not be called once that test has returned.
        Zos::setForgeFileOperations(Zos::defaultForgeFileOperations());
    }

    // A fresh source layout and current folder between the cases of one test.
    void reset()
    {
        // The forged folders below data/wbx_forge are not cleared here, so a later case also meets
        // what an earlier run left there.
        for (const char *sub : {"lib", "balloons", "cwd"}) {
            QDir(root.filePath(QString::fromLatin1(sub))).removeRecursively();
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
        }
        // Cases unset these variables or point them elsewhere, so each fresh layout sets them
        // again.
        qputenv("SPEAKERLIBDIR", lib().toUtf8());
        qputenv("BALLOONDIR", root.filePath("balloons").toUtf8());
        // The path is the same as before, but the folder behind it was deleted and made anew.
        // Without this call the process would stay in the deleted folder and relative file names
        // would lead nowhere.
        ASSERT_TRUE(QDir::setCurrent(cwd()));
    }

    void saveEnv(const char *name)
    {
        // Only the pointer to the name is stored, so the name must live until TearDown, as a
        // string literal does.
        env.push_back({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    }

    QString lib() const { return root.filePath("lib"); }
    QString cwd() const { return root.filePath("cwd"); }
    // The last part of this path picks the definition and the source folder and also gives the
    // package its name: "speakerA" reads speakerA.json and yields speakerA.wbx.
    QString forge(const QString &name = QStringLiteral("speakerA")) const
    {
        return root.filePath("data/wbx_forge/" + name);
    }
    QString inCwd(const QString &name) const { return QDir(cwd()).filePath(name); }

    // speakerA.json and the folder speakerA with a measurement and the preset database.
    void writeSource(const QJsonObject &definition, const QString &name = QStringLiteral("speakerA"))
    {
        // The file name is the whole link between definition and folder: both carry the name given
        // here, and a test that forges another folder has to pass that name too. A test that needs
        // presets.ddd adds it itself.
        writeFile(QDir(lib()).filePath(name + ".json"), QJsonDocument(definition).toJson());
        writeFile(QDir(lib()).filePath(name + "/meas/a.dat"), "measurement a");
    }
    void writeBalloon(const QString &folder)
    {
        // The folder is relative to BALLOONDIR, in the same form as the spk_dir of a balloon
        // measurement, so both can be given the same text.
        writeFile(root.filePath("balloons/" + folder + "/p000.spk"), "balloon");
    }

    int run(const QString &folder, QString *failure = nullptr)
    {
        // Goes through the public entry point, so a test sees the exit code and the failure text a
        // caller would get. Tests that look only at the code leave failure null.
        return Zos::forgeWbx(folder, OstTest::toolsRepository(), failure);
    }

    QTemporaryDir tmp;
    QDir root;
    QString oldCurrent;
    std::vector<std::pair<const char *, QByteArray>> env;
};

TEST_F(WbxForge, BuildsAValidPackageWithEncipheredDefinitionAndBalloons)
{
    // One measurement of each kind: the dat file comes from the source folder, the balloon folder
    // from BALLOONDIR. Both must end up in the one package under their relative paths.
    const QJsonObject definition =
        OstTest::forgeDefinition("acme.a", {OstTest::datMeasurement("m1", "meas/a.dat"),
                                            OstTest::balloonMeasurement("m2", "bal/one")});
    writeSource(definition);
    OstTest::writePresetDb(QDir(lib()).filePath("speakerA/presets.ddd"), {{"acme.line", "top", "p1"}});
    writeBalloon("bal/one");
    // Read before the run, so that the later comparisons would also notice a forge that changed
    // its own source.
    const QByteArray source = fileBytes(QDir(lib()).filePath("speakerA.json"));
    // Left from an earlier run: replaced wholly.
    writeFile(forge() + "/stale.txt", "old");

    OstTest::LogCapture log;
    EXPECT_EQ(run(forge()), 0) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QtDebugMsg, "WBX Validation successful!"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "copy balloon:::   bal/one"), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QtDebugMsg, "acme.a : vid = 0x3"), 1) << log.lines().join('\n').toStdString();

    const QString package = inCwd("speakerA.wbx");
    QStringList entries = OstTest::zipListing(package);
    // Sorted because the order of entries in the archive is not part of what is tested. The exact
    // list also proves that stale.txt was not packed and that the definition appears only as
    // "speaker_library".
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"bal/", "bal/one/", "bal/one/p000.spk", "meas/", "meas/a.dat",
                                    "presets.ddd", "speaker_library"}));
    bool ok = false;
    // Deciphering must give back the source byte for byte, so a definition that was parsed and
    // written out again with other spacing would fail here.
    EXPECT_EQ(Ost::decryptPreset(OstTest::zipEntry(package, "speaker_library"), Ost::presetKeyText(), &ok),
              source);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fileBytes(QDir(lib()).filePath("speakerA.json")), source);
    EXPECT_FALSE(QFileInfo::exists(forge() + "/stale.txt"));
    // These are the names a package bears on its way or after a failed validation. After a success
    // only the final name may remain.
    for (const char *gone : {"speakerA.building", "speakerA.validating", "speakerA.broken"})
        EXPECT_FALSE(QFileInfo::exists(inCwd(gone))) << gone;
}

// A piston component whose response is "resp.spk", with its cabinet "cab.json".
QJsonObject withComponent(QJsonObject definition)
{
    // The element refers to its response by file name, so a test using this definition has to
    // write resp.spk and cab.json into the source folder itself.
    const QJsonObject piston = OstTest::pistonElement();
    const QJsonObject component{{"component_id", "acme.top"},
                                {"name", "top"},
                                {"weight", 12.5},
                                {"cabinet", "cab.json"},
                                {"next_pivot", QJsonArray{0.0, 0.0, -0.3}},
                                {"reference_point", QJsonArray{0.0, 0.0, 0.0}},
                                {"filter_settings", QJsonArray{"main"}},
                                {"is_sub", false},
                                {"type", "single_radiator"},
                                {"element", piston}};
    // The definition came in by value, so the caller's object keeps its own components.
    definition["speaker_components"] = QJsonArray{component};
    return definition;
}

TEST_F(WbxForge, ComponentModelsAreBuiltAndAnUnreadableMeasurementBreaksThePackage)
{
    writeSource(withComponent(OstTest::forgeDefinition("acme.a")));
    writeFile(QDir(lib()).filePath("speakerA/cab.json"),
              R"({"format_version": 1, "edges": [[[0, 0, 0], [0.5, 0.25, 1]]]})");
    writeFile(QDir(lib()).filePath("speakerA/resp.spk"), OstTest::responseSpkBytes());
    {
        // The inner scope ends this capture before the second one begins, so the lines of the good
        // run are not counted with those of the broken one.
        OstTest::LogCapture log;
        EXPECT_EQ(run(forge()), 0) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(inCwd("speakerA.wbx")));
    }

    // Cut inside the samples.
    writeFile(QDir(lib()).filePath("speakerA/resp.spk"), OstTest::responseSpkBytes().left(OstTest::responseSpkBytes().size() - 100));
    // The package of the first run is still in the current folder, as nothing is reset in between.
    // That is why this half checks for speakerA.broken but not for the absence of speakerA.wbx.
    OstTest::LogCapture log;
    QString failure;
    EXPECT_EQ(run(forge(), &failure), 3) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(inCwd("speakerA.broken")));
    // The loader's test build already reads the response: its reader's message is the critical line.
    EXPECT_EQ(log.count(QtCriticalMsg, "Could not read channel."), 1) << log.lines().join('\n').toStdString();
}

// Every speaker system is added to a design project and its speaker built: a system naming a part the package
// lacks breaks the package, as a design run would fail on it.
TEST_F(WbxForge, EverySpeakerSystemIsBuiltAsADesignRunWould)
{
    const auto writeArray = [this](const QJsonObject &definition) {
        // Without the reset the package of the valid run would remain, and the later check that no
        // speakerA.wbx exists would fail for every broken case.
        reset();
        writeSource(definition);
        writeFile(QDir(lib()).filePath("speakerA/cab.json"),
                  R"({"format_version": 1, "edges": [[[0, 0, 0], [0.5, 0.25, 1]]]})");
        writeFile(QDir(lib()).filePath("speakerA/resp.spk"), OstTest::responseSpkBytes());
    };
    {
        writeArray(OstTest::lineArrayDefinition());
        OstTest::LogCapture log;
        EXPECT_EQ(run(forge()), 0) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(inCwd("speakerA.wbx")));
    }
    const auto withSystemKey = [](const QString &key, const QJsonValue &value) {
        QJsonObject definition = OstTest::lineArrayDefinition();
        // The JSON accessors return copies, so changing the system alone would have no effect. The
        // changed copy is put into a new array, which then holds this one system, and so exactly
        // one "does not build" line is expected.
        QJsonObject system = definition["speaker_systems"].toArray()[0].toObject();
        system[key] = value;
        definition["speaker_systems"] = QJsonArray{system};
        return definition;
    };
    // Each case spoils one key of an otherwise valid system, so a failure can only come from that
    // key.
    const struct
    {
        const char *what;
        QJsonObject definition;
    } cases[] = {
        {"unknown component", withSystemKey("component_ids", QJsonArray{"~.missing"})},
        {"unknown frame", withSystemKey("frame_ids", QJsonArray{"~.nothere"})},
        {"no frame", withSystemKey("frame_ids", QJsonArray())},
    };
    for (const auto &c : cases) {
        writeArray(c.definition);
        OstTest::LogCapture log;
        // The build itself succeeds, since the definition is well formed and its files exist. The
        // fault shows only when the speaker is built during validation, hence 3 and a package kept
        // as speakerA.broken.
        EXPECT_EQ(run(forge()), 3) << c.what << "\n" << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count(QtCriticalMsg, "Speaker system acme.line.arr does not build:"), 1) << c.what;
        EXPECT_EQ(log.count(QtDebugMsg, "WBX Validation successful!"), 0) << c.what;
        EXPECT_TRUE(QFileInfo::exists(inCwd("speakerA.broken"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(inCwd("speakerA.wbx"))) << c.what;
    }
}

// A stop asked before the validation of a valid package ends it at its first check, with its line and the
// stop's code. The request is process-wide and cannot be taken back: the stop runs in a process of its own.
TEST_F(WbxForge, AStopBeforeTheValidationOfAValidPackageEndsItThere)
{
    writeSource(OstTest::lineArrayDefinition());
    writeFile(QDir(lib()).filePath("speakerA/cab.json"),
              R"({"format_version": 1, "edges": [[[0, 0, 0], [0.5, 0.25, 1]]]})");
    writeFile(QDir(lib()).filePath("speakerA/resp.spk"), OstTest::responseSpkBytes());
    // The package must be valid, or the child could end for another reason than the stop.
    ASSERT_EQ(run(forge()), 0);
    // In this style the child starts the test program anew and runs this test from its beginning,
    // so it forges a package in a temporary tree of its own. A plain fork would carry over only
    // the calling thread of a process that may have several.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is 128 plus the signal number, the usual shell convention: with SIGINT as 2 it
    // is 130. The pattern is matched against what the child wrote to stderr, and the dots are
    // escaped because it is a regular expression.
    EXPECT_EXIT(
        {
            Ost::requestStop(SIGINT);
            try {
                Zos::validateWbx(inCwd("speakerA.wbx"), OstTest::toolsRepository());
            } catch (const Ost::StopRequested &e) {
                // The message must go to stderr, as the death test looks for its text nowhere
                // else.
                std::fprintf(stderr, "%s\n", e.what());
                // Ends the child at once, without exit handlers or static destructors. If
                // validation returns normally, the child reaches the exit with 1 below, and the
                // test fails on the code.
                std::_Exit(e.exitCode());
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "Stopped before reading component acme\\.line\\.a");
}

TEST_F(WbxForge, MissingAndUnnecessaryFilesAreWarningsOnly)
{
    // meas/gone.dat is named here but not written, while notes.txt is written but not named. The
    // two warnings come from comparing the files the definition names with those in the package,
    // in both directions.
    writeSource(OstTest::forgeDefinition("acme.a", {OstTest::datMeasurement("m1", "meas/a.dat"),
                                                    OstTest::datMeasurement("m2", "meas/gone.dat")}));
    writeFile(QDir(lib()).filePath("speakerA/notes.txt"), "stray");
    OstTest::LogCapture log;
    EXPECT_EQ(run(forge()), 0);
    EXPECT_EQ(
        log.count(QtWarningMsg, "The following files seem to be missing from the WBX: (\"meas/gone.dat\")"),
        1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QtWarningMsg, "There seem to be unnecessary files in the WBX: (\"notes.txt\")"), 1);
    EXPECT_TRUE(QFileInfo::exists(inCwd("speakerA.wbx")));
}

TEST_F(WbxForge, PackageTheLoaderRefusesIsBroken)
{
    QJsonObject definition = OstTest::forgeDefinition("acme.a");
    // The build accepts a definition without wbx_id and only the loader insists on it. The result
    // is therefore 3 with a .broken file, not 2 as for a definition the build itself cannot read.
    definition.remove("wbx_id");
    writeSource(definition);
    OstTest::LogCapture log;
    QString failure;
    EXPECT_EQ(run(forge(), &failure), 3);
    EXPECT_EQ(log.count(QtCriticalMsg, "wbx_id\": Expected a string."), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(inCwd("speakerA.broken")));
    EXPECT_FALSE(QFileInfo::exists(inCwd("speakerA.wbx")));
    EXPECT_FALSE(failure.isEmpty());
}

TEST_F(WbxForge, RepeatedBuildsKeepEarlierPackages)
{
    writeSource(OstTest::forgeDefinition("acme.a"));
    // The first run writes speakerA.wbx, the second has to make room by using "(old)", and the
    // third finds that name taken and needs "(old 1)". Three builds thus leave three files, and
    // "(old 2)" would first appear with a fourth.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(run(forge()), 0);
    for (const char *kept : {"speakerA.wbx", "speakerA.wbx (old)", "speakerA.wbx (old 1)"})
        EXPECT_TRUE(QFileInfo(inCwd(kept)).isFile()) << kept;
    EXPECT_FALSE(QFileInfo::exists(inCwd("speakerA.wbx (old 2)")));
    // Blanks around the name are not part of the names in the current folder.
    writeSource(OstTest::forgeDefinition("acme.b"), " speakerB ");
    // The blanks do count when the source is looked up, as the definition is stored as " speakerB
    // .json". They are dropped only for the names of the package.
    EXPECT_EQ(run(forge(" speakerB ")), 0);
    EXPECT_TRUE(QFileInfo::exists(inCwd("speakerB.wbx")));
}

TEST_F(WbxForge, BuildFailuresEndWithTwoAndMoveNothing)
{
    const struct
    {
        const char *what;
        // The fixture is handed in as an argument, so these lambdas need no capture. They must
        // return void, since a failing ASSERT_ macro inside one of them leaves that lambda with a
        // plain return.
        std::function<void(WbxForge &)> prepare;
        QString folder;
        // Matched as a part of the failure text, because the full text may hold paths of the
        // temporary tree that differ from run to run.
        QString message;
    } cases[] = {
        {"no wbx_forge", [](WbxForge &) {}, "elsewhere/speakerA",
         "working dir must always contain the string \"wbx_forge\""},
        {"wbx_forge itself", [](WbxForge &) {}, "data/wbx_forge",
         "no subdirectory given inside \"wbx_forge\""},
        {"SPEAKERLIBDIR unset", [](WbxForge &) { qunsetenv("SPEAKERLIBDIR"); }, "data/wbx_forge/speakerA",
         "Please define SPEAKERLIBDIR before running."},
        {"BALLOONDIR unset with balloons",
         [](WbxForge &t) {
             // The definition has to name a balloon folder, so that the build has something to
             // look for under BALLOONDIR.
             t.writeSource(OstTest::forgeDefinition("acme.a", {OstTest::balloonMeasurement("m", "b1")}));
             qunsetenv("BALLOONDIR");
         },
         "data/wbx_forge/speakerA", "Please define BALLOONDIR before running."},
        {"no definition", [](WbxForge &) {}, "data/wbx_forge/speakerA", "Failed to open config file"},
        {"malformed definition",
         [](WbxForge &t) { writeFile(QDir(t.lib()).filePath("speakerA.json"), "{ nope"); },
         "data/wbx_forge/speakerA", "speakerA.json::$\": Failed parsing JSON"},
        {"measurements not an array",
         [](WbxForge &t) {
             QJsonObject d = OstTest::forgeDefinition("acme.a");
             d["measurements"] = 5;
             t.writeSource(d);
         },
         "data/wbx_forge/speakerA", "measurements\": Expected an array."},
        {"spk_dir not a string",
         [](WbxForge &t) {
             // The second entry, 7, is no object, yet the expected message is about the entry at
             // index 0 and its spk_dir of the wrong type. Entries that are no objects are passed
             // over when balloon folders are gathered.
             t.writeSource(OstTest::forgeDefinition("acme.a", {QJsonObject{{"spk_dir", 1}}, 7}));
         },
         "data/wbx_forge/speakerA", "measurements[0].spk_dir\": Expected a string."},
        {"spk_dir above",
         [](WbxForge &t) {
             // The path goes down one level with "a", back to the start with the first "..", and
             // above it with the second. Depth 1, 0, -1: the last step is what gets it refused.
             t.writeSource(
                 OstTest::forgeDefinition("acme.a", {OstTest::balloonMeasurement("m", "a/../../x")}));
         },
         "data/wbx_forge/speakerA", "Invalid spk_dir a/../../x"},
        {"spk_dir absolute",
         [](WbxForge &t) {
             t.writeSource(OstTest::forgeDefinition("acme.a", {OstTest::balloonMeasurement("m", "/etc")}));
         },
         "data/wbx_forge/speakerA", "Invalid spk_dir /etc"},
        {"no source folder",
         [](WbxForge &t) {
             // Written without writeSource, so the definition is readable but its folder speakerA
             // is missing.
             writeFile(QDir(t.lib()).filePath("speakerA.json"),
                       QJsonDocument(OstTest::forgeDefinition("acme.a")).toJson());
         },
         "data/wbx_forge/speakerA", "/lib/speakerA not found"},
        {"missing balloon",
         [](WbxForge &t) {
             // The definition names b1, but no balloon is written, so the folder is missing below
             // a valid BALLOONDIR.
             t.writeSource(OstTest::forgeDefinition("acme.a", {OstTest::balloonMeasurement("m", "b1")}));
         },
         "data/wbx_forge/speakerA", "/balloons/b1 not found"},
        // The definition is read whole: a pipe would never end its read, nor would a device.
        {"definition a pipe",
         [](WbxForge &t) {
             t.writeSource(OstTest::forgeDefinition("acme.a"));
             const QString definition = QDir(t.lib()).filePath("speakerA.json");
             // The regular file has to go first, as mkfifo fails on a name that already exists.
             ASSERT_TRUE(QFile::remove(definition));
             ASSERT_EQ(::mkfifo(QFile::encodeName(definition).constData(), 0600), 0);
         },
         "data/wbx_forge/speakerA", "/lib/speakerA.json is no regular file"},
        {"definition a device",
         [](WbxForge &t) {
             t.writeSource(OstTest::forgeDefinition("acme.a"));
             const QString definition = QDir(t.lib()).filePath("speakerA.json");
             ASSERT_TRUE(QFile::remove(definition));
             // The name is a symbolic link here, so the check has to look at the link's target and
             // not stop at the link.
             ASSERT_TRUE(QFile::link("/dev/zero", definition));
         },
         "data/wbx_forge/speakerA", "/lib/speakerA.json is no regular file"},
        {"definition over the bound",
         [](WbxForge &t) {
             t.writeSource(OstTest::forgeDefinition("acme.a"));
             QFile definition(QDir(t.lib()).filePath("speakerA.json"));
             // Resizing pads the small definition to one byte past the bound. The expected text
             // spells the bound out as 16777216, so it has to change together with the constant.
             ASSERT_TRUE(definition.resize(Tav::maxDefinitionEntryBytes + 1));
         },
         "data/wbx_forge/speakerA", "/lib/speakerA.json holds more than 16777216 bytes"},
        {"definition at the bound",
         [](WbxForge &t) {
             t.writeSource(OstTest::forgeDefinition("acme.a"));
             QFile definition(QDir(t.lib()).filePath("speakerA.json"));
             // Exactly at the bound the size is accepted. The parser then fails on the zero bytes
             // that resizing added after the JSON, and this other message is the proof that the
             // size check let the file pass.
             ASSERT_TRUE(definition.resize(Tav::maxDefinitionEntryBytes));
         },
         "data/wbx_forge/speakerA", "speakerA.json::$\": Failed parsing JSON"},
        {"same balloon twice",
         [](WbxForge &t) {
             // The list of balloon folders keeps duplicates, so b1 is copied a second time and its
             // p000.spk meets the copy already in place. The build fails instead of overwriting
             // it.
             t.writeSource(OstTest::forgeDefinition(
                 "acme.a", {OstTest::balloonMeasurement("m", "b1"), OstTest::balloonMeasurement("n", "b1")}));
             t.writeBalloon("b1");
         },
         "data/wbx_forge/speakerA", "/balloons/b1/p000.spk could not be copied"},
    };
    for (const auto &c : cases) {
        reset();
        // Results of earlier runs stay as they are.
        writeFile(inCwd("speakerA.wbx"), "earlier");
        writeFile(inCwd("speakerA.validating"), "earlier");
        c.prepare(*this);
        OstTest::LogCapture log;
        QString failure;
        EXPECT_EQ(run(root.filePath(c.folder), &failure), 2) << c.what;
        EXPECT_EQ(log.count(QtCriticalMsg, "Failed building WBX: "), 1) << c.what;
        EXPECT_TRUE(failure.startsWith("Failed building WBX: ")) << c.what;
        EXPECT_TRUE(failure.contains(c.message)) << c.what << ": " << failure.toStdString();
        EXPECT_EQ(fileBytes(inCwd("speakerA.wbx")), "earlier") << c.what;
        EXPECT_EQ(fileBytes(inCwd("speakerA.validating")), "earlier") << c.what;
        EXPECT_FALSE(QFileInfo::exists(inCwd("speakerA.broken"))) << c.what;
    }
}

TEST_F(WbxForge, RefusesToEmptyFoldersOutsideItsOwn)
{
    writeSource(OstTest::forgeDefinition("acme.a"));
    // Folders the forge must never empty, each with a file that must stay.
    const QString victim = root.filePath("victim");
    writeFile(victim + "/keep.txt", "keep");
    writeFile(root.filePath("data/keep.txt"), "keep");
    writeFile(forge("held") + "/keep.txt", "keep");
    ASSERT_TRUE(QFile::link(victim, forge("link")));
    const struct
    {
        QString folder;
        QString message;
        std::function<void()> prepare;
    } cases[] = {
        {root.filePath("data/wbx_forge/.."), "working dir must always contain the string \"wbx_forge\"",
         [] {}},
        {root.filePath("data/wbx_forge/x/.."), "no subdirectory given inside \"wbx_forge\"", [] {}},
        // A link below "wbx_forge" is judged by what it points to.
        {forge("link"), "working dir must always contain the string \"wbx_forge\"", [] {}},
        {forge("held"), "refusing to remove " + Zos::resolvedPath(forge("held")),
         [this] { QDir::setCurrent(forge("held")); }},
        {forge("held"), "refusing to remove " + Zos::resolvedPath(forge("held")),
         [this] { QDir::setCurrent(forge("held") + "/inner"); }},
        {forge("held"), "refusing to remove " + Zos::resolvedPath(forge("held")),
         [this] { qputenv("SPEAKERLIBDIR", (forge("held") + "/lib").toUtf8()); }},
        {forge("held"), "refusing to remove " + Zos::resolvedPath(forge("held")),
         [this] {
             // The source is written under the name "held" and names a balloon, so that BALLOONDIR
             // matters to this run.
             writeSource(OstTest::forgeDefinition("acme.a", {OstTest::balloonMeasurement("m", "b")}), "held");
             qputenv("BALLOONDIR", forge("held").toUtf8());
         }},
    };
    // The lambdas in the table run only in the loop, so it is enough that these folders exist by
    // now. Changing into "inner" would otherwise fail and leave the current folder outside "held".
    ASSERT_TRUE(QDir().mkpath(forge("held") + "/inner"));
    ASSERT_TRUE(QDir().mkpath(forge("held") + "/lib"));
    for (const auto &c : cases) {
        c.prepare();
        OstTest::LogCapture log;
        QString failure;
        EXPECT_EQ(run(c.folder, &failure), 2) << c.folder.toStdString();
        EXPECT_EQ(failure, "Failed building WBX: " + c.message) << c.folder.toStdString();
        EXPECT_EQ(fileBytes(victim + "/keep.txt"), "keep");
        EXPECT_EQ(fileBytes(root.filePath("data/keep.txt")), "keep");
        EXPECT_EQ(fileBytes(forge("held") + "/keep.txt"), "keep");
        EXPECT_TRUE(QFileInfo(forge("link")).isSymLink());
        // Undone after each case, because the "held" cases share one message: a setting left over
        // from the case before would trigger the same refusal and hide a missing check.
        QDir::setCurrent(cwd());
        qputenv("SPEAKERLIBDIR", lib().toUtf8());
        qputenv("BALLOONDIR", root.filePath("balloons").toUtf8());
    }
}

TEST_F(WbxForge, RemovalDoesNotFollowLinksInsideTheFolder)
{
    writeSource(OstTest::forgeDefinition("acme.a"));
    const QString outside = root.filePath("outside");
    writeFile(outside + "/keep.txt", "keep");
    ASSERT_TRUE(QDir().mkpath(forge()));
    // One link to a folder and one to a file, since emptying a folder treats the two differently.
    // Either must be removed as a link, with its target left alone.
    ASSERT_TRUE(QFile::link(outside, forge() + "/into"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", forge() + "/file-link"));
    EXPECT_EQ(run(forge()), 0);
    EXPECT_EQ(fileBytes(outside + "/keep.txt"), "keep");
    // Asks for the link itself, as a check for existence would follow it to its target.
    EXPECT_FALSE(QFileInfo(forge() + "/into").isSymLink());
}

// The copy follows a symbolic link only to what lies inside the folder being copied, and reaches every folder
// once: a link out of it, one that leads nowhere and a loop end the build, naming the link, before the
// package is written.
TEST_F(WbxForge, LinksOutOfThePackageAndLoopsAreRefused)
{
    const QString outside = root.filePath("outside");
    writeFile(outside + "/secret.txt", "secret");
    // An empty entry gives the source folder itself, which the messages name as the border that a
    // link may not cross.
    const auto source = [this](const QString &entry) { return QDir(lib()).filePath("speakerA/" + entry); };
    const auto canonical = [](const QString &file) { return QFileInfo(file).canonicalFilePath(); };
    const struct
    {
        const char *name;
        std::function<void()> make;
        // A function and not a ready text, because canonicalFilePath returns an empty string for a
        // file that does not exist. The message can be put together only after the case has made
        // its files.
        std::function<QString()> message;
    } cases[] = {
        {"file outside",
         [&] { ASSERT_TRUE(QFile::link(outside + "/secret.txt", source("meas/secret.txt"))); },
         [&] {
             return "Link " + source("meas/secret.txt") + " leads out of " + canonical(source("")) + " to " +
                    canonical(outside + "/secret.txt");
         }},
        {"folder above", [&] { ASSERT_TRUE(QFile::link("..", source("up"))); },
         [&] {
             return "Link " + source("up") + " leads out of " + canonical(source("")) + " to " +
                    canonical(lib());
         }},
        {"nowhere", [&] { ASSERT_TRUE(QFile::link(outside + "/none", source("gone"))); },
         [&] { return "Link " + source("gone") + " leads nowhere"; }},
        {"into itself", [&] { ASSERT_TRUE(QFile::link(".", source("meas/self"))); },
         [&] { return "Link " + source("meas/self") + " leads back into " + canonical(source("meas")); }},
        {"balloon to its neighbour",
         [&] {
             // Both folders lie under BALLOONDIR, yet the link is refused: the border is the
             // single balloon folder being copied, not the common root.
             ASSERT_TRUE(QFile::link(root.filePath("balloons/bal/two/p000.spk"),
                                     root.filePath("balloons/bal/one/q000.spk")));
         },
         [&] {
             return "Link " + root.filePath("balloons/bal/one/q000.spk") + " leads out of " +
                    canonical(root.filePath("balloons/bal/one")) + " to " +
                    canonical(root.filePath("balloons/bal/two/p000.spk"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the link of the case before, which would otherwise be found first and named
        // in the message.
        reset();
        writeSource(OstTest::forgeDefinition("acme.a", {OstTest::balloonMeasurement("m", "bal/one")}));
        writeBalloon("bal/one");
        writeBalloon("bal/two");
        c.make();
        QString failure;
        EXPECT_EQ(run(forge(), &failure), 2);
        EXPECT_EQ(failure, "Failed building WBX: " + c.message());
        // An empty listing shows that the copy failed before even speakerA.building was written.
        EXPECT_EQ(QDir(cwd()).entryList(QDir::Files), QStringList());
    }

    // Two links to the folder they lie in: the first one reached is named.
    reset();
    writeSource(OstTest::forgeDefinition("acme.a"));
    ASSERT_TRUE(QFile::link(".", source("l1")));
    ASSERT_TRUE(QFile::link(".", source("l2")));
    QString failure;
    EXPECT_EQ(run(forge(), &failure), 2);
    // The order in which the folder is read is not fixed, so the text is matched up to the "l"
    // that both names share, and again from the reason on.
    EXPECT_TRUE(failure.startsWith("Failed building WBX: Link " + source("l")) &&
                failure.endsWith(" leads back into " + canonical(source(""))))
        << failure.toStdString();

    // A link to a file of the package copies that file.
    reset();
    writeSource(OstTest::forgeDefinition("acme.a"));
    // The target is relative to the source folder and stays inside it, so this link is allowed.
    ASSERT_TRUE(QFile::link("meas/a.dat", source("alias.dat")));
    EXPECT_EQ(run(forge()), 0);
    EXPECT_TRUE(OstTest::zipListing(inCwd("speakerA.wbx")).contains("alias.dat"));
    EXPECT_EQ(fileBytes(forge() + "/alias.dat"), "measurement a");
    // The forged folder must hold a real file with the content of the target, since a copied link
    // would depend on where it lies.
    EXPECT_FALSE(QFileInfo(forge() + "/alias.dat").isSymLink());
}

TEST_F(WbxForge, FailedZipAndRenamesAreReported)
{
    writeSource(OstTest::forgeDefinition("acme.a"));
    Zos::ForgeFileOperations operations = Zos::defaultForgeFileOperations();
    // Nothing is written here, so the build has to rely on the returned false and not on finding a
    // file.
    operations.compressFolder = [](const QString &, const QString &) { return false; };
    Zos::setForgeFileOperations(operations);
    QString failure;
    EXPECT_EQ(run(forge(), &failure), 2);
    EXPECT_EQ(failure, "Failed building WBX: Failed zipping speakerA.building");

    // The n-th rename fails: 1 building to validating, 2 the earlier package to its backup, 3 validating to
    // wbx.
    writeFile(inCwd("speakerA.wbx"), "earlier");
    // The exit code changes with the step: the first rename still belongs to the build and gives
    // 2, while the other two come after validation and give 3.
    const struct
    {
        int failing;
        int exitCode;
        QString line;
    } cases[] = {
        {1, 2, "Failed renaming speakerA.building to speakerA.validating"},
        {2, 3, "Failed renaming speakerA.wbx to speakerA.wbx (old)"},
        {3, 3, "Failed renaming speakerA.validating to speakerA.wbx"},
    };
    for (const auto &c : cases) {
        int calls = 0;
        operations = Zos::defaultForgeFileOperations();
        operations.rename = [&calls, &c](const QString &from, const QString &to) {
            // The counter grows with every rename and only the chosen one fails, before touching a
            // file. For failing = 2 the first call really renames, the second returns false, and
            // later calls would work again.
            return ++calls != c.failing && QFile::rename(from, to);
        };
        Zos::setForgeFileOperations(operations);
        OstTest::LogCapture log;
        failure.clear();
        EXPECT_EQ(run(forge(), &failure), c.exitCode) << c.failing;
        EXPECT_EQ(log.count(QtCriticalMsg, c.line), 1) << c.failing << log.lines().join('\n').toStdString();
        // The earlier package is never lost.
        if (QFileInfo::exists(inCwd("speakerA.wbx (old)"))) {
            // When the third rename fails, the earlier package already bears the "(old)" name. It
            // is moved back so that the next case starts alike, and the target is removed first
            // because QFile::rename does not overwrite.
            QFile::remove(inCwd("speakerA.wbx"));
            ASSERT_TRUE(QFile::rename(inCwd("speakerA.wbx (old)"), inCwd("speakerA.wbx")));
        }
        EXPECT_EQ(fileBytes(inCwd("speakerA.wbx")), "earlier") << c.failing;
        // A failed rename leaves its source in place, so these names are cleared before the next
        // case.
        QFile::remove(inCwd("speakerA.building"));
        QFile::remove(inCwd("speakerA.validating"));
        QFile::remove(inCwd("speakerA.wbx (old)"));
    }
}

TEST(WbxForgeDefinition, BalloonFoldersAndTheirCheck)
{
    // Of the five entries, the number and the object without spk_dir give nothing. The repeated
    // "x/y" stays twice and "./z/" keeps its spelling, so the list neither merges nor tidies
    // paths.
    const QJsonArray measurements{OstTest::balloonMeasurement("a", "x/y"), 5, QJsonObject{{"dat_file", "f"}},
                                  OstTest::balloonMeasurement("b", "x/y"),
                                  OstTest::balloonMeasurement("c", "./z/")};
    const Ost::JpObject definition{QJsonObject{{"measurements", measurements}}, Ost::JsonPath("d.json")};
    EXPECT_EQ(Zos::balloonDirectories(definition), (QStringList{"x/y", "x/y", "./z/"}));
    // A path is bad if it is absolute or climbs above its start at some step: "a/b/../../../c"
    // goes through depths 1, 2, 1, 0 and -1, though it ends in a plain name.
    for (const char *bad : {"..", "../x", "a/../..", "/abs", "a/b/../../../c"})
        EXPECT_THROW(Zos::checkSpkDir(QString::fromLatin1(bad)), Ost::Exception) << bad;
    // "a/../b" returns to its start but not above it. In "..a", "a.." and "a/..b" the dots are
    // part of a name, so a search for ".." in the text would refuse too much.
    for (const char *good : {"a", "a/b", "a/../b", "..a", "a..", "a/..b"})
        EXPECT_NO_THROW(Zos::checkSpkDir(QString::fromLatin1(good))) << good;
}

} // namespace
