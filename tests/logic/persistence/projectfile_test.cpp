/*
 * Loads, clears and saves whole project files through the manager and compares the results with
 * what the sqlite helper reads from disk. A load copies a file's content into the working project
 * at the current schema, and a refused load must leave that project as it was. A save writes a
 * sibling file first and then renames it over the target. Many tests therefore take the rows or
 * bytes before an operation and compare them afterwards. The outside files are a base project of
 * some version with SQL appended that changes one thing, or are held, cut short or crafted on
 * purpose.
 */
#include "logic/persistence/dbmanager.h"

#include "logic/persistence/databaseguard.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/durablefile.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

#include "tests/logic/persistence/persistencefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using OstTest::legacyProjectSql;
using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::DbManager;
using Tav::uniqueSiblingPath;

namespace {

// The whole file, for comparing byte by byte. A file that cannot be opened fails the test but
// still returns an empty array, so the caller goes on.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Each test starts with a working project of its own, open in m_manager and also read from outside
// through its path in m_working.
class ProjectFileTest : public OstTest::PersistenceTest
{
protected:
    void SetUp() override
    {
        PersistenceTest::SetUp();
        m_manager = DbManager::openWorkingProject(&m_repo, nullptr);
        // Despite the name of the call, the result is used here as the path of the working
        // database file.
        m_working = DbManager::defaultProjectDir();
    }
    void TearDown() override
    {
        // The manager goes first, so that the project is no longer open when the base class cleans
        // up.
        m_manager.reset();
        PersistenceTest::TearDown();
    }
    QString attached() { return sqlite(m_working, "SELECT name FROM pragma_database_list;"); }
    // Every row of the working project, as sqlite3 dumps them.
    QString rows() { return sqlite(m_working, ".dump"); }

    std::unique_ptr<DbManager> m_manager;
    QString m_working;
};

} // namespace

