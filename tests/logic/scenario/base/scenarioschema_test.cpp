/*
 * Checks how a project database gets its tables and default rows, and how older files are brought
 * to the current version. Creating the schema rejects a scenario table without its basic columns;
 * migration adds columns to existing tables and writes the new version. The fixtures are plain SQL
 * or a current file with its version set back and, where needed, columns dropped. They are opened
 * on the manager's connection, and the column names before and after show a finished migration or
 * an undone one.
 */
#include "logic/persistence/sqlsingeltontable.h"
#include "logic/presets/dcruniversal.h"
#include "tests/logic/scenario/scenariofixture.h"

#include <QColor>
#include <QDir>
#include <QSignalSpy>

using OstTest::LogCapture;
using OstTest::sqlite;

namespace {

using Tav::ScenarioDbManager;

class ScenarioSchemaTest : public OstTest::ScenarioTest
{
protected:
    // Columns of every table, sorted per table.
    QString columnsOf(const QString &path)
    {
        // Sorting matters because an added column goes to the end of its table, so a migrated file
        // has another order than a new one. Types and defaults are not compared.
        return sqlite(path, "SELECT m.name || ': ' || (SELECT group_concat(name) FROM (SELECT p.name FROM "
                            "pragma_table_info(m.name) p ORDER BY p.name)) FROM sqlite_master m WHERE "
                            "m.type = 'table' ORDER BY m.name;");
    }
    // A file of the current schema and the given version, for sqlite3 to take columns away.
    QString currentSchemaFile(const QString &name, int version)
    {
        const QString path = this->path(name);
        {
            // The handle lives in a scope of its own because it has to be gone before
            // removeDatabase() is called.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "fixture_maker");
            other.setDatabaseName(path);
            EXPECT_TRUE(other.open());
            ScenarioDbManager::createSchema(other);
            other.close();
        }
        QSqlDatabase::removeDatabase("fixture_maker");
        // createSchema() has already put the scenario row there, so an UPDATE is enough.
        sqlite(path, QString("UPDATE scenario SET file_version = %1;").arg(version));
        return path;
    }
    // Opens the fixture on the manager's connection.
    void useFile(const QString &path)
    {
        // A new database name takes effect only when the connection is opened again, hence the
        // close first.
        db.close();
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        file = path;
    }
};

} // namespace

TEST_F(ScenarioSchemaTest, SchemaAndDefaultRows)
{
    Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    // The second pass must change nothing: the tables exist, and default rows must not be doubled.
    for (int pass = 0; pass < 2; ++pass) {
        ScenarioDbManager::createSchema(db);
        ScenarioDbManager::insertDefaultRows(db, repository, QColor("#123456"));
    }
    EXPECT_EQ(sqlite(file, "SELECT * FROM scenario;"),
              "1|19|My System Setup||20.0|50.0|4|2.45|0|60.0|110.0|70.0|120.0|60.0|0|1");
    // The output above shows 4 for text and number alike, so the storage type is asked for.
    EXPECT_EQ(sqlite(file, "SELECT typeof(excitation_spectrum), typeof(file_version) FROM scenario;"),
              "text|integer");
    EXPECT_EQ(sqlite(file, "SELECT * FROM device;"), "1|2|Virtual Matrix|");
    EXPECT_EQ(sqlite(file, "SELECT id, name, device_spec_id IS NULL FROM preset;"),
              "1|Virtual Matrix Preset|1");
    // Compared as hex to check the exact bytes; SQLite's hex() writes capitals, hence toUpper().
    EXPECT_EQ(sqlite(file, "SELECT hex(xml) FROM preset;"),
              QString(repository.defaultPresetXml(6502).toHex().toUpper()));
    EXPECT_EQ(sqlite(file, "SELECT * FROM auto_eq;"),
              "1|Main System||2|100.0|4|2|20000.0|4|0.0|10.0|20.0|#123456");
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM sqlite_master WHERE type='table';"), "16");
    EXPECT_EQ(sqlite(file, "SELECT dflt_value FROM pragma_table_info('excitation_spectra') WHERE "
                           "name='measurement_voltage';"),
              "2.83");

    // The old auto-EQ band table goes.
    sqlite(file, "CREATE TABLE auto_eq_speakers (id INTEGER);");
    ScenarioDbManager::createSchema(db);
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name='auto_eq_speakers';"), "0");
}

