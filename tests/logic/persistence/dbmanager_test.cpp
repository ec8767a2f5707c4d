/*
 * Drives the project database class through its ways into a file: opening the working project,
 * opening read-only, reading only the identity, and the bare integrity check. Each test makes a
 * file in a known state, mostly from SQL of an older file version, lets the class act on it, and
 * then looks at the file itself through a separate sqlite helper rather than through the manager.
 * That way both sides are checked: the state and models the manager reports, and what really
 * stands on disk. Managers often live in an inner block, because the later checks need their
 * connection closed.
 */
#include "logic/persistence/dbmanager.h"

#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

#include "tests/logic/persistence/persistencefixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

using OstTest::legacyProjectSql;
using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::DbManager;

namespace {

// The tables of file version 8 as sqlite3 lists them with PRAGMA table_info.
const QString kMeasurementSchema = QStringLiteral("0|id|INTEGER|0||1\n"
                                                  "1|name|TEXT|1||0\n"
                                                  "2|spk|BLOB|1||0\n"
                                                  "3|offset_ms|REAL|1||0\n"
                                                  "4|measurement_voltage|REAL|1|2.83|0\n");
// Five blocks parted by "--", in the order in which schemaOf queries the tables: presets,
// measurements, extra_measurements, project_settings, demo_devices. The two measurement tables
// share one layout, hence the same constant twice. Each row reads position, name, type, not-null,
// default, key. The last row has no line break, because the helper's output is compared with none
// at its end.
const QString kCurrentSchema = QStringLiteral("0|id|INTEGER|0||1\n"
                                              "1|name|TEXT|1||0\n"
                                              "2|xml|TEXT|1||0\n"
                                              "3|pos|INTEGER|0||0\n"
                                              "--\n") +
                               kMeasurementSchema + "--\n" + kMeasurementSchema +
                               QStringLiteral("--\n"
                                              "0|id|INTEGER|0||1\n"
                                              "1|file_version|INTEGER|1||0\n"
                                              "2|device_type_id|INTEGER|1||0\n"
                                              "3|spl_range_lo|REAL|1||0\n"
                                              "4|spl_range_hi|REAL|1||0\n"
                                              "5|group_delay_range_lo|REAL|1||0\n"
                                              "6|group_delay_range_hi|REAL|1||0\n"
                                              "7|device_configuration|TEXT|0||0\n"
                                              "8|model_id|INTEGER|1|1|0\n"
                                              "9|model_name|TEXT|1|''|0\n"
                                              "10|vendor_id|INTEGER|1|255|0\n"
                                              "11|revision|INTEGER|1|0|0\n"
                                              "12|is_standalone|INTEGER|1|1|0\n"
                                              "13|required_hw_features|INTEGER|1|0|0\n"
                                              "--\n"
                                              "0|id|INTEGER|0||1\n"
                                              "1|name|TEXT|1||0\n"
                                              "2|has_analog2|INTEGER|1||0\n"
                                              "3|has_aes|INTEGER|1||0\n"
                                              "4|has_dante|INTEGER|1||0");

QString schemaOf(const QString &file)
{
    return sqlite(file,
                  "PRAGMA table_info(presets); SELECT '--'; PRAGMA table_info(measurements); SELECT '--';"
                  "PRAGMA table_info(extra_measurements); SELECT '--'; PRAGMA table_info(project_settings);"
                  "SELECT '--'; PRAGMA table_info(demo_devices);");
}

// Used to show that a file did not change in any byte, which a comparison of its tables could not.
// If the file cannot be opened, the expectation fails the test but the function goes on and hashes
// no data.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Adds the one step most cases share: laying a prepared file exactly where openWorkingProject will
// look for it.
class DbManagerTest : public OstTest::PersistenceTest
{
protected:
    // Puts a file made by sqlite3 where the working project lies.
    QString makeWorkingFile(const QString &sql)
    {
        // Despite its name the function gives the path of the file; the folder is taken from it
        // with QFileInfo. The folder has to be made first, since SQLite creates a missing file but
        // not a missing directory. An existing file is not removed: the SQL would run on top of
        // it, and its CREATE TABLE statements would clash, so the looping tests remove the file
        // between rounds.
        const QString file = DbManager::defaultProjectDir();
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        sqlite(file, sql);
        return file;
    }
};

} // namespace

