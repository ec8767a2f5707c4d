/*
 * Keeps a project in one SQLite working file and moves whole projects in and out of it. Other
 * project files are opened read-only to be inspected, or attached to the working connection and
 * copied in table by table; saving goes the other way through a complete copy. checkIntegrity()
 * sorts a file into a state, and that state decides whether it is written to, upgraded, merely
 * identified or left alone. For the working file the order is fixed: open, create tables, build
 * the models, upgrade the layout, refresh. The settings and demo device objects cache what they
 * read, so code that changes their tables through plain SQL has to clear those caches afterwards.
 */
#include "logic/persistence/dbmanager.h"

#include "logic/persistence/binarypresetlistsqlmodel.h"
#include "logic/persistence/databaseguard.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/durablefile.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <initializer_list>

namespace Tav {

namespace {

// These names are spliced into SQL without quotes and looked up among the lower-cased names from
// attachedTables(), so they have to stay plain identifiers in lower case.
const QString kPresets = QStringLiteral("presets");
const QString kMeasurements = QStringLiteral("measurements");
const QString kExtraMeasurements = QStringLiteral("extra_measurements");
const QString kProjectSettings = QStringLiteral("project_settings");
const QString kDemoDevices = QStringLiteral("demo_devices");

QString voltageDefault()
{
    // QString::number() ignores the locale, so the text has a decimal point that SQL accepts. Six
    // significant digits are kept: 1.23456789 would become 1.23457. createTables() and
    // addedColumns() both use this text, which gives new and upgraded files the same column
    // default.
    return QString::number(MeasurementListModel::defaultMeasurementVoltage, 'g', 6);
}

bool hasColumn(const QSqlDatabase &database, const QString &table, const QString &column)
{
    QSqlQuery query(database);
    query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table));
    const int nameColumn = query.record().indexOf(QStringLiteral("name"));
    while (query.next()) {
        if (query.value(nameColumn).toString() == column)
            return true;
    }
    return false;
}

// A column the upgrade adds to files older than the version that brought it.
struct AddedColumn
{
    // The first file version whose layout has the column. The upgrade adds it to files below that
    // number: with 3, a file of version 2 gets the column and one of version 3 does not.
    int broughtBy;
    QString table;
    QString column;
    QString type;
};