TEST_F(ScenarioSchemaTest, AScenarioTableWithoutItsBasicColumns)
{
    // The table exists already, so createSchema() does not create it and has to notice the missing
    // columns.
    useFile(makeDb("short.db",
                   "CREATE TABLE scenario (id INTEGER PRIMARY KEY, file_version INTEGER, name TEXT);"));
    LogCapture log;
    try {
        ScenarioDbManager::createSchema(db);
        ADD_FAILURE() << "no throw";
    } catch (const Tav::ScenarioDataInconsistency &e) {
        EXPECT_STREQ(e.what(), "Found inconsistent project data: scenario table misses basic column");
    }
    // The missing columns belong in a single log line, as the exception text names none of them.
    const QStringList lines = log.lines().filter("Missing columns in");
    ASSERT_EQ(lines.size(), 1);
    for (const char *column : {"description", "temperature", "coherent_threshold", "excitation_spectrum",
                               "system_input_voltage", "listener_colour_index"})
        EXPECT_TRUE(lines.first().contains(column)) << column;
    EXPECT_FALSE(lines.first().contains("file_version"));
}

TEST_F(ScenarioSchemaTest, MigratesOlderFilesToTheCurrentVersion)
{
    const QString current = currentSchemaFile("current.db", 19);
    const QString expected = columnsOf(current);

    // Has the scenario columns that createSchema() insists on, but no humidity, no colour in
    // auto_eq and no is_flipped. Its two rows show later that old data survives.
    const QString v0 = makeDb(
        "v0.db",
        "CREATE TABLE preset (id INTEGER PRIMARY KEY, name TEXT NOT NULL, xml TEXT NOT NULL);"
        "CREATE TABLE dsp (id INTEGER PRIMARY KEY, device_type_id INTEGER NOT NULL, active_preset_id "
        "INTEGER, "
        "unique_id INTEGER UNIQUE);"
        "CREATE TABLE listener_object (id INTEGER PRIMARY KEY, name TEXT NOT NULL, object_type INTEGER NOT "
        "NULL, "
        "dir_phi REAL NOT NULL, pos_x REAL NOT NULL, pos_y REAL NOT NULL, pos_z REAL NOT NULL, colour TEXT "
        "NOT NULL);"
        "CREATE TABLE auto_eq (id INTEGER PRIMARY KEY, name TEXT NOT NULL, listener_object_id INTEGER, "
        "low_cut_off_filter_char INTEGER NOT NULL, low_cut_off_freq REAL NOT NULL, low_cut_off_order INTEGER "
        "NOT "
        "NULL, high_cut_off_filter_char INTEGER NOT NULL, high_cut_off_freq REAL NOT NULL, "
        "high_cut_off_order "
        "INTEGER NOT NULL, slope_db_octave REAL NOT NULL, log_smooth_bw_oct_fraction REAL NOT NULL, "
        "max_boost_db "
        "REAL NOT NULL);"
        "CREATE TABLE device_loudspeaker_system (device_id INTEGER PRIMARY KEY, system_type TEXT NOT NULL, "
        "pos_x "
        "REAL NOT NULL, pos_y REAL NOT NULL, pos_z REAL NOT NULL, dir_phi REAL NOT NULL, gain REAL NOT NULL, "
        "is_manual_pinpoint INTEGER, pinpoint INTEGER, cluster_setup TEXT);"
        "CREATE TABLE scenario (id INTEGER PRIMARY KEY, file_version INTEGER NOT NULL, name TEXT NOT NULL, "
        "description TEXT, temperature REAL NOT NULL, coherent_threshold REAL NOT NULL, excitation_spectrum "
        "TEXT "
        "NOT NULL, system_input_voltage REAL NOT NULL, listener_colour_index INTEGER NOT NULL);"
        "INSERT INTO scenario VALUES (1, 0, 'old', '', 18.0, 40, '2', 2.0, 3);"
        "INSERT INTO auto_eq VALUES (1, 'kept', NULL, 2, 100, 4, 2, 20000, 4, 0, 10, 20);");
    const QString v12 = currentSchemaFile("v12.db", 12);
    // Takes away columns that the steps after version 12 add, so that these steps do not meet them
    // as duplicates.
    sqlite(v12, "ALTER TABLE scenario DROP COLUMN humidity; ALTER TABLE scenario DROP COLUMN air_absorption;"
                "ALTER TABLE scenario DROP COLUMN file_vendor_id;"
                "ALTER TABLE device_loudspeaker_system DROP COLUMN is_flipped;");
    // Already has the current column names, so the version number is what remains to change.
    const QString v18 = currentSchemaFile("v18.db", 18);

    for (const QString &fixture : {v0, v12, v18}) {
        SCOPED_TRACE(fixture.toStdString());
        // For v0 and v12 the columns must differ from the target, or the later comparison would
        // show nothing. v18 already matches, so it is only checked for not being empty.
        EXPECT_NE(columnsOf(fixture), fixture == v18 ? QString() : expected);
        useFile(fixture);
        ScenarioDbManager::createSchema(db);
        Ost::SqlSingeltonTable row(db, "scenario");
        QSignalSpy written(&row, &Ost::SqlSingeltonTable::somethingChanged);
        ScenarioDbManager::migrate(db, row);
        EXPECT_EQ(columnsOf(fixture), expected);
        EXPECT_EQ(sqlite(fixture, "SELECT file_version FROM scenario;"), "19");
        // One signal per migration, even when it starts from version 0: the row is not written
        // after each step.
        EXPECT_EQ(written.count(), 1);
        // SQLite allows no transaction inside another, so starting one works only if migrate() has
        // ended its own.
        EXPECT_TRUE(db.transaction()) << "the migration left its transaction open";
        db.rollback();
    }
    // Name and temperature are kept from the old row; humidity and file_vendor_id come from the
    // defaults of the added columns.
    EXPECT_EQ(sqlite(v0, "SELECT name, temperature, humidity, file_vendor_id FROM scenario;"),
              "old|18.0|60.0|1");
    EXPECT_EQ(sqlite(v0, "SELECT name, colour FROM auto_eq;"), "kept|#ffffff");
}

