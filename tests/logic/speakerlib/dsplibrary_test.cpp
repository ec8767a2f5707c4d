/*
 * Builds small definition databases on disk and checks how DspLibrary lists them, which rows it
 * lets a user uninstall, and what happens when its folders are missing or cannot be made. The
 * fixture's definition() fills a working project, exports it and may patch the exported file with
 * SQL. DspLibrary scans its folders while being constructed, so a test writes its files first. The
 * last two tests pack such exports into speaker packages and check the merged crossover preset
 * list of WbxDddFacadeBuiltInLib, including one that fails to build.
 */
#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/xoverpresetlistmodel.h"
#include "logic/presets/dcruniversal.h"
#include "logic/speakerlib/dsplibrary.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "logic/speakerlib/wbxdddfacadebuiltinlib.h"
#include "logic/speakerlib/wbxpresetlibfacade.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QFont>
#include <QSqlQuery>

#include <memory>

using Tav::DspLibrary;

namespace {

// Built on first use and kept until the program ends, so the pointers that libraries, models and
// working projects get to it outlive every test.
const Tav::DCRUniversal &dspLibraryRepository()
{
    static const Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    return repository;
}

class DspLibraryTest : public OstTest::PersistenceTest
{
protected:
    void TearDown() override
    {
        // As a member the project would otherwise live until the test object is destroyed, which
        // is after the base class has torn down its part.
        m_working.reset();
        PersistenceTest::TearDown();
    }

    // A definition database as the definition export writes it; presets of the given ids (crossover presets
    // when presetType is 4000), then changed with sqlite3.
    QString definition(const QString &target, const QStringList &presetIds, const QString &sql = QString(),
                       int presetType = 4000, int deviceTypeId = 273, int vendorId = 3)
    {
        // Closing the old project first matters: the assignment alone would open the new one while
        // the previous one still exists.
        m_working.reset();
        m_working = Tav::DbManager::openWorkingProject(&dspLibraryRepository(), nullptr);
        // These defaults give the key 0x03:0111:0005, as device type 273 is 0x0111.
        EXPECT_TRUE(m_working->projectSettings()->setValues(
            {{"device_type_id", deviceTypeId}, {"vendor_id", vendorId}, {"model_id", 5}, {"model_name", "Amp"},
             {"revision", 12}}));
        QSqlQuery clear(m_working->database());
        EXPECT_TRUE(clear.exec("DELETE FROM presets;"));
        // The DELETE goes past the models straight to the database, so they have to reload before
        // rows are appended.
        m_working->refreshModels();
        Tav::PresetListSqlModel *presets = m_working->presetListModel();
        for (const QString &id : presetIds) {
            std::unique_ptr<Ost::DPreset> preset(dspLibraryRepository().createPreset(presetType));
            if (presetType == 4000)
                preset->setValue(Ost::TIAddr{"device", "speaker-meta", "preset-id"}, id);
            // insertPreset() is called after an empty row has been appended for it, one row per
            // id; a repeated id gets a row of its own.
            EXPECT_TRUE(presets->appendEmptyRow());
            EXPECT_TRUE(presets->insertPreset(id, *preset));
        }
        EXPECT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        EXPECT_EQ(m_working->exportDdd(target, false, true), 0);
        // The statement changes the exported file, not the working project, so values that the
        // project's own settings might not take can be written too.
        if (!sql.isEmpty())
            OstTest::sqlite(target, sql);
        return target;
    }

    QString builtInDir() const { return path("prog/demo-projects"); }
    QString installDir() const { return path("data/amp_library"); }

    std::unique_ptr<Tav::DbManager> m_working;
};

// Reads one role down a column of top-level rows; an invalid value turns into an empty string, so
// a missing value and an empty text look alike here.
QStringList dspColumn(const QAbstractItemModel &model, int column, int role = Qt::DisplayRole)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, column).data(role).toString();
    return out;
}

// Every preset id of the crossover list model: product lines, their components, their presets.
QStringList listedPresetIds(const QAbstractItemModel &model)
{
    QStringList ids;
    for (int line = 0; line < model.rowCount(); ++line) {
        const QModelIndex lineIndex = model.index(line, 0);
        for (int component = 0; component < model.rowCount(lineIndex); ++component) {
            const QModelIndex componentIndex = model.index(component, 0, lineIndex);
            for (int preset = 0; preset < model.rowCount(componentIndex); ++preset)
                ids << model.index(preset, 0, componentIndex).data(Tav::XoverPresetListModel::PresetIdRole).toString();
        }
    }
    // Sorting makes the result independent of the order in which the model groups its product
    // lines and components.
    ids.sort();
    return ids;
}

} // namespace