// ALTER TABLE appends at the end, so the order of the entries becomes the column order of an
// upgraded file. It has to match createTables() and the column list in copyFromAttached(), which
// reads by position. A NOT NULL column needs a default, or SQLite refuses to add it. Version 5 has
// no entry because it brought a whole table, demo_devices, which createTables() supplies.
QList<AddedColumn> addedColumns()
{
    return {
        {1, kPresets, QStringLiteral("pos"), QStringLiteral("INTEGER")},
        {2, kProjectSettings, QStringLiteral("device_configuration"), QStringLiteral("TEXT")},
        {3, kMeasurements, QStringLiteral("measurement_voltage"),
         QStringLiteral("REAL NOT NULL DEFAULT %1").arg(voltageDefault())},
        {3, kExtraMeasurements, QStringLiteral("measurement_voltage"),
         QStringLiteral("REAL NOT NULL DEFAULT %1").arg(voltageDefault())},
        {4, kProjectSettings, QStringLiteral("model_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")},
        {4, kProjectSettings, QStringLiteral("model_name"),
         QStringLiteral("TEXT NOT NULL DEFAULT '%1'").arg(QString())},
        {4, kProjectSettings, QStringLiteral("vendor_id"),
         QStringLiteral("INTEGER NOT NULL DEFAULT %1").arg(255)},
        {6, kProjectSettings, QStringLiteral("revision"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
        {6, kProjectSettings, QStringLiteral("is_standalone"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")},
        {7, kProjectSettings, QStringLiteral("required_hw_features"),
         QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
    };
}

// Counts up and is not reset, so two read-only managers alive together get different connection
// names. addDatabase() with a name already in use would replace the earlier connection.
int g_readOnlyConnections = 0;

// Names of the plain tables of the attached file, in lower case (SQLite compares them so).
QSet<QString> attachedTables(const QSqlDatabase &database)
{
    QSet<QString> names;
    QSqlQuery query(database);
    // Virtual tables are also listed with type 'table', but their SQL starts with CREATE VIRTUAL
    // TABLE, so the LIKE pattern leaves them out. If the query fails the set stays empty, and
    // copyFromAttached() then refuses the file.
    query.exec(QStringLiteral(
        "SELECT name FROM loadme.sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE TABLE %';"));
    while (query.next())
        names.insert(query.value(0).toString().toLower());
    return names;
}

// A new file, or one of no bytes, reads as a database without a single schema entry; so does a database that
// was never given a table. An unreadable file is not empty.
bool holdsNoSchema(const QSqlDatabase &database)
{
    QSqlQuery query(database);
    return query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master;")) && query.next() &&
           query.value(0).toInt() == 0;
}

// Executes a statement on a query of its own, which is finished when it returns.
bool execute(const QSqlDatabase &database, const QString &statement, QString *error)
{
    // The error text is written on failure and left alone on success. In a chain joined by && the
    // text therefore belongs to the statement that stopped the chain.
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    *error = query.lastError().text();
    return false;
}

} // namespace

Ost::DeviceModelKey DbManager::ProjectIdentity::modelKey() const
{
    return Ost::DeviceModelKey(Ost::VendorId(vendorId), deviceTypeId, {modelId});
}

// Registers the connection without opening it: the path and the connect options have to be set
// first, as options take effect when the connection opens. The models do not exist until
// createModels() runs, which is why so many methods test them for null.
DbManager::DbManager(const QString &connectionName, const Ost::DeviceConfigRepo *repository,
                     const VendorTable *vendors, QObject *parent)
    : QObject(parent), m_database(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName)),
      m_connectionName(connectionName), m_repository(repository),
      m_presetContext(std::make_shared<PresetContextDbMan>(vendors, this)), m_replaceFile(&renameOver)
{
}

DbManager::~DbManager()
{
    // The tables and models hold copies of the connection and open queries: they go first.
    delete m_presets;
    delete m_measurements;
    delete m_extraMeasurements;
    delete m_settings;
    delete m_demoDevices;
    m_presetContext.reset();
    m_database.close();
    // removeDatabase() expects that no QSqlDatabase object refers to the connection any longer.
    // The member is such an object itself, so it is replaced by an empty one first.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Returns a manager even when the file could not be opened or upgraded, so the caller has to ask
// fileState() before relying on it. The models are built before the upgrade because
// upgradeSchema() reads and writes the file version through m_settings, and they are refreshed
// after it because the tables may have changed.
std::unique_ptr<DbManager> DbManager::openWorkingProject(const Ost::DeviceConfigRepo *repository,
                                                         const VendorTable *vendors,
                                                         StatementRunner upgradeStatement)
{
    auto manager = std::make_unique<DbManager>(QStringLiteral("working_project"), repository, vendors);
    // defaultProjectDir() is the path of the database file, so the folder made here is its parent.
    // SQLite creates a missing file but not a missing folder.
    if (!QDir().mkpath(QFileInfo(defaultProjectDir()).path()))
        qCritical() << "Failed creating the folder of" << defaultProjectDir();
    if (manager->openWorkingFile())
        manager->initWorkingFile();
    manager->createModels();
    // The runner executes the statements of the upgrade, so a caller can step in between or make
    // one fail. An empty one is replaced by a plain exec().
    if (!upgradeStatement)
        upgradeStatement = [](QSqlQuery &query, const QString &statement) { return query.exec(statement); };
    manager->upgradeSchema(upgradeStatement);
    manager->refreshModels();
    return manager;
}

// Like openWorkingProject(), this returns a manager in any case, with the outcome in m_openState.
// All models exist for Okay and OldVersion, just the settings for NewerVersion, and none
// otherwise, so callers have to expect null from the accessors.
std::unique_ptr<DbManager> DbManager::openReadOnly(const Ost::DeviceConfigRepo *repository,
                                                   const QString &path)
{
    const QString name = QStringLiteral("readonly_db_%1").arg(g_readOnlyConnections++);
    auto manager = std::make_unique<DbManager>(name, repository, nullptr);
    // Checked before SQLite opens it: a FIFO would hold the open for good. A missing file fails to open as
    // it always did.
    if (QFileInfo::exists(path))
        manager->m_refusal = outsideDatabaseRefusal(path);
    if (!manager->m_refusal.isEmpty()) {
        qWarning().noquote() << "Refused" << path << ":" << manager->m_refusal;
        manager->m_openState = CannotOpen;
        return manager;
    }
    manager->m_database.setDatabaseName(path);
    manager->m_database.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(outsideBusyTimeoutMs));
    // Before the first read: what the file's schema names must not run, and no cell may be huge.
    if (manager->m_database.open() && guardConnection(manager->m_database) < 0)
        manager->m_database.close();
    // A connection that did not open, or was closed because the guard could not be set, comes out
    // of this check as CannotOpen.
    const int state = checkIntegrity(manager->m_database, &manager->m_refusal);
    manager->m_openState = state;
    if (state == Okay || state == OldVersion) {
        manager->createModels();
        manager->refreshModels();
    } else if (state == NewerVersion) {
        // The identity of a newer file can still be read.
        manager->m_settings = new ProjectSettings(manager->m_database, manager.get());
    }
    return manager;
}

// Works for files that cannot be used as well. Without settings the result has device type 0,
// model id 0xffff, file version -2, the display name "?" and no presets, while fileState and
// refusal tell why. The temporary manager and its connection are gone when this returns.
DbManager::ProjectIdentity DbManager::readProjectIdentity(const Ost::DeviceConfigRepo *repository,
                                                          const QString &path)
{
    const std::unique_ptr<DbManager> manager = openReadOnly(repository, path);
    ProjectSettings *settings = manager->projectSettings();
    ProjectIdentity identity;
    // As the open found it: the file is not checked a second time.
    identity.fileState = manager->m_openState;
    identity.refusal = manager->refusal();
    // The comparison covers the two usable states, Okay and OldVersion. Any other state already
    // says more than a preset that does not parse, so it is kept.
    if (identity.fileState <= OldVersion && manager->presetListModel() &&
        !manager->presetListModel()->allPresetsParse())
        identity.fileState = InvalidPresets;
    identity.vendorId = projectVendorId(settings);
    identity.deviceTypeId = settings ? settings->deviceTypeId() : 0;
    identity.modelId = settings ? quint16(settings->modelId()) : quint16(0xffff);
    identity.fileVersion = manager->fileVersion();
    identity.displayName = projectDisplayName(settings, true);
    identity.presetCount = manager->presetListModel() ? manager->presetListModel()->rowCount() : 0;
    return identity;
}

// The tests run from the outside in: connection, table names, layout, then version, so no project
// row is read before the layout has passed. Okay means usable, not current: a file of version 3 is
// Okay and still gets upgraded. The optional refusal text is set for a locked file and for a
// refused layout; the other results leave it untouched.
int DbManager::checkIntegrity(const QSqlDatabase &database, QString *refusal)
{
    if (!database.isOpen())
        return CannotOpen;
    // demo_devices is left out on purpose, since files below version 5 need not have it. Further
    // tables in the file do no harm.
    QSet<QString> missing{kPresets, kMeasurements, kExtraMeasurements, kProjectSettings};
    QSqlQuery query(database);
    // A lock is told apart from damage so that the user learns the file is in use. With any other
    // error the loop below finds no rows, all four names stay missing and the file counts as
    // NotReadable.
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")) &&
        isBusyError(query.lastError())) {
        qWarning().noquote() << database.databaseName() << inUseReason();
        if (refusal)
            *refusal = inUseReason();
        return CannotOpen;
    }
    while (query.next())
        missing.remove(query.value(0).toString());
    if (!missing.isEmpty()) {
        qDebug() << "Missing tables:" << missing;
        return NotReadable;
    }
    const QString unsafe = unsafeLayout(database);
    if (!unsafe.isEmpty()) {
        qWarning().noquote() << "Refused" << database.databaseName() << ":" << unsafe;
        if (refusal)
            *refusal = unsafe;
        return NotReadable;
    }
    query.exec(QStringLiteral("SELECT file_version FROM project_settings;"));
    // A settings table without a row counts as version 0. So 0 up to currentFileVersion gives
    // Okay, -1 gives OldVersion, -2 and below NotReadable, and currentFileVersion + 1
    // NewerVersion.
    const int version = query.next() ? query.value(0).toInt() : 0;
    if (version > currentFileVersion) {
        qDebug() << "Unsupported file version" << version;
        return NewerVersion;
    }
    if (version == -1)
        return OldVersion;
    if (version < -1) {
        qDebug() << "Unknown file version" << version;
        return NotReadable;
    }
    return Okay;
}

QString DbManager::fileStateText(int state)
{
    switch (state) {
    case Okay:
        return tr("Okay");
    case OldVersion:
        return tr("Project from very old / demo version");
    case NotReadable:
        return tr("Not readable");
    case InvalidPresets:
        return tr("Project contains invalid presets");
    case CannotOpen:
        return tr("Project cannot be opened");
    case NewerVersion:
        return tr("Project from newer application version");
    // A number that is no known state yields an empty text, so a caller that shows it has to cope
    // with nothing to show.
    default:
        return {};
    }
}

// Names a file, not a folder: openWorkingFile() hands this path to SQLite as the database.
QString DbManager::defaultProjectDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("project"));
}

