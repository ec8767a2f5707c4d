// Schema and migration of the scenario database (statics of Tav::AbstractScenarioDb).

#include "logic/persistence/sqlsingeltontable.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <vector>

namespace Tav {

namespace {

// Goes into both the CREATE TABLE default and the ALTER of step 16, so new and migrated files get
// the same column default.
const int kFileVendorId = 1;

// One table as its name and the parts between the parentheses of CREATE TABLE. SQLite wants the
// table constraints (FOREIGN KEY, PRIMARY KEY over several columns) after all column definitions,
// so a new column goes before them.
struct SchemaTable
{
    const char *name;
    QStringList definitions;
};

// Each table follows those its foreign keys name. These definitions take effect only where a table
// does not exist yet: a column added here reaches new files only, and existing files need a
// matching ALTER in migrationSteps together with a higher currentFileVersion.
std::vector<SchemaTable> schemaTablesBefore()
{
    // Where foreign keys are enforced, deleting a listener removes its memberships in averages and
    // sets auto_eq.listener_object_id to null. The other references in this list have no delete
    // action, so a row they still point to cannot be deleted; its dependents have to go first.
    return {
        {"preset_device_spec",
         {"id INTEGER PRIMARY KEY", "category INTEGER NOT NULL", "vendor_id INTEGER NOT NULL",
          "device_type_id INTEGER NOT NULL", "model_id INTEGER NOT NULL", "system_type TEXT",
          "cluster_setup TEXT"}},
        {"preset_device_spec_component",
         {"id INTEGER PRIMARY KEY", "device_spec_id INTEGER NOT NULL", "component_type TEXT NOT NULL",
          "mount_angle REAL", "FOREIGN KEY(device_spec_id) REFERENCES preset_device_spec(id)"}},
        {"preset",
         {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "xml TEXT NOT NULL", "device_spec_id INTEGER",
          "FOREIGN KEY(device_spec_id) REFERENCES preset_device_spec(id)"}},
        {"dsp",
         {"id INTEGER PRIMARY KEY", "device_type_id INTEGER NOT NULL", "active_preset_id INTEGER",
          "unique_id INTEGER UNIQUE", "model_id INTEGER NOT NULL DEFAULT 0xffff",
          "vendor_id INTEGER NOT NULL DEFAULT 0xff", "user_preset TEXT",
          "master_gain REAL NOT NULL DEFAULT 0", "user_input INTEGER NOT NULL DEFAULT 1",
          "filter_state INTEGER", "local_preset_id INTEGER",
          "FOREIGN KEY(local_preset_id) REFERENCES preset(id)"}},
        {"device",
         {"id INTEGER PRIMARY KEY", "category INTEGER NOT NULL", "name TEXT NOT NULL", "dsp_id INTEGER",
          "FOREIGN KEY (dsp_id) REFERENCES dsp (id)"}},
        {"line_array_component",
         {"id INTEGER PRIMARY KEY", "device_id INTEGER NOT NULL", "component_type TEXT NOT NULL",
          "mount_angle REAL", "gain REAL", "filter_setting INTEGER",
          "FOREIGN KEY(device_id) REFERENCES device(id)"}},
        {"listener_object",
         {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "object_type INTEGER NOT NULL",
          "dir_phi REAL NOT NULL", "pos_x REAL NOT NULL", "pos_y REAL NOT NULL", "pos_z REAL NOT NULL",
          "colour TEXT NOT NULL", "is_computed INTEGER_NOT_NULL DEFAULT 1"}},
        {"listener_object_geometry",
         {"listener_object_id INTEGER NOT NULL", "vertex_no INTEGER NOT NULL", "pos_x REAL NOT NULL",
          "pos_y REAL NOT NULL", "pos_z REAL NOT NULL",
          "FOREIGN KEY (listener_object_id) REFERENCES listener_object(id)",
          "PRIMARY KEY (listener_object_id, vertex_no)"}},
        {"listener_object_average",
         {"average_id INTEGER NOT NULL", "member_id INTEGER NOT NULL", "weight REAL NOT NULL",
          "FOREIGN KEY (average_id) REFERENCES listener_object(id)",
          "FOREIGN KEY (member_id) REFERENCES listener_object(id) ON DELETE CASCADE",
          "PRIMARY KEY (average_id, member_id)"}},
        {"routing",
         {"id INTEGER PRIMARY KEY", "out_device_id INTEGER NOT NULL", "out_port_id TEXT NOT NULL",
          "in_device_id INTEGER NOT NULL", "in_port_id TEXT NOT NULL", "connection_type INTEGER NOT NULL",
          "FOREIGN KEY (out_device_id) REFERENCES device(id)",
          "FOREIGN KEY (in_device_id) REFERENCES device(id)"}},
        {"auto_eq",
         {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "listener_object_id INTEGER",
          "low_cut_off_filter_char INTEGER NOT NULL", "low_cut_off_freq REAL NOT NULL",
          "low_cut_off_order INTEGER NOT NULL", "high_cut_off_filter_char INTEGER NOT NULL",
          "high_cut_off_freq REAL NOT NULL", "high_cut_off_order INTEGER NOT NULL",
          "slope_db_octave REAL NOT NULL", "log_smooth_bw_oct_fraction REAL NOT NULL",
          "max_boost_db REAL NOT NULL", "colour TEXT NOT NULL DEFAULT '#ffffff'",
          "FOREIGN KEY (listener_object_id) REFERENCES listener_object(id) ON DELETE SET NULL"}},
        {"auto_eq_biquad",
         {"id INTEGER PRIMARY KEY", "auto_eq_id INTEGER NOT NULL", "freq REAL NOT NULL",
          "type INTEGER NOT NULL", "q REAL NOT NULL", "gain REAL NOT NULL", "is_active INTEGER NOT NULL",
          "FOREIGN KEY (auto_eq_id) REFERENCES auto_eq(id)"}},
        {"device_loudspeaker_system",
         {"device_id INTEGER PRIMARY KEY", "system_type TEXT NOT NULL", "pos_x REAL NOT NULL",
          "pos_y REAL NOT NULL", "pos_z REAL NOT NULL", "dir_phi REAL NOT NULL", "gain REAL NOT NULL",
          "is_manual_pinpoint INTEGER", "pinpoint INTEGER", "cluster_setup TEXT",
          "is_mute INTEGER NOT NULL DEFAULT 0", "auto_eq_id INTEGER", "is_solo INTEGER NOT NULL DEFAULT 0",
          "is_flipped INTEGER NOT NULL DEFAULT 0", "FOREIGN KEY(device_id) REFERENCES device(id)",
          "FOREIGN KEY(auto_eq_id) REFERENCES auto_eq(id)"}},
    };
}

// The scenario table has to contain id and each of the basic columns, because createSchema checks
// for them right after creating it. The default of measurement_voltage is formatted independently
// of the locale, so the SQL reads "DEFAULT 2.83" with a point even where the system uses a comma.
std::vector<SchemaTable> schemaTablesAfter()
{
    return {
        {"scenario",
         {"id INTEGER PRIMARY KEY", "file_version INTEGER NOT NULL", "name TEXT NOT NULL", "description TEXT",
          "temperature REAL NOT NULL", "coherent_threshold REAL NOT NULL",
          "excitation_spectrum TEXT NOT NULL", "system_input_voltage REAL NOT NULL",
          "listener_colour_index INTEGER NOT NULL", "spectrum_splrange_lo REAL NOT NULL DEFAULT 60",
          "spectrum_splrange_hi REAL NOT NULL DEFAULT 110", "mapping_splrange_lo REAL NOT NULL DEFAULT 70",
          "mapping_splrange_hi REAL NOT NULL DEFAULT 120", "humidity REAL NOT NULL DEFAULT 60",
          "air_absorption INTEGER NOT NULL DEFAULT 0",
          QStringLiteral("file_vendor_id INTEGER NOT NULL DEFAULT %1").arg(kFileVendorId)}},
        {"device_group_devices",
         {"group_id INTEGER NOT NULL", "member_id INTEGER NOT NULL",
          "FOREIGN KEY (group_id) REFERENCES device(id)", "FOREIGN KEY (member_id) REFERENCES device(id)",
          "PRIMARY KEY (group_id, member_id)"}},
        {"excitation_spectra",
         {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "spk BLOB NOT NULL", "offset_ms REAL NOT NULL",
          QStringLiteral("measurement_voltage REAL NOT NULL DEFAULT %1").arg(2.83, 0, 'g', 6)}},
    };
}

// The definitions are joined with commas, so "preset" becomes "CREATE TABLE IF NOT EXISTS preset
// (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ...);". An existing table keeps its old columns. A
// failure does not stop the tables that follow; for the scenario table it shows up in the column
// check of createSchema.
void createTable(QSqlDatabase &db, const SchemaTable &table)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
                   .arg(QLatin1String(table.name), table.definitions.join(QStringLiteral(", "))));
}