// With neither file nor folder present, opening must create both and end in the state Okay, with
// the current layout and one default row each in project_settings and demo_devices.
TEST_F(DbManagerTest, FreshWorkingProjectHasTheDefaultRows)
{
    const QString file = DbManager::defaultProjectDir();
    // Stops the test before anything is opened if the working path lies outside the temporary
    // folder, so that a project of the user running the tests is never touched.
    ASSERT_TRUE(file.startsWith(m_dir.path()));
    // Not even the folder exists yet, so the open below has to create it too.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(file).path()));

    const auto manager = DbManager::openWorkingProject(&m_repo, nullptr);
    EXPECT_EQ(manager->fileState(), DbManager::Okay);
    EXPECT_EQ(manager->fileVersion(), 8);
    EXPECT_EQ(manager->databaseName(), file);
    // The .tables command prints padded columns. Collapsing the white space and sorting the names
    // makes the comparison independent of that layout.
    QStringList tables = sqlite(file, ".tables").simplified().split(' ');
    tables.sort();
    EXPECT_EQ(tables.join(' '), "demo_devices extra_measurements measurements presets project_settings");
    // In column order: id 1, version 8, device type 0, the level range 60 to 120, the group delay
    // range 0 to 10, no configuration, model id 0, no model name, vendor 255, revision 0,
    // standalone 1, no required features. Model id 0 is written explicitly, as the column's own
    // default is 1.
    EXPECT_EQ(sqlite(file, "SELECT * FROM project_settings;"), "1|8|0|60.0|120.0|0.0|10.0||0||255|0|1|0");
    EXPECT_EQ(sqlite(file, "SELECT * FROM demo_devices;"), "1|DEMO|1|1|1");
    EXPECT_EQ(schemaOf(file), kCurrentSchema);
    // A fresh project already shows one row in this model, while the extra measurements start with
    // none.
    EXPECT_EQ(manager->measurementModel()->rowCount(), 1);
    EXPECT_EQ(manager->extraMeasurementModel()->rowCount(), 0);
    EXPECT_EQ(*manager->amplifierCharacteristic(), (Ost::AmplifierCharacteristic{0, 0}));
    EXPECT_FALSE(manager->hasBinaryPresets());
    EXPECT_EQ(manager->binaryPresetModel(), nullptr);
}

// Text in place of a database must not make the open throw. A manager comes back all the same, and
// its file state tells the caller what is wrong.
TEST_F(DbManagerTest, UnreadableWorkingFileReachesTheRescuePath)
{
    const QString file = DbManager::defaultProjectDir();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("not a database, just text\n").repeated(200));
    text.close();

    // Declared outside the macro so that it outlives the statement inside it and its state can be
    // read afterwards.
    std::unique_ptr<DbManager> manager;
    EXPECT_NO_THROW(manager = DbManager::openWorkingProject(&m_repo, nullptr));
    EXPECT_EQ(manager->fileState(), DbManager::NotReadable);
}