// Takes the most specific name there is: the stored model name, then the name of the device type,
// then the formatted ids if withIds is set, and last a translated "unknown". The "?" is kept for
// projects whose settings are absent or have no vendor id.
QString DbManager::projectDisplayName(ProjectSettings *settings, bool withIds)
{
    if (!settings || !settings->hasVendorId())
        return QStringLiteral("?");
    const QString modelName = settings->modelName();
    if (!modelName.isEmpty())
        return modelName;
    const QString typeName = deviceTypeName(settings->deviceTypeId());
    if (!typeName.isEmpty())
        return typeName;
    if (withIds)
        return Ost::formatModelKey(Ost::VendorId(projectVendorId(settings)), settings->deviceTypeId(),
                                   quint16(settings->modelId()));
    return tr("unknown");
}

// Replaces the content of the working project with that of another file, entirely or not at all.
// The file is attached read-only, checked, copied inside one transaction and detached. After the
// connection has been guarded, each way out has to pass through restore(), or the tighter limits
// would stay on the working connection.
bool DbManager::load(const QString &path)
{
    // ATTACH would create a missing file and leave it behind, and hang on a FIFO.
    const QString refused = outsideDatabaseRefusal(path);
    if (!refused.isEmpty()) {
        qCritical().noquote() << "Failed attach:" << path << refused;
        return false;
    }
    // The file may be crafted: functions its schema names must not run, and none of its cells may be huge.
    // The bound is lifted after the load: a measurement imported from a file may be larger.
    const int cellBound = guardConnection(m_database);
    if (cellBound < 0) {
        qCritical() << "Failed attach:" << m_database.lastError().text();
        return false;
    }
    // A file another program holds locked is told at once.
    const int busyTimeout = setBusyTimeout(m_database, outsideBusyTimeoutMs);
    // A negative busyTimeout is no value to go back to, so the timeout is then left as it is.
    const auto restore = [&] {
        setCellBound(m_database, cellBound);
        if (busyTimeout >= 0)
            setBusyTimeout(m_database, busyTimeout);
    };
    {
        // Read-only: the user's file is never written, nor its WAL checked into it.
        QSqlQuery attach(m_database);
        // The path is bound rather than spliced in, so a quote in a file name cannot break the
        // statement. The enclosing block ends the query before the checks and the later DETACH.
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS loadme;"));
        attach.addBindValue(readOnlyUri(path));
        if (!attach.exec()) {
            qCritical() << "Failed attach:" << attach.lastError().text();
            restore();
            return false;
        }
    }
    // Stays false for a refused layout or a transaction that did not begin. Those branches do not
    // return, because the file is attached by now and still has to be detached.
    bool loaded = false;
    // Checked before anything is read from it.
    const QString unsafe = isAttachedReadOnly(m_database, QStringLiteral("loadme"))
                               ? unsafeLayout(m_database, QStringLiteral("loadme"))
                               : QStringLiteral("it could not be attached read-only");
    if (!unsafe.isEmpty()) {
        qCritical().noquote() << "Refused" << path << ":" << unsafe;
    } else if (!m_database.transaction()) {
        // Without a transaction of its own a failed load could not be undone.
        qCritical() << "Failed to begin loading:" << m_database.lastError().text();
    } else {
        // The order matters. Copied rows keep their ids, so the old rows must go first or the
        // primary keys would collide. The demo device row is put back before the copy because a
        // file below version 5 brings none; from version 5 on, copyFromAttached() replaces it with
        // the file's own.
        loaded = clearContent() && ensureDemoDeviceRow() && copyFromAttached();
        if (loaded && !m_database.commit()) {
            qCritical() << "Failed to commit loading:" << m_database.lastError().text();
            loaded = false;
        }
        if (!loaded)
            m_database.rollback();
    }
    // Needed after success and failure alike: the rows were changed by plain SQL, and a rollback
    // changes them back once more.
    if (m_settings)
        m_settings->clearCache();
    if (m_demoDevices)
        m_demoDevices->clearCache();
    // Comes after the commit or rollback, since SQLite does not detach a database that an open
    // transaction is still using.
    QString error;
    if (!execute(m_database, QStringLiteral("DETACH DATABASE loadme;"), &error))
        qCritical() << "Failed to detach db:" << error;
    restore();
    return loaded;
}

