/*
 * Checks how a list model turns the speaker packages in a data folder into rows. The tests write
 * zip packages below the fixture's folder first and build the model second, because constructing
 * the model scans the folder and fixes the list of ids. Reads through data() and systemAt() then
 * look the row's system up in the library that the model owns. A later scan can therefore empty a
 * row, but it neither adds nor removes one.
 */
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

using Tav::SpeakerLibraryModel;

namespace {

// A category-2 system of no components.
QJsonObject listedSystem(const QString &id, const QString &name)
{
    return {{"speaker_system_id", id},     {"name", name},
            {"manufacturer", "Acme"},      {"system_category", 2},
            {"component_ids", QJsonArray()}};
}

class SpeakerLibraryModelTest : public OstTest::PersistenceTest
{
protected:
    // Must stay the parent of the folder that writeUserPackage() fills, or the model would find no
    // packages.
    QString dataDir() const { return path("data"); }

    // Puts the given systems into a minimal definition for the package id, enciphers it and stores
    // it as the zip's single entry. A failed ASSERT leaves this helper but not the calling test.
    void writeUserPackage(const QString &file, const QString &wbxId, const QJsonArray &systems)
    {
        const QString packages = path("data/speaker_library");
        ASSERT_TRUE(QDir().mkpath(packages));
        QJsonObject definition = OstTest::minimalDefinition(wbxId);
        definition["speaker_systems"] = systems;
        OstTest::writeZip(packages + "/" + file, {{"speaker_library", OstTest::encipheredDefinition(definition)}});
    }

    // Reads through data() as a view would. An invalid variant turns into an empty string here, so
    // tests that must tell the two apart call data() themselves.
    static QStringList column(const SpeakerLibraryModel &model, int role)
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << model.data(model.index(row), role).toString();
        return values;
    }
};

} // namespace

TEST_F(SpeakerLibraryModelTest, ListsTheSystemsOfAllPackagesInAscendingIdOrder)
{
    // The files' order and the lists' order both run against the ids'.
    writeUserPackage("a.wbx", "acme.zed", {listedSystem("~.b", "Zed B"), listedSystem("~.a", "Zed A")});
    // The "~" becomes the package id, so "~.c" ends up as "acme.alpha.c" and sorts before the
    // systems of a.wbx.
    writeUserPackage("b.wbx", "acme.alpha", {listedSystem("~.z", "Alpha Z"), listedSystem("~.c", "Alpha C")});
    // A package that fails to load costs one warning and its own rows; the four systems of the
    // other two packages still appear.
    OstTest::writeZip(path("data/speaker_library/c.wbx"), {{"speaker_library", "not enciphered json"}});

    // Has to exist before the model, since the warning is logged while the constructor loads the
    // packages.
    OstTest::LogCapture log;
    const SpeakerLibraryModel model(dataDir(), &m_repo);
    EXPECT_EQ(log.count(QtWarningMsg, "Error in \"" + path("data/speaker_library/c.wbx") + "\" :"), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(model.repository(), &m_repo);
    EXPECT_EQ(model.speakerLibrary()->parent(), &model);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(column(model, Qt::UserRole),
              QStringList({"acme.alpha.c", "acme.alpha.z", "acme.zed.a", "acme.zed.b"}));
    EXPECT_EQ(column(model, Qt::DisplayRole), QStringList({"Alpha C", "Alpha Z", "Zed A", "Zed B"}));
    EXPECT_EQ(model.systemAt(2).name, "Zed A");
    EXPECT_EQ(model.systemAt(2).packageId, "acme.zed");
    for (const int role : {int(Qt::DecorationRole), int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::UserRole) + 1})
        EXPECT_FALSE(model.data(model.index(0), role).isValid()) << role;
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

TEST_F(SpeakerLibraryModelTest, SystemsWithoutANameShowUnknownAndKeepTheirIds)
{
    // The expected order comes from the ids: "one" precedes "two" although the file lists them the
    // other way round.
    writeUserPackage("a.wbx", "acme.line", {listedSystem("~.two", ""), listedSystem("~.one", "")});
    const SpeakerLibraryModel model(dataDir(), nullptr);
    EXPECT_EQ(column(model, Qt::DisplayRole), QStringList({"-- unknown --", "-- unknown --"}));
    EXPECT_EQ(column(model, Qt::UserRole), QStringList({"acme.line.one", "acme.line.two"}));
}

TEST_F(SpeakerLibraryModelTest, RowsOutsideTheListGiveTheDefaultSystem)
{
    writeUserPackage("a.wbx", "acme.line", {listedSystem("~.one", "One")});
    const SpeakerLibraryModel model(dataDir(), nullptr);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.systemAt(0).id, "acme.line.one");
    // The values are one below the first row, the first row past the end, and one far beyond it.
    for (const int row : {-1, 1, 100}) {
        const Tav::SpeakerSystemDescription outside = model.systemAt(row);
        EXPECT_TRUE(outside.id.isEmpty()) << row;
        EXPECT_TRUE(outside.name.isEmpty()) << row;
        EXPECT_TRUE(outside.packageId.isEmpty()) << row;
    }
}

TEST_F(SpeakerLibraryModelTest, AnEmptyDataFolderGetsItsPackageFolderAndNoRows)
{
    // No package is written here, so it is the model's construction that creates the folder.
    const SpeakerLibraryModel model(dataDir(), nullptr);
    EXPECT_TRUE(QFileInfo(path("data/speaker_library")).isDir());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(SpeakerLibraryModelTest, TheIdsAreTakenOnceAndNoResetFollows)
{
    writeUserPackage("a.wbx", "acme.a", {listedSystem("~.one", "One")});
    writeUserPackage("b.wbx", "acme.b", {listedSystem("~.two", "Two")});
    SpeakerLibraryModel model(dataDir(), nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    // The spies are attached after construction, so they count just what the rescan causes.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &SpeakerLibraryModel::wbxChanged);

    // One package gone, another added, the library scanned again: the list stays as it was.
    ASSERT_TRUE(QFile::remove(path("data/speaker_library/a.wbx")));
    writeUserPackage("c.wbx", "acme.c", {listedSystem("~.three", "Three")});
    model.speakerLibrary()->scanPackages();
    // Proves that the library did change; without this, the unchanged rows below could simply mean
    // that the scan had no effect.
    ASSERT_EQ(model.speakerLibrary()->speakerSystemIds(), QStringList({"acme.b.two", "acme.c.three"}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.systemAt(0).id.isEmpty()); // the library no longer holds it
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "-- unknown --");
    // The id shown comes from the description found in the library, not from the id the row was
    // built with, so it is empty once the system is gone.
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole).toString(), "");
    EXPECT_EQ(model.systemAt(1).id, "acme.b.two");
    EXPECT_EQ(column(model, Qt::DisplayRole), QStringList({"-- unknown --", "Two"}));
    // Counts cannot be negative, so a sum of zero means that none of the four signals was sent.
    EXPECT_EQ(reset.count() + inserted.count() + removed.count() + changed.count(), 0);

    // A new model takes the new ids.
    const SpeakerLibraryModel rebuilt(dataDir(), nullptr);
    EXPECT_EQ(column(rebuilt, Qt::UserRole), QStringList({"acme.b.two", "acme.c.three"}));
}