TEST_F(ScenarioSchemaTest, AMigrationThatCannotRunLeavesTheFileAsItWas)
{
    const QString v12 = currentSchemaFile("v12h.db", 12);
    // humidity and is_flipped stay although the version says 12, so adding a column meets one that
    // exists.
    sqlite(
        v12,
        "ALTER TABLE scenario DROP COLUMN air_absorption; ALTER TABLE scenario DROP COLUMN file_vendor_id;");
    const QString before = columnsOf(v12);
    useFile(v12);
    Ost::SqlSingeltonTable row(db, "scenario");
    try {
        ScenarioDbManager::migrate(db, row);
        ADD_FAILURE() << "no throw";
    } catch (const Ost::DbTransactionFailed &e) {
        EXPECT_TRUE(QString(e.what()).contains("duplicate column name")) << e.what();
    }
    EXPECT_TRUE(db.transaction()) << "the migration left its transaction open";
    db.rollback();
    // Steps that ran before the failing one must be undone too.
    EXPECT_EQ(columnsOf(v12), before);
    EXPECT_EQ(sqlite(v12, "SELECT file_version FROM scenario;"), "12");

    // A negative version is not migrated.
    sqlite(v12, "UPDATE scenario SET file_version = -1;");
    // The row object may still hold the version it read before the file was changed from outside.
    row.clearCache();
    LogCapture log;
    // This case does not throw: it logs a warning and leaves columns and version alone.
    ScenarioDbManager::migrate(db, row);
    EXPECT_EQ(log.count(QtWarningMsg, "Can't migrate scenrio from fileVersion"), 1);
    EXPECT_EQ(columnsOf(v12), before);
    EXPECT_EQ(sqlite(v12, "SELECT file_version FROM scenario;"), "-1");
}