// Expects the file attached as loadme, the content tables emptied and a transaction open, all of
// which load() provides. On false the tables may be half filled, and the caller's rollback has to
// undo that.
bool DbManager::copyFromAttached()
{
    // Only the file's tables are read: a view or a virtual table under one of their names takes no part.
    QString error;
    const QSet<QString> tables = attachedTables(m_database);
    const auto isTable = [&tables, &error](const QString &table) {
        if (tables.contains(table))
            return true;
        error = QStringLiteral("loadme.%1 is no table").arg(table);
        return false;
    };
    int version = 0;
    {
        QSqlQuery query(m_database);
        if (!isTable(kProjectSettings)) {
            qWarning() << "Failed to read file version." << error;
            return false;
        }
        // A settings table without a row fails the load, whereas checkIntegrity() would count it
        // as version 0: there would be no settings to copy.
        if (!query.exec(QStringLiteral("SELECT file_version FROM loadme.project_settings;")) ||
            !query.next()) {
            qWarning() << "Failed to read file version." << query.lastError().text();
            return false;
        }
        version = query.value(0).toInt();
    }
    // -1 (demo editions) reads like 0; below that nothing is known of the layout.
    if (version > currentFileVersion || version < -1) {
        qCritical() << "Attempting to load file of version" << version << ", ours is" << currentFileVersion;
        return false;
    }
    // Every insert names its columns: SQLite copies the stored records of a plain "INSERT INTO t SELECT *
    // FROM u" of the same layout unread, damaged ones and NULLs in NOT NULL columns included, into the
    // working project.
    const bool voltages = version >= 3;
    // SELECT * delivers the columns in the file's own order, and SQLite rejects the insert when
    // their number differs from the list, so each list has to mirror the layout of its version. A
    // file of version 2 has four columns and its rows take measurement_voltage from the default of
    // the working table; version 3 has five. extra_measurements follows the same rule.
    if (!isTable(kMeasurements) ||
        !execute(m_database,
                 voltages ? QStringLiteral(
                                "INSERT INTO measurements(id, name, spk, offset_ms, measurement_voltage) "
                                "SELECT * FROM loadme.measurements;")
                          : QStringLiteral("INSERT INTO measurements(id, name, spk, offset_ms) "
                                           "SELECT * FROM loadme.measurements;"),
                 &error)) {
        qWarning() << "Failed insert meas:" << error;
        return false;
    }
    if (!isTable(kExtraMeasurements) ||
        !execute(m_database,
                 voltages ? QStringLiteral("INSERT INTO extra_measurements(id, name, spk, offset_ms, "
                                           "measurement_voltage) SELECT * FROM loadme.extra_measurements;")
                          : QStringLiteral("INSERT INTO extra_measurements(id, name, spk, offset_ms) "
                                           "SELECT * FROM loadme.extra_measurements;"),
                 &error)) {
        qCritical() << "Failed to insert extra_meas:" << error;
        return false;
    }
    // Files below version 1 have no pos column, so the ids serve as positions: presets with the
    // ids 3 and 7 get pos 3 and 7. The UPDATE needs no condition because the table was empty
    // before the insert.
    const bool presetsCopied =
        isTable(kPresets) &&
        (version >= 1
             ? execute(
                   m_database,
                   QStringLiteral("INSERT INTO presets(id, name, xml, pos) SELECT * FROM loadme.presets;"),
                   &error)
             : execute(m_database,
                       QStringLiteral("INSERT INTO presets(id, name, xml) SELECT * FROM loadme.presets;"),
                       &error) &&
                   execute(m_database, QStringLiteral("UPDATE presets SET pos=id;"), &error));
    if (!presetsCopied) {
        qWarning() << "Failed insert preset:" << error;
        return false;
    }
    // The row put in by ensureDemoDeviceRow() has id 1 and would collide with a copied row of that
    // id, so the table is emptied first.
    if (version >= 5 &&
        !(isTable(kDemoDevices) && execute(m_database, QStringLiteral("DELETE FROM demo_devices;"), &error) &&
          execute(m_database,
                  QStringLiteral("INSERT INTO demo_devices(id, name, has_analog2, has_aes, has_dante) "
                                 "SELECT * FROM loadme.demo_devices;"),
                  &error))) {
        qWarning() << "Failed updating demo_devices:" << error;
        return false;
    }

    // Grows with the version in the order in which the columns were added: 7 names for version 0,
    // 8 from version 2, 11 from version 4, 13 from version 6 and 14 from version 7. Columns not
    // named take the defaults of the working table. A further column belongs at the end, under its
    // own version test.
    QStringList columns{QStringLiteral("id"),
                        QStringLiteral("file_version"),
                        QStringLiteral("device_type_id"),
                        QStringLiteral("spl_range_lo"),
                        QStringLiteral("spl_range_hi"),
                        QStringLiteral("group_delay_range_lo"),
                        QStringLiteral("group_delay_range_hi")};
    if (version >= 2)
        columns << QStringLiteral("device_configuration");
    if (version >= 4)
        columns << QStringLiteral("model_id") << QStringLiteral("model_name") << QStringLiteral("vendor_id");
    if (version >= 6)
        columns << QStringLiteral("revision") << QStringLiteral("is_standalone");
    if (version >= 7)
        columns << QStringLiteral("required_hw_features");
    bool settingsCopied =
        execute(m_database, QStringLiteral("DELETE FROM project_settings;"), &error) &&
        execute(m_database,
                QStringLiteral("INSERT INTO project_settings(%1) SELECT * FROM loadme.project_settings;")
                    .arg(columns.join(QLatin1Char(','))),
                &error);
    // Files below version 4 have no model id, and the column default of 1 would look like a real
    // one. 0xffff is also what readProjectIdentity() reports when there are no settings.
    if (settingsCopied && version < 4)
        settingsCopied =
            execute(m_database, QStringLiteral("UPDATE project_settings SET model_id = 0xffff;"), &error);
    // The copied row still carries the version of the source file, but it now sits in tables of
    // the current layout. Left as it was, the next start would run the upgrade again and, for a
    // file of version 0, overwrite the preset positions with the ids.
    if (settingsCopied)
        settingsCopied = execute(
            m_database,
            QStringLiteral("UPDATE project_settings SET file_version = %1;").arg(currentFileVersion), &error);
    if (!settingsCopied)
        qWarning() << "Failed updating project settings:" << error;
    return settingsCopied;
}