// Mixes files that belong in the list with ones that do not, then checks the order of the rows,
// their columns, the roles and the lookups by key and row.
TEST_F(DspLibraryTest, ListsBuiltInThenInstalledDefinitions)
{
    definition(builtInDir() + "/demo.kyrp", {"A", "B"});
    definition(builtInDir() + "/other.ddd", {}, "UPDATE project_settings SET model_name = '', model_id = 6;");
    definition(builtInDir() + "/skipped.txt", {"X"});
    definition(installDir() + "/0x03_0111_0005", {"C"}, "UPDATE project_settings SET revision = 3;");
    definition(installDir() + "/0x03_0111_0007", {}, "UPDATE project_settings SET model_id = 7;");
    definition(installDir() + "/0x03_0111_00055", {"too long a name"});
    definition(installDir() + "/0x03_0111_0008", {}, "UPDATE project_settings SET vendor_id = 255;");
    definition(installDir() + "/0x03_0111_0009", {}, "UPDATE project_settings SET vendor_id = 300;");
    // Not a database: the open's state is not 0.
    {
        // The inner scope closes the file, so its bytes are on disk before the library scans the
        // folder.
        QFile junk(installDir() + "/0x03_0111_0010");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("junk");
    }
    // The same key as a built-in row.
    definition(installDir() + "/0x03_0111_0011", {});
    ASSERT_TRUE(QDir().mkpath(installDir() + "/0x03_0111_0012")); // a folder is no file

    // The capture has to start before the library is constructed, since the scan and its warning
    // happen there.
    OstTest::LogCapture log;
    DspLibrary library(&dspLibraryRepository(), QDir(builtInDir()), QDir(path("data")));
    EXPECT_EQ(log.count(QtWarningMsg, "Can't add \"" + installDir() + "/0x03_0111_0010\" : state ="), 1)
        << log.lines().join('\n').toStdString();

    // Left are demo.kyrp and other.ddd from the built-in folder, then the installed 0005, 0007 and
    // 0011. Left out are the .txt file, the name with five last digits, vendor ids 255 and 300,
    // the junk file and the folder.
    ASSERT_EQ(library.rowCount(), 5);
    EXPECT_EQ(library.columnCount(), 5);
    // With an empty model name the text falls back to the device type, as in row 1.
    EXPECT_EQ(dspColumn(library, 0), QStringList({"Amp", "DSP type 273", "Amp", "Amp", "Amp"}));
    // The key is vendor, device type and model id in hex with 2, 4 and 4 digits, taken from the
    // database and not from the file name: the file ending in 0011 holds model id 5 and so has a
    // key ending in 0005.
    EXPECT_EQ(dspColumn(library, 1),
              QStringList({"0x03:0111:0005", "0x03:0111:0006", "0x03:0111:0005", "0x03:0111:0007", "0x03:0111:0005"}));
    EXPECT_EQ(dspColumn(library, 2), QStringList({"12", "12", "3", "12", "12"}));
    EXPECT_EQ(dspColumn(library, 3), QStringList({"A, B", "", "C", "", ""}));
    // The key can be read from whichever column is at hand, here column 3, and the loop below
    // reads it from all five.
    EXPECT_EQ(dspColumn(library, 1), dspColumn(library, 3, DspLibrary::KeyRole));
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(dspColumn(library, c, Qt::UserRole + 1), dspColumn(library, 1)) << c;
    EXPECT_EQ(dspColumn(library, 4, Qt::UserRole), QStringList({"button", "button", "button", "button", "button"}));
    EXPECT_FALSE(library.index(0, 1).data(Qt::UserRole).isValid());
    EXPECT_FALSE(library.index(0, 4).data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(library.index(0, 2).data(Qt::FontRole).isValid());
    const QFont font = library.index(1, 0).data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(font.weight(), 75);
    EXPECT_EQ(font.pointSize(), 14);

    // Rows 0, 2 and 4 share this key; the first match wins, so a built-in row hides installed ones
    // with the same key.
    EXPECT_EQ(library.rowOf("0x03:0111:0005"), 0);
    EXPECT_EQ(library.rowOf("0x03:0111:0007"), 3);
    EXPECT_EQ(library.rowOf("0x03:0111:0099"), -1);
    EXPECT_NE(library.entryAt(2), nullptr);
    EXPECT_EQ(library.entryAt(2)->projectSettings()->revision(), 3);
    // Row 5 is one past the end; it gives null, as does a negative row.
    EXPECT_EQ(library.entryAt(5), nullptr);
    EXPECT_EQ(library.entryAt(-1), nullptr);

    const QStringList headers = {"Model Name", "Model Id", "Rev.", "Presets", "Uninstall"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(library.headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_FALSE(library.headerData(c, Qt::Vertical).isValid());
        EXPECT_FALSE(library.headerData(c, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
}

// Compares three views of the same decision for each row: canUninstall(), the enabled flag of the
// button column and its tooltip.
TEST_F(DspLibraryTest, UninstallFollowsTheUsageQuery)
{
    definition(builtInDir() + "/demo.ddd", {}, "UPDATE project_settings SET model_id = 1;");
    definition(installDir() + "/0x03_0111_0005", {});
    definition(installDir() + "/0x03_0111_0006", {}, "UPDATE project_settings SET model_id = 6;");
    DspLibrary library(&dspLibraryRepository(), QDir(builtInDir()), QDir(path("data")));
    ASSERT_EQ(library.rowCount(), 3);
    const QString builtInText = "DSP Definition belongs to this software packet and cannot be uninstalled";
    const QString inUse = "DSP Definition is currently in use";
    const QString free = "Click to uninstall";
    // Yields one text per row, such as "1 1 Click to uninstall"; the first two digits are the
    // permission and the button's enabled flag, which must agree.
    const auto states = [&library] {
        QStringList out;
        for (int row = 0; row < library.rowCount(); ++row)
            out << QStringLiteral("%1 %2 %3")
                       .arg(library.canUninstall(row))
                       .arg(bool(library.flags(library.index(row, 4)) & Qt::ItemIsEnabled))
                       .arg(library.index(row, 4).data(Qt::ToolTipRole).toString());
        return out;
    };

    // No query: an unknown use is no permission.
    EXPECT_EQ(states(), QStringList({"0 0 " + builtInText, "0 0 " + inUse, "0 0 " + inUse}));

    auto scenario = std::make_unique<QObject>();
    QStringList asked;
    // The query answers true for a key in use: 0006 stays blocked while 0005 becomes free. The
    // last argument ties the query to the life of the scenario object.
    library.setUsageQuery(
        [&asked](const QString &key) {
            asked << key;
            return key == "0x03:0111:0006";
        },
        scenario.get());
    EXPECT_EQ(states(), QStringList({"0 0 " + builtInText, "1 1 " + free, "0 0 " + inUse}));
    EXPECT_FALSE(asked.contains("0x03:0111:0001")); // built-in rows are never asked
    // Just the button column is disabled for a built-in row; its other columns stay selectable.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(library.flags(library.index(0, c)), Qt::ItemIsSelectable | Qt::ItemIsEnabled) << c;

    // The scenario closed: nothing counts as unused any more.
    scenario.reset();
    // Destroying the context object drops the query, so the rows fall back to the same state as
    // before one was set.
    EXPECT_EQ(states(), QStringList({"0 0 " + builtInText, "0 0 " + inUse, "0 0 " + inUse}));
    // Rows run from 0 to 2, so 3 and -1 lie outside and are refused.
    EXPECT_FALSE(library.canUninstall(3));
    EXPECT_FALSE(library.canUninstall(-1));
}

// A missing built-in folder is tolerated and lists nothing, while the install folder is created on
// demand; if that fails, the process ends.
TEST_F(DspLibraryTest, MissingFoldersAreCreatedOrEndTheProgram)
{
    {
        OstTest::LogCapture log;
        DspLibrary library(&dspLibraryRepository(), QDir(path("nothing-here")), QDir(path("fresh")));
        EXPECT_EQ(log.count(QtDebugMsg, "Creating amp_library dir..."), 1);
        EXPECT_TRUE(QFileInfo(path("fresh/amp_library")).isDir());
        EXPECT_EQ(library.rowCount(), 0);
    }

    ASSERT_TRUE(QDir().mkpath(path("blocked")));
    // A plain file that already has the folder's name makes creating the folder fail.
    QFile blocker(path("blocked/amp_library"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // In this style the child process starts the test binary again and reruns this test up to the
    // death statement, instead of going on from a fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ DspLibrary blockedLibrary(&dspLibraryRepository(), QDir(path("nothing-here")), QDir(path("blocked"))); },
                 "Failed to create amp_library directory\\.");
}

// Two packages with two and one crossover presets must appear as one list, and a facade for a
// single package must report that package's version.
TEST_F(DspLibraryTest, LocalLibraryMergesThePackagesCrossoverPresets)
{
    // The export is read into memory for the zip. The lambda returns a value, so it has to use
    // EXPECT: ASSERT needs a void function.
    const QByteArray first = [this] {
        QFile f(definition(path("first.ddd"), {"one.v1", "two.v1"}, QString(), 4000, 176));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    const QByteArray second = [this] {
        QFile f(definition(path("second.ddd"), {"three.v1"}, QString(), 4000, 176));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    const QString packages = path("data/speaker_library");
    ASSERT_TRUE(QDir().mkpath(packages));
    OstTest::writeZip(packages + "/a.wbx", {{"speaker_library", OstTest::encipheredDefinition(OstTest::minimalDefinition("acme.a"))},
                                            {"presets.ddd", first}});
    QJsonObject generic = OstTest::minimalDefinition("acme.b");
    // Differs from the version that minimalDefinition() sets, so the version checks below can tell
    // the two packages apart (9 against 2).
    generic["version"] = 9;
    OstTest::writeZip(packages + "/b.wbx", {{"speaker_library", OstTest::encipheredDefinition(generic)},
                                            {"presets.ddd", second}});

    Tav::SpeakerLibraryModel model(path("data"), &dspLibraryRepository());
    ASSERT_EQ(model.speakerLibrary()->xoverPresetInfoLists().size(), 2);
    Tav::WbxDddFacadeBuiltInLib facade(&model);
    EXPECT_TRUE(facade.isLocalLibrary());
    EXPECT_EQ(facade.presetDb(), nullptr);
    EXPECT_EQ(facade.displayName(), "Local Library");
    EXPECT_EQ(facade.speakerLibrary(), model.speakerLibrary());
    ASSERT_NE(facade.xoverPresetListModel(), nullptr);
    // The facade owns the list model as its QObject parent. The call is qualified because an item
    // model's parent(index) can hide the version without arguments.
    EXPECT_EQ(facade.xoverPresetListModel()->QObject::parent(), &facade);
    EXPECT_EQ(listedPresetIds(*facade.xoverPresetListModel()), QStringList({"one.v1", "three.v1", "two.v1"}));
    // Taken from the package's own list, the key must lead to the same preset in the merged model.
    const Ost::XoverPresetKey key =
        model.speakerLibrary()->xoverPresetInfoLists().value("acme.b").info({0, 0, 0}).key();
    EXPECT_EQ(key.presetId, "three.v1");
    EXPECT_EQ(facade.xoverPresetInfo(key).presetId, facade.xoverPresetListModel()->xoverPresetInfo(key).presetId);

    // The version of a known and an unknown package, from the borrowed or the owned library.
    const Tav::WbxPresetLibFacade known(model.speakerLibrary(), "acme.b");
    EXPECT_EQ(known.packageVersion(), std::optional<int>(9));
    const Tav::WbxPresetLibFacade unknown(model.speakerLibrary(), "generic.preset_lib");
    EXPECT_EQ(unknown.packageVersion(), std::nullopt);
    auto own = std::make_unique<Tav::SpeakerLibrary>(nullptr);
    own->addWbx(packages + "/a.wbx");
    // Kept before the move, which leaves own null; it shows that the facade answers from the
    // library it was handed and not from the shared one.
    const Tav::SpeakerLibrary *ownLibrary = own.get();
    const Tav::WbxPresetLibFacade owning(model.speakerLibrary(), "acme.a", std::move(own));
    EXPECT_EQ(owning.library(), ownLibrary);
    EXPECT_EQ(owning.packageVersion(), std::optional<int>(2));
}

// A duplicate key must not escape the facade's constructor as an exception: it is logged once and
// the list stays empty.
TEST_F(DspLibraryTest, FailingCrossoverListGivesAnEmptyLocalLibrary)
{
    // Two presets with one key in one component.
    const QString ddd = definition(path("twice.ddd"), {"same.v1", "same.v1"}, QString(), 4000, 176);
    QFile file(ddd);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString packages = path("data/speaker_library");
    ASSERT_TRUE(QDir().mkpath(packages));
    OstTest::writeZip(packages + "/a.wbx", {{"speaker_library", OstTest::encipheredDefinition(OstTest::minimalDefinition("acme.a"))},
                                            {"presets.ddd", file.readAll()}});
    Tav::SpeakerLibraryModel model(path("data"), &dspLibraryRepository());
    // The package itself loads with its preset database; the failure comes later, when the facade
    // builds the list.
    ASSERT_NE(model.speakerLibrary()->presetDb("acme.a"), nullptr);
    // Started after the model is loaded, so the count covers the facade's messages alone.
    OstTest::LogCapture log;
    Tav::WbxDddFacadeBuiltInLib facade(&model);
    EXPECT_EQ(log.count(QtCriticalMsg, "An unexpected error occurred in updateXpilLib Duplicate xoverPrest encountered:"),
              1)
        << log.lines().join('\n').toStdString();
    // The whole list is dropped, not just the second of the two presets.
    EXPECT_EQ(facade.xoverPresetListModel()->rowCount(), 0);
}