// Statements that a file of version lastVersion or lower still needs. With strict set, the first
// failure ends the whole migration; otherwise a failing statement is passed over, which tolerates
// a column that is already there, since SQLite rejects a duplicate.
struct MigrationStep
{
    int lastVersion; // the highest file version that enters the ladder here
    bool strict;
    QStringList statements;
};

// Versions 5, 10 and 13 to 15 have no step of their own; such files enter at the next higher one,
// version 5 at step 6 and version 13 at step 16. The last step has no statements, so a file of
// version 18 only gets its number raised.
std::vector<MigrationStep> migrationSteps()
{
    // The steps only add columns; tables an old file lacks come from createSchema. SQLite adds a
    // NOT NULL column only with a default that is not null, and existing rows then read that
    // default. The columns with REFERENCES are nullable, so existing rows start without a link.
    return {
        {0, false, {"ALTER TABLE device_loudspeaker_system ADD COLUMN is_mute INTEGER NOT NULL DEFAULT 0;"}},
        {1,
         false,
         {"ALTER TABLE dsp ADD COLUMN model_id INTEGER NOT NULL DEFAULT 0xffff;",
          "ALTER TABLE dsp ADD COLUMN vendor_id INTEGER NOT NULL DEFAULT 0xff;",
          "ALTER TABLE dsp ADD COLUMN user_preset TEXT;"}},
        {2, false, {"ALTER TABLE auto_eq ADD COLUMN colour TEXT NOT NULL DEFAULT '#ffffff';"}},
        {3,
         false,
         {"ALTER TABLE dsp ADD COLUMN master_gain REAL NOT NULL DEFAULT 0;",
          "ALTER TABLE dsp ADD COLUMN user_input INTEGER NOT NULL DEFAULT 1;"}},
        {4,
         true,
         {"ALTER TABLE device_loudspeaker_system ADD COLUMN auto_eq_id INTEGER REFERENCES auto_eq(id);"}},
        {6, true, {"ALTER TABLE dsp ADD COLUMN filter_state INTEGER;"}},
        {7, true, {"ALTER TABLE listener_object ADD COLUMN is_computed INTEGER_NOT_NULL DEFAULT 1;"}},
        {8, false, {"ALTER TABLE device_loudspeaker_system ADD COLUMN is_solo INTEGER NOT NULL DEFAULT 0;"}},
        {9,
         false,
         {"ALTER TABLE scenario ADD COLUMN spectrum_splrange_lo REAL NOT NULL DEFAULT 60",
          "ALTER TABLE scenario ADD COLUMN spectrum_splrange_hi REAL NOT NULL DEFAULT 110",
          "ALTER TABLE scenario ADD COLUMN mapping_splrange_lo REAL NOT NULL DEFAULT 70",
          "ALTER TABLE scenario ADD COLUMN mapping_splrange_hi REAL NOT NULL DEFAULT 120"}},
        {11,
         true,
         {"ALTER TABLE preset ADD COLUMN device_spec_id INTEGER REFERENCES preset_device_spec(id);",
          "ALTER TABLE dsp ADD COLUMN local_preset_id INTEGER REFERENCES preset(id);"}},
        {12,
         true,
         {"ALTER TABLE scenario ADD COLUMN humidity REAL NOT NULL DEFAULT 60;",
          "ALTER TABLE scenario ADD COLUMN air_absorption INTEGER NOT NULL DEFAULT 0;"}},
        {16,
         true,
         {QStringLiteral("ALTER TABLE scenario ADD COLUMN file_vendor_id INTEGER NOT NULL DEFAULT %1;")
              .arg(kFileVendorId)}},
        {17,
         false,
         {"ALTER TABLE device_loudspeaker_system ADD COLUMN is_flipped INTEGER NOT NULL DEFAULT 0;"}},
        {18, false, {}},
    };
}

} // namespace