// Empties the project and, if settings are given, writes them in the same transaction. They are
// written after clearContent(), so a model name or id among them wins over the reset values. On
// failure m_lastError holds the reason.
bool DbManager::clear(const QVariantMap &settings)
{
    // One transaction: a refused statement (a full disk) leaves the project as it was.
    if (!m_database.transaction()) {
        m_lastError = m_database.lastError();
        qCritical() << "Failed clearing the project:" << m_lastError.text();
        return false;
    }
    bool cleared = clearContent();
    if (cleared && !settings.isEmpty() && !(m_settings && m_settings->setValues(settings))) {
        m_lastError = m_settings ? m_settings->lastError() : QSqlError();
        qCritical() << "Failed writing the settings of the new project:" << m_lastError.text();
        cleared = false;
    }
    if (cleared && !m_database.commit()) {
        m_lastError = m_database.lastError();
        qCritical() << "Failed clearing the project:" << m_lastError.text();
        cleared = false;
    }
    if (!cleared)
        m_database.rollback();
    // Clears values that may have been cached inside the transaction and no longer hold after a
    // rollback.
    if (m_settings)
        m_settings->clearCache();
    // The context follows the type the project has now, changed or rolled back.
    if (!settings.isEmpty())
        updatePresetContext();
    // The call stands first so that it runs even when clearing failed. After a commit the demo
    // table is empty and gets its row back; after a rollback a row that was there before is found
    // and kept.
    return ensureDemoDeviceRow() && cleared;
}