// A file that cannot be used may still be of value to its owner, so opening it, asking it to clear
// and closing it must leave the same bytes behind.
TEST_F(DbManagerTest, WorkingFilesOfUnusableStatesStayByteForByte)
{
    struct Case
    {
        const char *name;
        QByteArray content; // written as text when no SQL is given
        QString sql;
        int state;
    };
    // The first two cases differ only in the tables around a version of 9: with settings alone the
    // file counts as not readable, with the whole layout as newer. Missing tables therefore weigh
    // more than the version number. A negative version other than -1, here -5, is not taken for an
    // old file that could be upgraded.
    const Case cases[] = {
        {"newer, settings only",
         {},
         "CREATE TABLE project_settings (id INTEGER PRIMARY KEY, file_version INTEGER NOT NULL);"
         "INSERT INTO project_settings VALUES (1, 9);",
         DbManager::NotReadable},
        {"newer, whole layout",
         {},
         legacyProjectSql(8) + "UPDATE project_settings SET file_version = 9;",
         DbManager::NewerVersion},
        {"missing tables",
         {},
         legacyProjectSql(8) + "DROP TABLE extra_measurements;",
         DbManager::NotReadable},
        {"unknown version",
         {},
         legacyProjectSql(0) + "UPDATE project_settings SET file_version = -5;",
         DbManager::NotReadable},
        {"no database", QByteArray("not a database, just text\n").repeated(200), {}, DbManager::NotReadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = DbManager::defaultProjectDir();
        // Clears the file of the case before, as every case uses the same working path.
        QFile::remove(file);
        if (c.sql.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            QFile text(file);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            // The text file is closed at the end of this branch, so its content is on disk before
            // the first hash is taken.
            text.write(c.content);
        } else {
            makeWorkingFile(c.sql);
        }
        // Taken before the manager exists and compared after it is destroyed, so that a write made
        // while closing would show as well.
        const QByteArray before = sha256Of(file);
        {
            const auto manager = DbManager::openWorkingProject(&m_repo, nullptr);
            EXPECT_EQ(manager->fileState(), c.state);
            // Nor does the manager of such a file write to it later.
            EXPECT_FALSE(manager->clear());
        }
        EXPECT_EQ(sha256Of(file), before);
    }
}

// A database without any table is treated as new and filled, unlike one that lacks a single table,
// which the test above expects to be refused as not readable.
TEST_F(DbManagerTest, EmptyWorkingFilesGetTheDefaultRows)
{
    // A file of no bytes, and a database that holds no table.
    for (const char *sql : {"", "PRAGMA user_version = 3; VACUUM;"}) {
        SCOPED_TRACE(sql);
        const QString file = DbManager::defaultProjectDir();
        QFile::remove(file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        // Opening for writing creates a file of zero length, and the temporary object closes it at
        // the end of the statement.
        QFile(file).open(QIODevice::WriteOnly);
        // Without SQL the file stays at zero bytes. With it, SQLite writes a valid header, so the
        // file has content but still no table.
        if (*sql)
            sqlite(file, sql);
        const auto manager = DbManager::openWorkingProject(&m_repo, nullptr);
        EXPECT_EQ(manager->fileState(), DbManager::Okay);
        EXPECT_EQ(schemaOf(file), kCurrentSchema);
        EXPECT_EQ(sqlite(file, "SELECT * FROM project_settings;"), "1|8|0|60.0|120.0|0.0|10.0||0||255|0|1|0");
        EXPECT_EQ(sqlite(file, "SELECT * FROM demo_devices;"), "1|DEMO|1|1|1");
    }
}

// Runs the upgrade from every start version, -1 to 8, with 8 as the case in which nothing is to be
// migrated. Values the old file had must survive, and columns or tables it lacked must get their
// defaults.
TEST_F(DbManagerTest, UpgradesEveryOlderWorkingFileToVersion8)
{
    for (int version = -1; version <= 8; ++version) {
        SCOPED_TRACE(version);
        QString sql = legacyProjectSql(version);
        // Version -1 marks a file of the demo version. It is built from the layout of version 7,
        // so the schema update finds its columns present and must cope with that without logging a
        // failed upgrade.
        if (version == -1) // a demo file whose columns are all there already
            sql = legacyProjectSql(7) + "UPDATE project_settings SET file_version = -1;";
        const QString file = makeWorkingFile(sql);
        // Starts after the file is made, so the counts below cover the open alone.
        LogCapture log;
        {
            const auto manager = DbManager::openWorkingProject(&m_repo, nullptr);
            // The fixture's two presets ("x", "y") do not parse.
            EXPECT_EQ(manager->fileState(), DbManager::InvalidPresets);
            EXPECT_EQ(manager->fileVersion(), 8);
            // The fixtures carry the model columns from version 4 on, and the demo file has them
            // through its version 7 layout. There the stored model id 7 is kept; for versions 0 to
            // 3 the column is added and its default 1 applies.
            const bool hasModelColumns = version < 0 || version >= 4;
            EXPECT_EQ(manager->projectSettings()->modelId(), hasModelColumns ? 7 : 1);
        }
        EXPECT_EQ(log.count(QtWarningMsg, "File upgrade failed:"), 0);
        EXPECT_EQ(log.count(QtWarningMsg, "Trying schema update for kyrp generated by demo version..."),
                  version == -1 ? 1 : 0);
        // Logged once for the whole migration and not once per step: a file of version 0 gives one
        // message just as one of version 7 does, and version 8 gives none.
        EXPECT_EQ(log.count(QtDebugMsg, "Migrating FileVersion"), version < 8 ? 1 : 0);
        EXPECT_EQ(schemaOf(file), kCurrentSchema);
        EXPECT_EQ(sqlite(file, "SELECT file_version FROM project_settings;"), "8");
        // For versions -1 and 0 the upgrade fills the position from the row's id, so rows 3 and 5
        // get positions 3 and 5. From version 1 on a position that is NULL stays NULL.
        EXPECT_EQ(sqlite(file, "SELECT id, pos FROM presets;"), version <= 0 ? "3|3\n5|5" : "3|\n5|");
        EXPECT_EQ(sqlite(file, "SELECT measurement_voltage FROM measurements;"), "2.83");
        // The same split as for the model id: stored values 7 and 3 where the columns existed,
        // otherwise the defaults 1 and 255.
        EXPECT_EQ(sqlite(file, "SELECT model_id, model_name, vendor_id FROM project_settings;"),
                  version >= 4 || version < 0 ? "7||3" : "1||255");
        // The fixtures have a demo_devices table from version 5 on, and its row "OLD" is left
        // alone. Only where the table had to be created does the default row "DEMO" appear.
        EXPECT_EQ(sqlite(file, "SELECT * FROM demo_devices;"),
                  version >= 5 || version < 0 ? "1|OLD|0|1|0" : "1|DEMO|1|1|1");
        // The next round creates its tables anew on the same path and needs it free.
        QFile::remove(file);
    }
}

// An upgrade must take effect as a whole or not at all. A statement is made to fail midway, and
// the file must keep its old version number and its old columns.
TEST_F(DbManagerTest, FailedUpgradeKeepsTheOldFile)
{
    const QString file = makeWorkingFile(legacyProjectSql(2));
    // A lambda, so that the very same query runs before and after the attempt.
    const auto settingsAndMeasurements = [&file] {
        return sqlite(file, "PRAGMA table_info(project_settings); PRAGMA table_info(measurements);");
    };
    const QString before = settingsAndMeasurements();
    LogCapture log;
    // Passed to the open as the function that runs the upgrade's statements. A statement that
    // mentions vendor_id is reported as failed without being run; all others run normally.
    const auto failVendor = [](QSqlQuery &query, const QString &statement) {
        return !statement.contains("vendor_id") && query.exec(statement);
    };
    const auto manager = DbManager::openWorkingProject(&m_repo, nullptr, failVendor);
    EXPECT_EQ(manager->fileState(), DbManager::NotReadable);
    // The manager reports the version the file still has, not the one it was meant to reach.
    EXPECT_EQ(manager->fileVersion(), 2);
    EXPECT_EQ(log.count(QtWarningMsg, "File upgrade failed:"), 1);
    EXPECT_EQ(sqlite(file, "SELECT file_version FROM project_settings;"), "2");
    // The columns added before the failing one are rolled back too.
    EXPECT_EQ(settingsAndMeasurements(), before);
}

// Calls the check directly on a connection, without the upgrade and the preset parsing that
// opening a project brings. That is why the version 8 fixture is Okay here, although its presets
// do not parse and opening it gives InvalidPresets.
TEST_F(DbManagerTest, IntegrityOfFixtures)
{
    struct Case
    {
        const char *name;
        QString sql;
        int state;
    };
    // What counts as complete depends on the version: a version 4 file without demo_devices is
    // Okay, while a version 8 file without extra_measurements is not. Version 0 passes as it is,
    // whereas -1 is reported as old.
    const Case cases[] = {
        {"current", legacyProjectSql(8), DbManager::Okay},
        {"version 0", legacyProjectSql(0), DbManager::Okay},
        {"demo version", legacyProjectSql(0) + "UPDATE project_settings SET file_version = -1;",
         DbManager::OldVersion},
        {"unknown version", legacyProjectSql(0) + "UPDATE project_settings SET file_version = -5;",
         DbManager::NotReadable},
        {"newer version", legacyProjectSql(8) + "UPDATE project_settings SET file_version = 9;",
         DbManager::NewerVersion},
        {"no extra measurements", legacyProjectSql(8) + "DROP TABLE extra_measurements;",
         DbManager::NotReadable},
        {"no demo devices", legacyProjectSql(4), DbManager::Okay},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDb(QString(c.name) + ".db", c.sql);
        {
            // The handle lives in its own block because Qt wants every QSqlDatabase copy gone
            // before removeDatabase; otherwise it warns that the connection is still in use. The
            // name can then be used again in the next round.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "integrity");
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            EXPECT_EQ(DbManager::checkIntegrity(db), c.state);
        }
        QSqlDatabase::removeDatabase("integrity");
    }
    QFile text(path("text.kyrp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some text that is long enough to be read as a first page, and is no database at all");
    text.close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "integrity");
        // The connection has not been opened at this point, and the check must say so instead of
        // querying it.
        EXPECT_EQ(DbManager::checkIntegrity(db), DbManager::CannotOpen);
        db.setDatabaseName(text.fileName());
        // Opening succeeds even for plain text, since SQLite reads the file's header only with the
        // first real access. The check itself has to find out that this is no database.
        ASSERT_TRUE(db.open());
        EXPECT_EQ(DbManager::checkIntegrity(db), DbManager::NotReadable);
    }
    QSqlDatabase::removeDatabase("integrity");
    EXPECT_EQ(DbManager::fileStateText(3), "Project contains invalid presets");
    // A number without a text gives an empty string.
    EXPECT_EQ(DbManager::fileStateText(6), QString());
}

// Reads what is needed to tell which device a file belongs to, without building a manager. It must
// work on files of every state and leave neither a connection nor a new file behind.
TEST_F(DbManagerTest, IdentityOfFiles)
{
    QFile text(path("text.kyrp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(2048, 'x'));
    text.close();

    struct Case
    {
        const char *name;
        QString file;
        // Listed as state, vendor, device type, model, file version, display name, preset count. A
        // stored model name is shown as it is; for ids the name is built in hex, so vendor 3, type
        // 9999 and model 7 give "0x03:270f:0007". Vendor 300 does not fit a byte and becomes 255,
        // not the 44 that plain truncation would leave. The newer file reports 0 presets although
        // its table has two rows.
        DbManager::ProjectIdentity expected;
    };
    // The fixtures' two presets ("x", "y") do not parse.
    const Case cases[] = {
        {"newer",
         makeDb("v9.db", legacyProjectSql(7, "Box") + "UPDATE project_settings SET file_version = 9;"),
         {DbManager::NewerVersion, 3, 134, 7, 9, "Box", 0}},
        {"current, ids",
         makeDb("v8.db", legacyProjectSql(8) + "UPDATE project_settings SET device_type_id = 9999;"),
         {DbManager::InvalidPresets, 3, 9999, 7, 8, "0x03:270f:0007", 2}},
        {"vendor above a byte",
         makeDb("v300.db",
                legacyProjectSql(8) + "UPDATE project_settings SET vendor_id = 300, device_type_id = 9999;"),
         {DbManager::InvalidPresets, 255, 9999, 7, 8, "0xff:270f:0007", 2}},
        {"no vendor column",
         makeDb("v3.db", legacyProjectSql(3)),
         {DbManager::InvalidPresets, 255, 134, 0xffff, 3, "?", 2}},
        {"no database", text.fileName(), {DbManager::NotReadable, 255, 0, 0xffff, -2, "?", 0}},
        {"missing", path("missing.kyrp"), {DbManager::CannotOpen, 255, 0, 0xffff, -2, "?", 0}},
    };
    // Taken after the fixtures are made, so that a connection left open by any of the reads shows
    // up in the comparison at the end.
    const QStringList connections = QSqlDatabase::connectionNames();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DbManager::ProjectIdentity id = DbManager::readProjectIdentity(&m_repo, c.file);
        EXPECT_EQ(id.fileState, c.expected.fileState);
        EXPECT_EQ(id.vendorId, c.expected.vendorId);
        EXPECT_EQ(id.deviceTypeId, c.expected.deviceTypeId);
        EXPECT_EQ(id.modelId, c.expected.modelId);
        EXPECT_EQ(id.fileVersion, c.expected.fileVersion);
        EXPECT_EQ(id.displayName, c.expected.displayName);
        EXPECT_EQ(id.presetCount, c.expected.presetCount);
        EXPECT_EQ(id.modelKey(),
                  Ost::DeviceModelKey(c.expected.vendorId, c.expected.deviceTypeId, {c.expected.modelId}));
    }
    // SQLite normally creates a missing file on opening, so the read has to avoid that.
    EXPECT_FALSE(QFileInfo::exists(path("missing.kyrp")));
    EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
}

// For a newer file only the settings are built and the other models stay null, so callers must
// test them before use. For a file of the current version all of them are there.
TEST_F(DbManagerTest, ReadOnlyOpensBuildWhatTheStateAllows)
{
    const QString newer =
        makeDb("v9.db", legacyProjectSql(8) + "UPDATE project_settings SET file_version = 9;");
    const QString current = makeDb("v8.db", legacyProjectSql(8));
    const QStringList connections = QSqlDatabase::connectionNames();
    {
        const auto manager = DbManager::openReadOnly(&m_repo, newer);
        EXPECT_NE(manager->projectSettings(), nullptr);
        EXPECT_EQ(manager->presetListModel(), nullptr);
        EXPECT_EQ(manager->measurementModel(), nullptr);
        EXPECT_EQ(manager->extraMeasurementModel(), nullptr);
        EXPECT_EQ(manager->demoDeviceTable(), nullptr);
        EXPECT_EQ(manager->fileVersion(), 9);

        const auto usable = DbManager::openReadOnly(&m_repo, current);
        EXPECT_EQ(usable->presetListModel()->rowCount(), 2);
        // One more than the table holds: the fixture has a single measurement, as the upgrade test
        // shows by reading one voltage.
        EXPECT_EQ(usable->measurementModel()->rowCount(), 2);
        EXPECT_EQ(usable->extraMeasurementModel()->rowCount(), 1);
        EXPECT_EQ(usable->demoDeviceTable()->value("name").toString(), "OLD");
        // Type 134 has no bridged variant.
        EXPECT_EQ(*usable->amplifierCharacteristic(), (Ost::AmplifierCharacteristic{134, 0}));
        // Each open manager holds one connection of its own, two in all, and both must be gone
        // once the block ends.
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), connections.size() + 2);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
    EXPECT_EQ(sqlite(current, "SELECT file_version FROM project_settings;"), "8");
}

// Both setters must bring the characteristic up to date at once, without the project being opened
// again.
TEST_F(DbManagerTest, DeviceTypeAndConfigurationUpdateTheCharacteristic)
{
    const auto manager = DbManager::openWorkingProject(&m_repo, nullptr);
    manager->setDeviceTypeId(136);
    EXPECT_EQ(*manager->amplifierCharacteristic(), (Ost::AmplifierCharacteristic{136, 0}));
    // Unlike type 134 in the test above, type 136 takes the bridging mode over, so the second
    // value changes from 0 to 2.
    manager->setDeviceConfiguration(QJsonObject{{"bridging_mode", 2}});
    EXPECT_EQ(*manager->amplifierCharacteristic(), (Ost::AmplifierCharacteristic{136, 2}));
    // Read through another connection while the manager is still open, which shows that the setter
    // wrote the value straight to the file.
    EXPECT_EQ(sqlite(DbManager::defaultProjectDir(), "SELECT device_type_id FROM project_settings;"), "136");
}