// The order matters: createSchema splices this list into an INSERT whose VALUES are positional, so
// a column added, removed or moved here needs the same change there. Scenario::reload loads these
// columns too.
const QStringList &AbstractScenarioDb::basicScenarioColumns()
{
    static const QStringList columns{"file_version",         "name",
                                     "description",          "temperature",
                                     "coherent_threshold",   "excitation_spectrum",
                                     "system_input_voltage", "listener_colour_index"};
    return columns;
}

// Can run on a new file as well as an existing one: tables already there are kept, and the default
// row goes only into an empty scenario table.
void AbstractScenarioDb::createSchema(QSqlDatabase &db)
{
    for (const SchemaTable &table : schemaTablesBefore())
        createTable(db, table);
    // Neither table list creates this table, so the drop removes the one an existing file may
    // still hold, together with its rows.
    QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS auto_eq_speakers;"));
    for (const SchemaTable &table : schemaTablesAfter())
        createTable(db, table);

    QStringList missing = basicScenarioColumns();
    missing << QStringLiteral("id");
    QSqlQuery info(db);
    info.exec(QStringLiteral("PRAGMA table_info(%1);").arg(QStringLiteral("scenario")));
    while (info.next())
        missing.removeOne(info.value(QStringLiteral("name")).toString());
    if (!missing.isEmpty()) {
        qDebug() << "Missing columns in" << QStringLiteral("scenario") << ":" << missing;
        throw ScenarioDataInconsistency(QStringLiteral("scenario table misses basic column"));
    }

    // This has to come after the column check, because the INSERT names each basic column.
    if (countRows(db, QStringLiteral("scenario")) == 0) {
        QSqlQuery insert(db);
        // The values follow the column list: id 1, file_version ?, name, description, temperature
        // ?, coherent_threshold 50, excitation_spectrum ?, system_input_voltage 2.45,
        // listener_colour_index 0. The three marks therefore take 19, 20.0 and 4 in this order.
        // Columns not named here get their table defaults. A new file starts at the current
        // version, so migrate returns at once for it.
        insert.prepare(
            QStringLiteral("INSERT INTO scenario(id,%1) VALUES (1, ?, 'My System Setup', '', ?, 50, ?, "
                           "2.45, 0);")
                .arg(basicScenarioColumns().join(QLatin1Char(','))));
        insert.addBindValue(currentFileVersion);
        insert.addBindValue(20.0);
        insert.addBindValue(4);
        execOrThrow(insert);
    }
}