// Begins no transaction of its own: load() and clear() each wrap it in theirs and roll back on
// false. The settings row survives with its device type, vendor and ranges, while the model
// fields, the revision and the standalone flag are reset.
bool DbManager::clearContent()
{
    QSqlQuery query(m_database);
    for (const QString &table : {kPresets, kMeasurements, kExtraMeasurements, kDemoDevices}) {
        if (!query.exec(QStringLiteral("DELETE FROM %1;").arg(table))) {
            m_lastError = query.lastError();
            qCritical() << "Failed clearing" << table << ":" << m_lastError.text();
            return false;
        }
    }
    // The vendor id read below decides the default model id, so it should come from the table and
    // not from an older cached value. The second clearing, after the UPDATE, drops what that read
    // has cached.
    if (m_settings)
        m_settings->clearCache();
    query.prepare(
        QStringLiteral("UPDATE project_settings SET model_name=?, model_id=?, revision=0, is_standalone=1;"));
    query.addBindValue(QString(""));
    query.addBindValue(int(defaultModelIdForVendor(projectVendorId(m_settings))));
    if (!query.exec()) {
        m_lastError = query.lastError();
        qCritical() << "Failed clearing project settings:" << m_lastError.text();
        return false;
    }
    if (m_settings)
        m_settings->clearCache();
    return true;
}

bool DbManager::saveAs(const QString &path)
{
    qDebug() << "Writing project to" << path << "...";
    return saveTo(m_database, path);
}

void DbManager::fetchAllRows()
{
    // An unfinished result keeps its statement open, and VACUUM refuses to run beside one.
    for (QSqlQueryModel *model :
         std::initializer_list<QSqlQueryModel *>{m_presets, m_measurements, m_extraMeasurements}) {
        // fetchMore() brings in one batch of rows per call, hence the loop. Models that were not
        // created are skipped.
        while (model && model->canFetchMore())
            model->fetchMore();
    }
}

bool DbManager::saveTo(const QSqlDatabase &database, const QString &path)
{
    // Always through a sibling: the target stays whole until the complete copy replaces it.
    const QString sibling = freshSibling(path);
    fetchAllRows();
    {
        QSqlQuery query(database);
        // VACUUM INTO writes a complete, compacted copy and leaves the source file as it is. It
        // refuses a target that already has content, which is why the name has to be a fresh one.
        query.prepare(QStringLiteral("VACUUM INTO ?;"));
        query.addBindValue(sibling);
        // A failed VACUUM INTO (in a transaction, beside an open statement) leaves lastError() of the
        // connection empty; the query has it.
        if (!query.exec()) {
            qWarning() << "Failed saving db:" << query.lastError().text();
            // A copy cut short (a full disk) leaves its journal beside it too.
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                QFile::remove(sibling + QLatin1String(suffix));
            return false;
        }
    }
    // Any result other than Replaced counts as a failed save. The copy lies beside the target, so
    // a rename within one file system can put it in place. m_replaceFile is the function for that
    // step, renameOver unless it has been exchanged.
    return replaceWithSibling(sibling, path, m_replaceFile) == DurableReplace::Replaced;
}

// Worked out anew on each call, unlike m_openState, which keeps what openReadOnly() found. The
// presets are parsed when the file is otherwise usable.
int DbManager::fileState() const
{
    // A failed upgrade sends the caller down its rescue path.
    if (m_upgradeFailed)
        return NotReadable;
    const int state = checkIntegrity(m_database);
    if (state <= OldVersion && m_presets && !m_presets->allPresetsParse())
        return InvalidPresets;
    return state;
}

// Without settings the answer is -2, which is kept apart from -1, the mark of demo editions, and
// which checkIntegrity() treats as an unknown layout.
int DbManager::fileVersion() const
{
    return m_settings ? m_settings->value(QStringLiteral("file_version")).toInt() : -2;
}

// The preset context is brought up to date before the presets are selected, because the preset
// list model works with it. Any model may be missing.
void DbManager::refreshModels()
{
    if (m_measurements)
        m_measurements->refresh();
    updatePresetContext();
    if (m_extraMeasurements)
        m_extraMeasurements->refresh();
    if (m_presets)
        m_presets->select();
    if (m_demoDevices)
        m_demoDevices->clearCache();
}

// The context is updated even if the write failed: it is derived from what the settings report
// afterwards, so it matches the stored configuration in either case. setDeviceTypeId() works the
// same way.
bool DbManager::setDeviceConfiguration(const QJsonObject &configuration)
{
    const bool written = m_settings && m_settings->setDeviceConfiguration(configuration);
    updatePresetContext();
    return written;
}

bool DbManager::setDeviceTypeId(int deviceTypeId)
{
    const bool written = m_settings && m_settings->setValue(QStringLiteral("device_type_id"), deviceTypeId);
    updatePresetContext();
    return written;
}

// The amplifier characteristic depends on the device type together with the bridging mode. A
// configuration without that entry, or a project without settings, counts as 0. The new key is
// stored before the context is notified, so whoever reacts to the notice finds it in place.
void DbManager::updatePresetContext()
{
    const int bridgingMode =
        m_settings ? m_settings->deviceConfiguration().value(QStringLiteral("bridging_mode")).toInt() : 0;
    const int deviceTypeId = m_settings ? m_settings->deviceTypeId() : 0;
    m_amplifierKey = Ost::AmplifierCharacteristic::lookup(deviceTypeId, bridgingMode);
    m_presetContext->onProjectSettingsChanged();
}

