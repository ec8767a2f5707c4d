#include "core/dsp/excitationspectrum.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/speakerlib/dsplibrary.h"
#include "logic/speakerlib/excitationrepo.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "logic/speakerlib/wbxpresetlibfacade.h"
#include "tests/logic/scenario/scenariofixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using OstTest::sqlite;

namespace {

class ScenarioRowTest : public OstTest::ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        Tav::ScenarioDbManager::createSchema(db);
        manager->createScenarioRow();
        scenario = manager->scenario();
        scenario->reload();
    }

    Tav::Scenario *scenario = nullptr;
};

} // namespace

TEST_F(ScenarioRowTest, ReloadShowsWhatChangedOutside)
{
    EXPECT_EQ(scenario->value("name").toString(), "My System Setup");
    EXPECT_EQ(manager->fileVersion(), 19);
    sqlite(file, "UPDATE scenario SET name = 'Hall', temperature = 31.5, file_version = 11;");
    EXPECT_EQ(scenario->value("name").toString(), "My System Setup");
    QSignalSpy reloaded(scenario, &Tav::Scenario::reloaded);
    scenario->reload();
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(scenario->value("name").toString(), "Hall");
    EXPECT_EQ(scenario->value("temperature").toDouble(), 31.5);
    EXPECT_EQ(manager->fileVersion(), 11);
    EXPECT_EQ(scenario->value("humidity").toDouble(), 60.0);
}

TEST_F(ScenarioRowTest, ExcitationSpectraAndTheirCache)
{
    const int id = scenario->excitationModel()->insertMeasurement("user", QByteArray("not spk"), 0.0, 2.83);
    ASSERT_GT(id, 0);
    Tav::ExcitationRepo *repo = scenario->excitationRepo();
    // A new scenario weights with pink noise.
    ASSERT_NE(scenario->excitationSpectrum(), nullptr);
    EXPECT_EQ(scenario->excitationSpectrum(), repo->spectrum(4));
    EXPECT_EQ(repo->directory(), ":/qem/excitation_spectra");

    sqlite(file, QString("UPDATE scenario SET excitation_spectrum = %1;").arg(1000 + id));
    scenario->reload();
    const auto spectrum = scenario->excitationSpectrum();
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->spectrum.size(), 0u); // the row does not read as .spk
    EXPECT_EQ(scenario->excitationSpectrum(), spectrum);
    EXPECT_EQ(repo->cachedCount(), 1);

    QSignalSpy updated(scenario, &Tav::Scenario::excitationRepoUpdated);
    scenario->excitationModel()->refresh();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(repo->cachedCount(), 0);
    EXPECT_NE(scenario->excitationSpectrum(), spectrum);
}

TEST(ScenarioConfiguration, OwnsItsLibraries)
{
    OstTest::EmptyRepo repo;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data");
    Tav::ScenarioConfiguration configuration(&repo, data, dir.filePath("prog"));
    EXPECT_EQ(configuration.dspLibrary()->builtInDir().path(), dir.filePath("prog/demo-projects"));
    EXPECT_EQ(configuration.dspLibrary()->installationDir().path(), data + "/amp_library");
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
    junk.write("PK\x03\x04 cut short");
    junk.close();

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
    EXPECT_EQ(ids, QStringList({"acme.line.sub", "acme.line.top", "acme.point.wide"}));
    EXPECT_EQ(names, QStringList({"SUB", "TOP", "WIDE"}));
    EXPECT_EQ(configuration.speakerLibrary()->speakerSystem("acme.point.wide").packageId, "acme.point");
}

TEST(ScenarioConfiguration, AbsoluteFilePaths)
{
    const QDir here = QDir::current();
    const QFileInfoList list{QFileInfo("b.wbx"), QFileInfo("/x/a.wbx"), QFileInfo("sub/c.wbx")};
    EXPECT_EQ(Tav::absoluteFilePaths(list),
              QStringList({here.filePath("b.wbx"), "/x/a.wbx", here.filePath("sub/c.wbx")}));
    EXPECT_TRUE(Tav::absoluteFilePaths({}).isEmpty());
}

TEST(ScenarioDbManager, ConnectionNamesCountUp)
{
    const QString a = Tav::ScenarioDbManager::nextConnectionName();
    const QString b = Tav::ScenarioDbManager::nextConnectionName();
    ASSERT_TRUE(a.startsWith("tmp_scenario_"));
    EXPECT_EQ(b, QString("tmp_scenario_%1").arg(a.mid(13).toInt() + 1));
    OstTest::EmptyRepo repo;
    std::unique_ptr<Tav::ScenarioDbManager, void (*)(Tav::ScenarioDbManager *)> manager(
        new Tav::ScenarioDbManager(a, &repo, nullptr, nullptr), &Tav::ScenarioDbManager::destroyShared);
    manager->openTemporaryDb();
    const QString path = manager->databaseFilePath();
    EXPECT_TRUE(path.endsWith("/tmp_scenario"));
    EXPECT_TRUE(QFileInfo::exists(path));
    manager.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QSqlDatabase::contains(a));
}