// Runs the needed steps and raises the version in one transaction, so that the new columns and the
// new number reach the file together or not at all. This requires scenarioRow to work on the same
// connection as db.
void AbstractScenarioDb::migrate(QSqlDatabase &db, Ost::SqlSingeltonTable &scenarioRow)
{
    // A null or non-numeric version converts to 0 and so goes through the whole ladder.
    const int version = scenarioRow.value(QStringLiteral("file_version")).toInt();
    // A file with a higher version than this program knows is left as it is too.
    if (version >= currentFileVersion)
        return;
    // Without this exit a negative version would pass the test of each step below and run the
    // whole ladder.
    if (version < 0) {
        qWarning() << "Can't migrate scenrio from fileVersion" << version;
        return;
    }
    qDebug() << "Migrating scenario FileVersion" << version << "to" << currentFileVersion << "...";
    // SQLite does not nest plain transactions, so the caller must not have one open on this
    // connection.
    db.transaction();
    try {
        for (const MigrationStep &step : migrationSteps()) {
            // A file of version 11 skips step 9, since 9 < 11, and runs steps 11, 12, 16, 17 and
            // 18 in list order.
            if (step.lastVersion < version)
                continue;
            for (const QString &statement : step.statements) {
                QSqlQuery query(db);
                if (step.strict) {
                    // The driver reports a failing ALTER at prepare; exec would only say "No query".
                    if (!query.prepare(statement))
                        throw Ost::DbTransactionFailed(statement + QStringLiteral(" -> ") +
                                                       query.lastError().text());
                    execOrThrow(query);
                } else {
                    // A failure here is passed over: the loop goes on with the next statement
                    // inside the same transaction.
                    query.exec(statement);
                }
            }
        }
    } catch (const Ost::Exception &) {
        // Later statements must not run inside the abandoned migration.
        db.rollback();
        // The version has not been touched at this point, so a later call finds the old number and
        // runs the same steps again.
        throw;
    }
    scenarioRow.setValue(QStringLiteral("file_version"), currentFileVersion);
    if (!db.commit()) {
        qCritical() << "Scenario upgrade failed:" << db.lastError().text();
        db.rollback();
        // The rollback restores the old number in the file, but the row object may still hold the
        // new one; emptying its cache makes the next read come from the file. This path logs and
        // returns without throwing, so the caller can tell the outcome only from the version.
        scenarioRow.clearCache();
    }
}

} // namespace Tav