QString DbManager::databaseName() const
{
    return m_database.databaseName();
}

Ost::PresetDescription *DbManager::deviceTypeClass() const
{
    return userPresetDescriptionForDeviceType(m_repository, m_settings ? m_settings->deviceTypeId() : 0);
}

// createTables() does not make this table and load() does not copy it, so it is present just in
// files that brought it along.
bool DbManager::hasBinaryPresets() const
{
    return m_database.tables().contains(QStringLiteral("binary_presets"), Qt::CaseSensitive);
}

// Creates a new model on each call and hands it over without a parent, so the caller has to delete
// it, and before this manager, whose connection it was given. Null means the file has no such
// table.
BinaryPresetListSqlModel *DbManager::binaryPresetModel() const
{
    return hasBinaryPresets() ? new BinaryPresetListSqlModel(m_database) : nullptr;
}

// IF NOT EXISTS leaves a table of an older layout as it is; the columns it lacks are added by
// upgradeSchema(). The column order is relied on elsewhere: initWorkingFile() inserts by position,
// and copyFromAttached() reads saved files by position.
bool DbManager::createTables(QSqlQuery &query)
{
    const QString measurementColumns =
        QStringLiteral(
            "(id INTEGER PRIMARY KEY, name TEXT NOT NULL, spk BLOB NOT NULL, offset_ms REAL NOT NULL, "
            "measurement_voltage REAL NOT NULL DEFAULT %1);")
            .arg(voltageDefault());
    const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS presets (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                       "xml TEXT NOT NULL, pos INTEGER);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS measurements ") + measurementColumns,
        QStringLiteral("CREATE TABLE IF NOT EXISTS extra_measurements ") + measurementColumns,
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS project_settings (id INTEGER PRIMARY KEY, "
            "file_version INTEGER NOT NULL, device_type_id INTEGER NOT NULL, spl_range_lo REAL NOT NULL, "
            "spl_range_hi REAL NOT NULL, group_delay_range_lo REAL NOT NULL, "
            "group_delay_range_hi REAL NOT NULL, device_configuration TEXT, "
            "model_id INTEGER NOT NULL DEFAULT 1, model_name TEXT NOT NULL DEFAULT '%1', "
            "vendor_id INTEGER NOT NULL DEFAULT %2, revision INTEGER NOT NULL DEFAULT 0, "
            "is_standalone INTEGER NOT NULL DEFAULT 1, required_hw_features INTEGER NOT NULL DEFAULT 0);")
            .arg(QString())
            .arg(255),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS demo_devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
            "has_analog2 INTEGER NOT NULL, has_aes INTEGER NOT NULL, has_dante INTEGER NOT NULL);"),
    };
    bool allCreated = true;
    // exec() stands on the left of && so that the remaining tables are still attempted after one
    // has failed.
    for (const QString &statement : statements)
        allCreated = query.exec(statement) && allCreated;
    return allCreated;
}

// Throws when the count cannot be read, so that a failure is not mistaken for an empty table and
// answered with an insert. Callers have to catch it. The query passed in is reused, which discards
// its previous result.
bool DbManager::isTableEmpty(QSqlQuery &query, const QString &table)
{
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1;").arg(table)))
        throw Ost::DbSelectFailed(query.lastQuery() + QStringLiteral(" -> ") + query.lastError().text());
    if (!query.next())
        throw Ost::DbSelectFailed(QStringLiteral("count(*) on \"%1\" returned no result").arg(table));
    return query.value(0).toInt() == 0;
}

// Inserts the default row, with all three features on, when the table has none; an existing row
// keeps its values. Inside load() the insert belongs to the open transaction, while from clear()
// and initWorkingFile() it stands alone.
bool DbManager::ensureDemoDeviceRow()
{
    QSqlQuery query(m_database);
    try {
        if (!isTableEmpty(query, kDemoDevices))
            return true;
    } catch (const Ost::DbSelectFailed &error) {
        qCritical() << "Failed inserting demo devices:" << error.what();
        return false;
    }
    if (!query.prepare(QStringLiteral("INSERT INTO demo_devices VALUES (1, 'DEMO', 1, 1, 1)")) ||
        !query.exec()) {
        qCritical() << "Failed inserting demo devices:" << query.lastError().text();
        return false;
    }
    return true;
}

// True means the file may be written to, either because it is new or because its layout is one
// that can be used or upgraded. False leaves a read-only connection, or none, and
// initWorkingFile() must then not run.
bool DbManager::openWorkingFile()
{
    m_database.setDatabaseName(defaultProjectDir());
    // URIs let project files be attached read-only (load); the working file's own path is no URI.
    m_database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    // A file that does not open shows as its file state.
    m_database.open();
    // Project files are copied into this one: nothing their schemas name may run here.
    QString error;
    execute(m_database, QStringLiteral("PRAGMA trusted_schema = OFF;"), &error);
    // Asked before checkIntegrity(), which would find all tables missing in a new file and call it
    // NotReadable.
    if (holdsNoSchema(m_database))
        return true;
    // An existing file is checked before anything is written to it: one that this program cannot use (a
    // newer version, an unknown layout) must reach the rescue point exactly as it was, so its connection
    // is read-only from here on.
    const int state = checkIntegrity(m_database);
    if (state == Okay || state == OldVersion)
        return true;
    m_database.close();
    m_database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    m_database.open();
    execute(m_database, QStringLiteral("PRAGMA trusted_schema = OFF;"), &error);
    return false;
}

