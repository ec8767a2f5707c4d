/*
 * Builds a scenario configuration over an empty repository and temporary directories and checks
 * what it creates and finds there. Package files have to be on disk before the constructor runs,
 * because the checks read the library contents and the logged warnings straight after it. The last
 * test covers the free helper that turns a list of file infos into absolute paths.
 */
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/speakerlib/dsplibrary.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "logic/speakerlib/wbxpresetlibfacade.h"
#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

TEST(ScenarioConfiguration, OwnsItsLibraries)
{
    OstTest::EmptyRepo repo;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data");
    Tav::ScenarioConfiguration configuration(&repo, data, dir.filePath("prog"));
    // The built-in projects hang below the program directory and installed libraries below the
    // data directory, so the two constructor paths must not be swapped.
    EXPECT_EQ(configuration.dspLibrary()->builtInDir().path(), dir.filePath("prog/demo-projects"));
    EXPECT_EQ(configuration.dspLibrary()->installationDir().path(), data + "/amp_library");
    // Nothing created the data directory beforehand, so the constructor must have made both
    // library directories, parents included.
    EXPECT_TRUE(QFileInfo(data + "/amp_library").isDir());
    EXPECT_TRUE(QFileInfo(data + "/speaker_library").isDir());
    EXPECT_EQ(configuration.speakerLibrary(), configuration.speakerLibraryModel()->speakerLibrary());
    EXPECT_EQ(configuration.presetLibFacade()->presetLibraryId(), "generic.preset_lib");
    EXPECT_EQ(configuration.presetLibFacade()->library(), configuration.speakerLibrary());
    EXPECT_NE(configuration.builtInLibFacade(), nullptr);
}

TEST(ScenarioConfiguration, ListsTheSystemsOfTheInstalledPackages)
{
    OstTest::EmptyRepo repo;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString packages = dir.filePath("data/speaker_library");
    ASSERT_TRUE(QDir().mkpath(packages));
    const auto writePackage = [&](const QString &file, const QString &wbxId, const QStringList &systems) {
        QJsonObject definition = OstTest::minimalDefinition(wbxId);
        QJsonArray list;
        // mid(2) drops the leading "~.", so "~.top" gets the display name "TOP".
        for (const QString &system : systems)
            list.append(QJsonObject{{"speaker_system_id", system}, {"name", system.mid(2).toUpper()},
                                    {"manufacturer", "Acme"}, {"system_category", 2},
                                    {"component_ids", QJsonArray()}});
        definition["speaker_systems"] = list;
        OstTest::writeZip(packages + "/" + file, {{"speaker_library", OstTest::encipheredDefinition(definition)}});
    };
    writePackage("line.wbx", "acme.line", {"~.top", "~.sub"});
    writePackage("point.wbx", "acme.point", {"~.wide"});
    // A zip without a definition and a file that is no zip at all.
    OstTest::writeZip(packages + "/empty.wbx", {{"readme.txt", "no definition"}});
    QFile junk(packages + "/junk.wbx");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The bytes begin like a zip entry header and then stop, so the file looks like an archive but
    // cannot be read as one.
    junk.write("PK\x03\x04 cut short");
    junk.close();

    // The capture has to start before the constructor, which is where the package warnings are
    // logged.
    OstTest::LogCapture log;
    Tav::ScenarioConfiguration configuration(&repo, dir.filePath("data"), dir.filePath("prog"));
    EXPECT_EQ(log.count(QtWarningMsg, "Error in \"" + packages + "/empty.wbx\" :"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "Error in \"" + packages + "/junk.wbx\" :"), 1);
    const Tav::SpeakerLibraryModel *model = configuration.speakerLibraryModel();
    ASSERT_EQ(model->rowCount(), 3) << log.lines().join('\n').toStdString();
    QStringList ids, names;
    for (int row = 0; row < model->rowCount(); ++row) {
        ids << model->data(model->index(row), Qt::UserRole).toString();
        names << model->data(model->index(row)).toString();
    }
    // The "~" stands for the package id, so "~.top" in acme.line becomes "acme.line.top". The
    // package lists top before sub, but the model gives sub first.
    EXPECT_EQ(ids, QStringList({"acme.line.sub", "acme.line.top", "acme.point.wide"}));
    EXPECT_EQ(names, QStringList({"SUB", "TOP", "WIDE"}));
    EXPECT_EQ(configuration.speakerLibrary()->speakerSystem("acme.point.wide").packageId, "acme.point");
}

TEST(ScenarioConfiguration, AbsoluteFilePaths)
{
    const QDir here = QDir::current();
    const QFileInfoList list{QFileInfo("b.wbx"), QFileInfo("/x/a.wbx"), QFileInfo("sub/c.wbx")};
    // Relative paths are resolved against the current directory, an absolute path stays as it is,
    // and the input order is kept.
    EXPECT_EQ(Tav::absoluteFilePaths(list),
              QStringList({here.filePath("b.wbx"), "/x/a.wbx", here.filePath("sub/c.wbx")}));
    EXPECT_TRUE(Tav::absoluteFilePaths({}).isEmpty());
}