TEST_F(ProjectFileTest, LoadsEveryVersionOntoTheCurrentSchema)
{
    // A version to build the file in, and the text expected from the working project after the
    // load. Columns are separated by a bar, and a NULL prints as nothing.
    struct Case
    {
        int version;
        const char *settings;
        const char *presets;
        const char *demo;
    };
    // Versions 0 and -1 load alike. Their presets get positions equal to their ids, while from
    // version 3 on the position stays NULL, printed as "3|". Model id 65535 and vendor 255 fill in
    // for files before version 5, which also get the default demo device. From version 5 on the
    // file's own device, OLD, is kept, and from version 7 on its revision, standalone flag and
    // hardware features as well. The second column is 8 in every case, because the working project
    // has the current schema.
    const Case cases[] = {
        {0, "1|8|134|50.0|110.0|-1.0|5.0||65535||255|0|1|0", "3|3\n5|5", "1|DEMO|1|1|1"},
        {-1, "1|8|134|50.0|110.0|-1.0|5.0||65535||255|0|1|0", "3|3\n5|5", "1|DEMO|1|1|1"},
        {3, "1|8|134|50.0|110.0|-1.0|5.0|{\"bridging_mode\": 1}|65535||255|0|1|0", "3|\n5|", "1|DEMO|1|1|1"},
        {5, "1|8|134|50.0|110.0|-1.0|5.0|{\"bridging_mode\": 1}|7|Box|3|0|1|0", "3|\n5|", "1|OLD|0|1|0"},
        {7, "1|8|134|50.0|110.0|-1.0|5.0|{\"bridging_mode\": 1}|7|Box|3|2|0|4", "3|\n5|", "1|OLD|0|1|0"},
        {8, "1|8|134|50.0|110.0|-1.0|5.0|{\"bridging_mode\": 1}|7|Box|3|2|0|4", "3|\n5|", "1|OLD|0|1|0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        const QString file =
            makeDb(QStringLiteral("v%1.kyrp").arg(c.version), legacyProjectSql(c.version, "Box"));
        // The same manager loads one file after another, so each load also has to replace
        // everything the previous one left.
        ASSERT_TRUE(m_manager->load(file));
        EXPECT_EQ(sqlite(m_working, "SELECT * FROM project_settings;"), c.settings);
        EXPECT_EQ(sqlite(m_working, "SELECT id, pos FROM presets;"), c.presets);
        EXPECT_EQ(sqlite(m_working, "SELECT * FROM demo_devices;"), c.demo);
        EXPECT_EQ(sqlite(m_working,
                         "SELECT id, name, hex(spk), offset_ms, measurement_voltage FROM measurements;"
                         "SELECT id, measurement_voltage FROM extra_measurements;"),
                  "2|m|00|1.5|2.83\n4|2.83");
        EXPECT_EQ(attached(), "main");
        // The caches are cleared by the load, the lists follow refreshModels.
        EXPECT_EQ(m_manager->fileVersion(), 8);
        EXPECT_EQ(m_manager->projectSettings()->deviceTypeId(), 134);
        m_manager->refreshModels();
        EXPECT_EQ(m_manager->presetListModel()->rowCount(), 2);
        // One measurement is stored, but the model shows two rows, since it adds one of its own.
        // The model of extra measurements adds none.
        EXPECT_EQ(m_manager->measurementModel()->rowCount(), 2);
        EXPECT_EQ(m_manager->extraMeasurementModel()->rowCount(), 1);
        // The fixture's two presets ("x", "y") do not parse.
        EXPECT_EQ(m_manager->fileState(), DbManager::InvalidPresets);
    }
}

TEST_F(ProjectFileTest, FailedLoadsLeaveTheWorkingProjectAsItWas)
{
    // A real project is loaded first, so that a failed load has content to lose.
    ASSERT_TRUE(m_manager->load(makeDb("good.kyrp", legacyProjectSql(7, "Box"))));
    const QString before = rows();
    QFile text(path("text.kyrp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 17 bytes times 100 is 1700, well past the 100 bytes of an SQLite header, so the file is
    // refused for its content and not for being short.
    text.write(QByteArray("no database here\n").repeated(100));
    // Closed here, so that the text is on disk before the load reads it.
    text.close();

    struct Case
    {
        const char *name;
        QString file;
        // Part of a message the load must write. It tells at which step the file was refused, so a
        // refusal for another reason does not pass.
        const char *log;
    };
    // Most entries are a complete project with one thing altered, which lets each get as far as
    // the step under test: the version check, the kind of table, the settings, or the copying of
    // presets. The NULL case builds the table without NOT NULL, inserts the row and only then
    // rewrites the schema text, since SQLite would refuse the row otherwise. The last three are
    // not databases at all.
    const Case cases[] = {
        {"newer", makeDb("v9.kyrp", legacyProjectSql(8) + "UPDATE project_settings SET file_version = 9;"),
         "Attempting to load file of version 9 , ours is 8"},
        {"unknown",
         makeDb("v-2.kyrp", legacyProjectSql(0) + "UPDATE project_settings SET file_version = -2;"),
         "Attempting to load file of version -2 , ours is 8"},
        {"definition export",
         makeDb("presets.ddd",
                legacyProjectSql(8) + "ALTER TABLE project_settings ADD COLUMN ddd_signature BLOB;"),
         "Failed updating project settings:"},
        {"no settings", makeDb("nosettings.kyrp", legacyProjectSql(8) + "DELETE FROM project_settings;"),
         "Failed to read file version."},
        // Only the file's tables are read: a view or a virtual table of the same name takes no part.
        {"settings a view",
         makeDb("settingsview.kyrp", legacyProjectSql(8) +
                                         "ALTER TABLE project_settings RENAME TO s;"
                                         "CREATE VIEW project_settings AS SELECT * FROM s;"),
         "project_settings is a view, not a table"},
        {"presets a view",
         makeDb("presetsview.kyrp", legacyProjectSql(8) + "ALTER TABLE presets RENAME TO p;"
                                                          "CREATE VIEW presets AS SELECT * FROM p;"),
         "presets is a view, not a table"},
        {"measurements virtual",
         makeDb("virtual.kyrp", legacyProjectSql(8) +
                                    "DROP TABLE measurements;"
                                    "CREATE VIRTUAL TABLE measurements USING fts5(id, name, spk, offset_ms, "
                                    "measurement_voltage);"
                                    "INSERT INTO measurements VALUES (2, 'm', x'00', 1.5, 2.83);"),
         "measurements is a virtual table, not a table"},
        // Rows whose stored records break the layout they claim: SQLite would copy them into the working
        // project as they are, and the working project would no longer read.
        {"NULL in a NOT NULL column",
         makeDb(
             "nullname.kyrp",
             legacyProjectSql(8) +
                 "ALTER TABLE presets RENAME TO p; CREATE TABLE presets (id INTEGER PRIMARY KEY, name TEXT, "
                 "xml TEXT NOT NULL, pos INTEGER); INSERT INTO presets SELECT * FROM p; DROP TABLE p;"
                 "INSERT INTO presets VALUES (9, NULL, 'z', 9); PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_master SET sql = replace(sql, 'name TEXT,', 'name TEXT NOT NULL,') "
                 "WHERE name = 'presets';"),
         "Failed insert preset:"},
        {"no database", text.fileName(), "Failed attach:"},
        {"missing", path("missing.kyrp"), "Failed attach:"},
        {"folder", m_dir.path(), "Failed attach:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(m_manager->load(c.file));
        // The dump covers schema and rows, so a load that failed halfway and kept part of its work
        // would show.
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(attached(), "main");
        // Some refusals are logged as warnings and others as critical, so both are counted.
        EXPECT_GE(log.count(QtWarningMsg, c.log) + log.count(QtCriticalMsg, c.log), 1)
            << log.lines().join('\n').toStdString();
        // A file that was attached must also be let go after a failure, and a detach that goes
        // wrong leaves this message.
        EXPECT_EQ(log.count(QtCriticalMsg, "Failed to detach db:"), 0);
    }
    // SQLite by default creates a missing file when it opens it. A failed load must not leave an
    // empty project behind.
    EXPECT_FALSE(QFileInfo::exists(path("missing.kyrp")));
    // After all the refusals the same manager can still load. A version 0 file has no model id,
    // hence 65535.
    EXPECT_TRUE(m_manager->load(makeDb("v0.kyrp", legacyProjectSql(0))));
    EXPECT_EQ(sqlite(m_working, "SELECT model_id FROM project_settings;"), "65535");
}

// Files of a few kilobytes whose schema would make values out of nothing, and presets and names larger than
// any the program writes: the identity and the load refuse them before a cell is read, naming the file.
TEST_F(ProjectFileTest, CraftedFilesAreRefusedBeforeAnyCellIsRead)
{
    ASSERT_TRUE(m_manager->load(makeDb("good.kyrp", legacyProjectSql(8, "Box"))));
    const QString before = rows();
    // Goes in front of an INSERT ... SELECT and yields the numbers 1 to 10 as n.
    const QString tenRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) ";
    // Ten rows with a computed column of 4000000 bytes each: reading them would produce 40 MB from
    // a file that stores none of it.
    const QString generatedMeasurements =
        "DROP TABLE measurements;"
        "CREATE TABLE measurements (id INTEGER PRIMARY KEY, name TEXT NOT NULL, spk BLOB AS "
        "(zeroblob(4000000)), offset_ms REAL NOT NULL, measurement_voltage REAL NOT NULL DEFAULT 2.83);" +
        tenRows + "INSERT INTO measurements (id, name, offset_ms) SELECT i, 'm', 0 FROM n;";
    // The computed version is 8000000 * 0 + 8 = 8, a valid number, but working it out builds a
    // text of 8000000 characters. The value gives nothing away, so the refusal has to come from
    // the column's definition. The INSERT leaves file_version out because a computed column cannot
    // be written.
    const QString generatedVersion =
        "ALTER TABLE project_settings RENAME TO s; CREATE TABLE project_settings (id INTEGER PRIMARY KEY, "
        "file_version INTEGER AS (length(hex(zeroblob(4000000))) * 0 + 8), device_type_id INTEGER NOT NULL, "
        "spl_range_lo REAL NOT NULL, spl_range_hi REAL NOT NULL, group_delay_range_lo REAL NOT NULL, "
        "group_delay_range_hi REAL NOT NULL, device_configuration TEXT, model_id INTEGER NOT NULL, "
        "model_name TEXT NOT NULL, vendor_id INTEGER NOT NULL, revision INTEGER NOT NULL, "
        "is_standalone INTEGER NOT NULL, required_hw_features INTEGER NOT NULL);"
        "INSERT INTO project_settings SELECT id, device_type_id, spl_range_lo, spl_range_hi, "
        "group_delay_range_lo, group_delay_range_hi, device_configuration, model_id, model_name, vendor_id, "
        "revision, is_standalone, required_hw_features FROM s; DROP TABLE s;";
    // hex() of n zero bytes is a text of 2n characters.
    const QString bigPreset = "INSERT INTO presets VALUES (7, 'big', %1, 7);";
    // Adds a third preset with id 7 to the base project's two. The argument is an SQL expression
    // for its name.
    const QString namedPreset = "INSERT INTO presets VALUES (7, %1, 'x', 7);";
    const QString longText = "replace(hex(zeroblob(2048)), '0', 'n')"; // 4096 characters
    // The arguments are the table, the column the schema will claim, and the column the index is
    // really built from. SQLite may answer length(name) from such an index without looking at the
    // row, so a length check could not rely on its answer.
    const QString lyingIndex = "CREATE INDEX lying ON %1(length(%3)); PRAGMA writable_schema = ON; "
                               "UPDATE sqlite_master SET sql = 'CREATE INDEX lying ON %1(length(%2))' "
                               "WHERE name = 'lying'; PRAGMA writable_schema = OFF;";
    // Rows stored before the columns were added read as the columns' defaults.
    const QString defaultedMeasurements =
        "DROP TABLE extra_measurements; CREATE TABLE extra_measurements (id INTEGER PRIMARY KEY);" + tenRows +
        "INSERT INTO extra_measurements SELECT i FROM n;"
        "ALTER TABLE extra_measurements ADD COLUMN name TEXT NOT NULL DEFAULT %1;"
        "ALTER TABLE extra_measurements ADD COLUMN spk BLOB NOT NULL DEFAULT x'00';"
        "ALTER TABLE extra_measurements ADD COLUMN offset_ms REAL NOT NULL DEFAULT 0;"
        "ALTER TABLE extra_measurements ADD COLUMN measurement_voltage REAL NOT NULL DEFAULT 2.83;" +
        namedPreset.arg("'seven'");
    // The bounds are tried at the limit and just above it. A default is measured as it is written,
    // quotes included: 15 digits and 2 quotes make 17 and are refused, 14 and 2 make 16 and pass.
    // A preset text of 2 * 2097152 = 4194304 characters passes, while one zero byte more gives
    // 4194306 and is refused.
    const struct
    {
        const char *name;
        // Appended to a complete version 8 project, so the file would load but for what this adds.
        QString sql;
        const char *reason; // empty: the layout is accepted
    } cases[] = {
        {"generated measurements", generatedMeasurements, "column spk of measurements is computed or hidden"},
        {"generated identity", generatedVersion,
         "column file_version of project_settings is computed or hidden"},
        {"stored generated",
         "ALTER TABLE demo_devices RENAME TO d; CREATE TABLE demo_devices (id INTEGER "
         "PRIMARY KEY, name TEXT AS (hex(id)) STORED, has_analog2 INTEGER, has_aes "
         "INTEGER, has_dante INTEGER); INSERT INTO demo_devices (id) VALUES (1);",
         "column name of demo_devices is computed or hidden"},
        {"default over the bound", defaultedMeasurements.arg("'123456789012345'"),
         "column name of extra_measurements has a default longer than 16 characters"},
        {"default at the bound", defaultedMeasurements.arg("'12345678901234'"), ""},
        // An index on length(id), renamed in the schema to one on length(name), answers 1 for every name's
        // length.
        {"lying index", namedPreset.arg(longText + " || 'n'") + lyingIndex.arg("presets", "name", "id"),
         "table presets carries an index (lying), which files of this program never do"},
        {"lying index on the stored presets",
         bigPreset.arg("zeroblob(4194305)") + lyingIndex.arg("presets", "xml", "id"),
         "table presets carries an index (lying), which files of this program never do"},
        {"index of a table read", namedPreset.arg("'seven'") + "CREATE INDEX byname ON measurements(name);",
         "table measurements carries an index (byname), which files of this program never do"},
        {"index of a table not read",
         namedPreset.arg("'seven'") + "CREATE TABLE notes (a TEXT); CREATE INDEX n ON notes(a);", ""},
        {"name over the bound", namedPreset.arg(longText + " || 'n'"),
         "column name of presets holds a text longer than 4096 characters"},
        {"name at the bound", namedPreset.arg(longText), ""},
        {"model name of megabytes",
         namedPreset.arg("'seven'") + "UPDATE project_settings SET model_name = hex(zeroblob(1000000));",
         "column model_name of project_settings cannot be read within 4096 characters: string or blob too "
         "big"},
        {"device configuration over the bound",
         namedPreset.arg("'seven'") + "UPDATE project_settings SET device_configuration = " + longText +
             " || 'n';",
         "column device_configuration of project_settings holds a text longer than 4096 characters"},
        {"preset text over the bound", bigPreset.arg("hex(zeroblob(2097153))"),
         "the stored presets cannot be read within 4194304 bytes each: string or blob too big"},
        {"preset blob over the bound", bigPreset.arg("zeroblob(4194305)"),
         "a stored preset is larger than 4194304 bytes"},
        {"preset at the bound", bigPreset.arg("hex(zeroblob(2097152))"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDb("crafted.kyrp", legacyProjectSql(8, "Box") + c.sql);
        // The file is named before the reason, and the identity and the load must both use this
        // wording.
        const QString refusal = QStringLiteral("Refused %1 : %2").arg(file, c.reason);
        {
            LogCapture log;
            const DbManager::ProjectIdentity identity = DbManager::readProjectIdentity(&m_repo, file);
            // The first character of the reason is the terminator when the layout is accepted.
            if (*c.reason) {
                EXPECT_EQ(identity.fileState, DbManager::NotReadable);
                EXPECT_EQ(identity.presetCount, 0);
                EXPECT_GE(log.count(QtWarningMsg, refusal), 1) << log.lines().join('\n').toStdString();
            } else {
                // The base project's two presets and the one with id 7, which every accepted case
                // adds.
                EXPECT_EQ(identity.presetCount, 3);
                EXPECT_EQ(log.count(QtWarningMsg, "Refused"), 0) << log.lines().join('\n').toStdString();
            }
        }
        LogCapture log;
        // The load has to judge the file as the identity did, because either can be called without
        // the other.
        EXPECT_EQ(m_manager->load(file), !*c.reason);
        if (*c.reason) {
            // The load logs the refusal once and as critical, while the identity logs it as a
            // warning.
            EXPECT_EQ(log.count(QtCriticalMsg, refusal), 1) << log.lines().join('\n').toStdString();
            EXPECT_EQ(rows(), before);
        }
        EXPECT_EQ(attached(), "main");
        // The working project holds what the file held, no more.
        EXPECT_LT(QFileInfo(m_working).size(), QFileInfo(file).size() + (1 << 20));
        // The next case builds its file under the same name.
        ASSERT_TRUE(QFile::remove(file));
        // An accepted case has replaced the working project, so the good one is loaded again.
        // Otherwise the comparison with the rows taken at the start would fail in the next refused
        // case.
        ASSERT_TRUE(m_manager->load(path("good.kyrp")));
    }
    // SQLite parses a file's whole schema at its first read, so a statement of megabytes there is refused as
    // it is parsed, also in a table the program never reads.
    const QString loaded = rows();
    // The number counts only the filler in the comment. The 1024 characters of margin leave room
    // for the rest of the statement, so the first length stays below the limit as a whole and the
    // second exceeds it.
    for (const int length : {Tav::maxStatementBytes - 1024, Tav::maxStatementBytes + 1024}) {
        SCOPED_TRACE(length);
        const bool refused = length > Tav::maxStatementBytes;
        const QString file = makeDb("schema.kyrp", legacyProjectSql(8, "Box") + "CREATE TABLE notes (a TEXT /*" +
                                                       QString(length, 'x') + "*/);");
        const DbManager::ProjectIdentity identity = DbManager::readProjectIdentity(&m_repo, file);
        EXPECT_EQ(identity.fileState == DbManager::NotReadable, refused);
        EXPECT_EQ(identity.presetCount, refused ? 0 : 2);
        EXPECT_EQ(m_manager->load(file), !refused);
        // The accepted file was loaded in between, yet the rows compare equal: it holds the same
        // project as good.kyrp, and its notes table is not copied.
        if (refused)
            EXPECT_EQ(rows(), loaded);
        EXPECT_EQ(attached(), "main");
        ASSERT_TRUE(QFile::remove(file));
    }
}

// A project in WAL mode whose writer has not checked the WAL into it yet: reading it, its identity and its
// content, writes neither the file nor its WAL (a read-write attach would check the WAL in on detach).
TEST_F(ProjectFileTest, OpeningAProjectInWalModeLeavesItAndItsWalAsTheyWere)
{
    const QString source = makeDb("wal-source.kyrp", legacyProjectSql(8, "Box"));
    // The pair of files under test is a copy, which no connection has open when the reading
    // starts.
    const QString file = path("wal.kyrp");
    {
        QSqlDatabase writer =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal_writer"));
        writer.setDatabaseName(source);
        ASSERT_TRUE(writer.open());
        {
            // The query lives in a scope of its own, so that it is finished before the connection
            // is closed.
            QSqlQuery query(writer);
            ASSERT_TRUE(query.exec("PRAGMA journal_mode = WAL;"));
            // Without automatic checkpoints the row inserted next stays in the WAL and does not
            // reach the main file.
            ASSERT_TRUE(query.exec("PRAGMA wal_autocheckpoint = 0;"));
            ASSERT_TRUE(query.exec("INSERT INTO presets VALUES (9, 'in the wal', 'z', 9);"));
        }
        // Copied while the writer still holds them: its close would check the WAL in.
        ASSERT_TRUE(QFile::copy(source, file));
        // SQLite finds a WAL by the name of its database, so the copy needs the same ending.
        ASSERT_TRUE(QFile::copy(source + "-wal", file + "-wal"));
        writer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal_writer"));
    const QByteArray content = contentOf(file);
    const QByteArray wal = contentOf(file + "-wal");
    // With an empty WAL the test would prove nothing.
    ASSERT_FALSE(wal.isEmpty());
    // Two presets from the main file and one that is only in the WAL, so the WAL must really have
    // been read.
    EXPECT_EQ(DbManager::readProjectIdentity(&m_repo, file).presetCount, 3);
    ASSERT_TRUE(m_manager->load(file));
    EXPECT_EQ(sqlite(m_working, "SELECT name FROM presets WHERE id = 9;"), "in the wal");
    EXPECT_EQ(attached(), "main");
    EXPECT_EQ(contentOf(file), content);
    EXPECT_EQ(contentOf(file + "-wal"), wal);
}

// A file that another program holds in a write transaction is said to be in use, at once, not unreadable
// after SQLite's wait; once it is let go it opens.
TEST_F(ProjectFileTest, AFileAnotherProgramHoldsIsReportedInUse)
{
    const QString file = makeDb("held.kyrp", legacyProjectSql(8, "Box"));
    const QString before = rows();
    QProcess holder;
    // The holder is a process of its own, the sqlite3 shell, which runs what is written to its
    // input and keeps the lock while that input stays open.
    holder.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    ASSERT_TRUE(holder.waitForStarted());
    // BEGIN EXCLUSIVE takes the lock at once. The word is printed only after it, so reading it
    // back proves that the file is held.
    holder.write("BEGIN EXCLUSIVE; SELECT 'held';\n");
    QByteArray said;
    // The output may arrive in pieces and is collected until the word is complete. The wait gives
    // up after ten seconds without output, and the assertion below then shows what the shell
    // reported.
    while (!said.contains("held") && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held")) << holder.readAllStandardError().toStdString();
    {
        LogCapture log;
        const DbManager::ProjectIdentity identity = DbManager::readProjectIdentity(&m_repo, file);
        // CannotOpen, not NotReadable: nothing is known to be wrong with the file.
        EXPECT_EQ(identity.fileState, DbManager::CannotOpen);
        EXPECT_EQ(identity.refusal, Tav::inUseReason());
        // Told once: the identity does not wait for the file a second time.
        EXPECT_EQ(log.count(QtWarningMsg, Tav::inUseReason()), 1);
        EXPECT_FALSE(m_manager->load(file));
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(attached(), "main");
    }
    holder.write("ROLLBACK;\n");
    // The end of its input makes the shell quit. Waiting for that ensures the lock is gone before
    // the file is read again.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    const DbManager::ProjectIdentity identity = DbManager::readProjectIdentity(&m_repo, file);
    EXPECT_TRUE(identity.refusal.isEmpty());
    EXPECT_EQ(identity.presetCount, 2);
    EXPECT_TRUE(m_manager->load(file));
}

TEST_F(ProjectFileTest, LoadingRunsNoTriggerOfTheFile)
{
    // Each trigger writes to the table fired, so a single row there would show that loading had
    // inserted, updated or deleted in the file, or gone through its view.
    const QString file = makeDb(
        "triggers.kyrp",
        legacyProjectSql(8, "Box") +
            "CREATE TABLE fired (what TEXT);"
            "CREATE TRIGGER p_read AFTER INSERT ON presets BEGIN INSERT INTO fired VALUES ('insert'); END;"
            "CREATE TRIGGER p_gone BEFORE DELETE ON presets BEGIN INSERT INTO fired VALUES ('delete'); END;"
            "CREATE TRIGGER s_set AFTER UPDATE ON project_settings BEGIN INSERT INTO fired VALUES "
            "('update'); "
            "END;"
            "CREATE VIEW every_preset AS SELECT * FROM presets;"
            "CREATE TRIGGER v_add INSTEAD OF INSERT ON every_preset BEGIN INSERT INTO fired VALUES ('view'); "
            "END;");
    const QByteArray before = contentOf(file);
    ASSERT_TRUE(m_manager->load(file));
    EXPECT_EQ(sqlite(m_working, "SELECT id, name, xml FROM presets; SELECT model_name FROM project_settings;"
                                "SELECT id, name FROM measurements;"),
              "3|three|x\n5|five|y\nBox\n2|m");
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM fired;"), "0");
    // The empty table alone would miss a change that no trigger watches, so the bytes are compared
    // too.
    EXPECT_EQ(contentOf(file), before);
    // Of the file's triggers and view nothing may reach the working project, which holds tables
    // only.
    EXPECT_EQ(sqlite(m_working, "SELECT type, name FROM sqlite_master WHERE type != 'table';"), "");
    EXPECT_EQ(attached(), "main");
}

TEST_F(ProjectFileTest, ClearKeepsTheProjectsIdentity)
{
    ASSERT_TRUE(m_manager->load(makeDb("good.kyrp", legacyProjectSql(7, "Box"))));
    struct Case
    {
        int vendor;
        const char *modelId;
    };
    // The vendor is kept in all three cases, even 300, and decides the new model id: vendor 3 gets
    // 1, the others get 65535. The 7 written below must not survive.
    for (const Case &c : {Case{3, "1"}, Case{300, "65535"}, Case{1, "65535"}}) {
        SCOPED_TRACE(c.vendor);
        sqlite(m_working,
               QStringLiteral("UPDATE project_settings SET vendor_id = %1, model_id = 7;").arg(c.vendor));
        // A device that differs from the default, so that the default one found afterwards must
        // have been put there by clear().
        sqlite(m_working, "DELETE FROM demo_devices; INSERT INTO demo_devices VALUES (1, 'OLD', 0, 0, 0);");
        EXPECT_TRUE(m_manager->clear());
        // Device type, ranges, device configuration, vendor and hardware features stay. The model
        // name is emptied, the revision goes from 2 to 0 and the standalone flag from 0 to 1.
        EXPECT_EQ(sqlite(m_working, "SELECT * FROM project_settings;"),
                  QStringLiteral("1|8|134|50.0|110.0|-1.0|5.0|{\"bridging_mode\": 1}|%1||%2|0|1|4")
                      .arg(c.modelId)
                      .arg(c.vendor));
        EXPECT_EQ(sqlite(m_working, "SELECT count(*) FROM presets; SELECT count(*) FROM measurements;"
                                    "SELECT count(*) FROM extra_measurements; SELECT * FROM demo_devices;"),
                  "0\n0\n0\n1|DEMO|1|1|1");
    }
}

TEST_F(ProjectFileTest, SavesReplaceTheTargetOnlyWhenComplete)
{
    ASSERT_TRUE(m_manager->load(makeDb("good.kyrp", legacyProjectSql(8, "Box"))));
    QStringList renames;
    // Stands in for the step that puts the finished sibling in place of the target. It notes both
    // names without their folder and then renames for real.
    m_manager->setFileReplacer([&renames](const QString &from, const QString &to) {
        renames << QFileInfo(from).fileName() + " > " + QFileInfo(to).fileName();
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    });

    // Onto an existing file, beside the siblings and journals of earlier saves that were cut short.
    const QString target = makeDb("X", "CREATE TABLE old (a); INSERT INTO old VALUES (1);");
    // Leftovers a save may remove: the target's name with ~new, an optional number and an optional
    // journal ending.
    const QStringList stale{"X~new", "X~new1", "X~new2", "X~new-journal", "X~new2-wal", "X~new3-shm"};
    // Names that only resemble those: a further letter, an extension, a trailing tilde, or another
    // base name. They may belong to the user and must stay.
    const QStringList others{"X~newer", "X~new1.kyrp", "X~new-journal~", "Y~new", "AX~new"};
    for (const QString &name : stale + others)
        QFile(path(name)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(m_manager->saveAs(target));
    // The plain name is used although X~new existed, so the leftovers are removed before the
    // sibling's name is chosen.
    EXPECT_EQ(renames, QStringList{"X~new > X"});
    EXPECT_EQ(sqlite(target, "PRAGMA integrity_check; SELECT model_name FROM project_settings; "
                             "SELECT count(*) FROM presets;"),
              "ok\nBox\n2");
    for (const QString &name : stale)
        EXPECT_FALSE(QFileInfo::exists(path(name))) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name.toStdString();

    // A sibling name that is no file to remove is passed over.
    QDir().mkpath(path("X~new"));
    renames.clear();
    EXPECT_TRUE(m_manager->saveAs(target));
    // The folder keeps the first name taken, so the save moves on to the first numbered one.
    EXPECT_EQ(renames, QStringList{"X~new1 > X"});
    EXPECT_TRUE(QFileInfo(path("X~new")).isDir());
    // Frees the name again, because the last part of the test looks for the copy under X~new.
    QDir().rmdir(path("X~new"));

    // A new path goes through its sibling too.
    renames.clear();
    EXPECT_TRUE(m_manager->saveAs(path("Y")));
    EXPECT_EQ(renames, QStringList{"Y~new > Y"});
    EXPECT_EQ(sqlite(path("Y"), "PRAGMA integrity_check;"), "ok");

    // A failed rename keeps the old file and the complete copy.
    m_manager->setFileReplacer([](const QString &, const QString &) { return false; });
    // Changes the project, so that the new copy can be told from the file already at the target.
    sqlite(m_working, "UPDATE project_settings SET model_name = 'Newer';");
    const QByteArray oldBytes = contentOf(target);
    {
        LogCapture log;
        EXPECT_FALSE(m_manager->saveAs(target));
        EXPECT_EQ(log.count(QtCriticalMsg, "to avoid data loss"), 1);
        EXPECT_EQ(log.count(QtCriticalMsg, "Failed renaming file to"), 1);
    }
    EXPECT_EQ(contentOf(target), oldBytes);
    // The copy left behind is complete and holds the change, which at this point is in no other
    // saved file.
    EXPECT_EQ(sqlite(path("X~new"), "PRAGMA integrity_check; SELECT model_name FROM project_settings;"),
              "ok\nNewer");
}

TEST_F(ProjectFileTest, FailedWritesLeaveNoFile)
{
    {
        LogCapture log;
        // The folder does not exist, and a save must not create it.
        EXPECT_FALSE(m_manager->saveAs(path("nonesuch/P")));
        EXPECT_EQ(log.count(QtWarningMsg, "Failed saving db:"), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(path("nonesuch")));

    QSqlDatabase db = m_manager->database();
    // A transaction left open on the manager's own connection makes the save fail before there is
    // anything to rename.
    ASSERT_TRUE(db.transaction());
    {
        LogCapture log;
        EXPECT_FALSE(m_manager->saveAs(path("T")));
        EXPECT_EQ(log.count(QtWarningMsg, "Failed saving db:"), 1);
    }
    db.rollback();
    EXPECT_FALSE(QFileInfo::exists(path("T")));
    // Neither the target nor the sibling that would have become it may stay.
    EXPECT_FALSE(QFileInfo::exists(path("T~new")));

    // A disk that fills during the copy (the file-size limit stands in for it): neither the copy nor its
    // journal stays.
    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can handle.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that no failure message is written while the limit
    // is in force.
    const bool saved4k = m_manager->saveAs(path("F"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    EXPECT_FALSE(saved4k);
    // Hidden and system entries are included, so that a sibling or journal of any kind would be
    // listed.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"F*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList());
}

// What bounds the reads of outside files: a cell larger than the bound is refused unread, and the bound that
// held before comes back.
TEST_F(ProjectFileTest, TheCellBoundRefusesLargerCellsUnread)
{
    // Both cells have a length of 2000: the blob directly, the text as two hex digits for each of
    // 1000 bytes.
    const QString file = makeDb("cells.db", "CREATE TABLE t (b BLOB, s TEXT); INSERT INTO t VALUES "
                                            "(zeroblob(2000), hex(zeroblob(1000)));");
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cells");
    {
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        // 1999 is one below the size of both cells. The call returns the bound that held before,
        // which is needed to restore it.
        const int before = Tav::guardConnection(db, 1999);
        EXPECT_GT(before, Tav::maxDatabaseCellBytes);
        // Even length(s) is refused, because SQLite has to load a text to count its characters.
        for (const char *statement : {"SELECT b FROM t;", "SELECT s FROM t;", "SELECT length(s) FROM t;"}) {
            QSqlQuery q(db);
            // The error may come from running the statement or from fetching its first row, so
            // either one counts.
            EXPECT_FALSE(q.exec(statement) && q.next()) << statement;
            EXPECT_TRUE(q.lastError().text().contains("string or blob too big"))
                << q.lastError().text().toStdString();
        }
        QSqlQuery trusted(db);
        // The guard does more than set the bound: it also turns off the trust in functions that a
        // file's schema calls.
        ASSERT_TRUE(trusted.exec("PRAGMA trusted_schema;") && trusted.next());
        EXPECT_EQ(trusted.value(0).toInt(), 0);
        trusted.finish();
        // Setting the old bound returns the one it replaces, and the blob refused above can then
        // be read.
        EXPECT_EQ(Tav::setCellBound(db, before), 1999);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT b FROM t;") && q.next());
        EXPECT_EQ(q.value(0).toByteArray().size(), 2000);
        q.finish();
        db.close();
    }
    // The queries and the connection are done with, and dropping the last handle lets Qt remove
    // the connection without a warning.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("cells");
}

TEST_F(ProjectFileTest, SavesWithLongListsLoaded)
{
    // More rows than the 255 that Qt's SQL models fetch at a time, so the lists are filled in
    // several steps before the save.
    sqlite(m_working,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
           "INSERT INTO presets SELECT i, 'p' || i, 'x', i FROM n;"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
           "INSERT INTO measurements (id, name, spk, offset_ms) SELECT i, 'm' || i, x'', 0 FROM n;");
    m_manager->refreshModels();
    EXPECT_EQ(m_manager->presetListModel()->rowCount(), 600);
    // The 600 stored measurements and the row the model adds. That row is not stored, as the count
    // in the saved file shows.
    EXPECT_EQ(m_manager->measurementModel()->rowCount(), 601);
    EXPECT_TRUE(m_manager->saveAs(path("long.kyrp")));
    EXPECT_EQ(sqlite(path("long.kyrp"), "SELECT count(*) FROM presets; SELECT count(*) FROM measurements;"),
              "600\n600");
    // The saved file has to load again, so a long project survives the whole round trip.
    EXPECT_TRUE(m_manager->load(path("long.kyrp")));
}

TEST(UniqueSiblingPath, SkipsTakenNames)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("P");
    // With nothing taken, the plain ending is used and the numbered pattern plays no part.
    EXPECT_EQ(uniqueSiblingPath(base, "~new", "~new%1"), base + "~new");
    for (const char *name : {"P~new", "P~new1", "P~new2"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The plain name, 1 and 2 are taken, and numbering starts at 1, so the first free name ends in
    // 3.
    EXPECT_EQ(uniqueSiblingPath(base, "~new", "~new%1"), base + "~new3");
}