// Also runs on existing files, where it adds tables that are missing, such as demo_devices in a
// project older than version 5. Errors are kept in m_setupError or logged, and start-up goes on.
void DbManager::initWorkingFile()
{
    QSqlQuery query(m_database);
    if (!createTables(query))
        m_setupError = query.lastError();
    try {
        if (isTableEmpty(query, kProjectSettings)) {
            // Fourteen values in the column order of createTables(): a new project has id 1,
            // device type 0, a level range of 60 to 120, a group delay range of 0 to 10, revision
            // 0 and the standalone flag set. A column added there needs a value here too.
            query.prepare(QStringLiteral(
                "INSERT INTO project_settings VALUES (1, ?, 0, 60, 120, 0, 10, '', 0, ?, ?, 0, 1, 0);"));
            query.addBindValue(currentFileVersion);
            query.addBindValue(QString(""));
            query.addBindValue(255);
            if (!query.exec()) {
                m_setupError = query.lastError();
                qCritical() << "Failed inserting project settings:" << m_setupError.text();
            }
        }
    } catch (const Ost::DbSelectFailed &error) {
        // An unreadable working file must reach the caller's rescue path, not end the start-up.
        qCritical() << "Failed inserting project settings:" << error.what();
    }
    ensureDemoDeviceRow();
}

void DbManager::createModels()
{
    m_settings = new ProjectSettings(m_database, this);
    m_demoDevices = new DemoDeviceSingletonTable(m_database, this);
    m_presets = new PresetListSqlModel(kPresets, m_repository, m_presetContext, this, m_database);
    // An edit is written to the database as soon as the field changes, so no pending edits are
    // left in the model for saveTo() to miss.
    m_presets->setEditStrategy(QSqlTableModel::OnFieldChange);
    m_measurements = new DefaultFlatMeasurementListModel(kMeasurements, m_database, this);
    m_extraMeasurements = new MeasurementListModel(kExtraMeasurements, m_database, this);
    // Comes last, when the settings object to be watched exists.
    m_presetContext->watchProjectSettings();
}

// Brings the working file to the current layout in one transaction; SQLite can roll back ALTER
// TABLE too, so a failure leaves the old layout whole. Files that are current or newer are left
// alone.
void DbManager::upgradeSchema(const StatementRunner &runStatement)
{
    const int version = fileVersion();
    if (version >= currentFileVersion)
        return;
    // An unreadable file or one of an unknown version is left to the caller's rescue path.
    const int state = checkIntegrity(m_database);
    if (state != Okay && state != OldVersion)
        return;
    qDebug() << "Migrating FileVersion" << version << "to" << currentFileVersion << "...";
    if (version == -1)
        qWarning() << "Trying schema update for kyrp generated by demo version...";

    QString failure;
    QSqlError error;
    // Copies the error out before the query is destroyed at the end of the call. The statement
    // goes into the text so that the log shows which step failed.
    auto run = [&](const QString &statement) {
        QSqlQuery query(m_database);
        if (runStatement(query, statement))
            return true;
        error = query.lastError();
        failure = statement + QStringLiteral(" -> ") + error.text();
        return false;
    };
    bool upgraded = m_database.transaction();
    if (!upgraded) {
        error = m_database.lastError();
        failure = error.text();
    }
    // For a file of version 3 the entries of versions 1 to 3 are skipped and the six columns of
    // versions 4, 6 and 7 are added. After a failure the loop runs on without executing anything
    // further.
    for (const AddedColumn &added : addedColumns()) {
        // Demo files may have columns their version does not promise; SQLite refuses to add them twice.
        if (!upgraded || version >= added.broughtBy || hasColumn(m_database, added.table, added.column))
            continue;
        upgraded = run(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(added.table, added.column, added.type));
    }
    // The pos column has just been added and is still NULL, so the ids give the initial order.
    // Demo files, at -1, take this path too.
    if (upgraded && version < 1)
        upgraded = run(QStringLiteral("UPDATE presets SET pos=id;"));
    // The version is written last and within the same transaction, so a file does not claim the
    // current layout unless all its columns are there.
    if (upgraded && !m_settings->setValue(QStringLiteral("file_version"), currentFileVersion)) {
        error = m_settings->lastError();
        failure = QStringLiteral("file_version not written: ") + error.text();
    }
    upgraded = upgraded && failure.isEmpty();
    if (upgraded && !m_database.commit()) {
        error = m_database.lastError();
        failure = error.text();
        upgraded = false;
    }
    // The flag makes fileState() answer NotReadable from now on, although the file itself is back
    // in its old state and would pass the check.
    if (!upgraded) {
        m_database.rollback();
        m_upgradeFailed = true;
        m_upgradeError = error;
        qWarning() << "File upgrade failed:" << failure;
    }
    // The file changed under the table objects.
    m_settings->clearCache();
    // Runs after a failed upgrade as well, so that the settings and preset objects match the
    // columns the tables have now, upgraded or rolled back.
    m_settings->detectColumns();
    m_presets->refreshTable();
}

} // namespace Tav
