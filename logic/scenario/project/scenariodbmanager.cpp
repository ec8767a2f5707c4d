/*
 * Builds one scenario on a temporary SQLite database and keeps its models, simulation and signals
 * together. open() goes through the stages in a fixed order: file, schema, models, migration,
 * default rows, reload; m_openState records how far it came. Afterwards connectModels() turns
 * changes in the models into userChange and summaryChanged, while removed listeners and presets
 * are passed on to the models that still refer to them. clearProject() brings the same database
 * back to its default rows and reloads. Teardown runs the other way: children, database, then
 * connection name.
 */
#include "logic/scenario/project/scenariodbmanager.h"

#include "logic/speakerlib/dsplibrary.h"
#include <QPointer>

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/exception.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/base/scenariosignalfilter.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/devicespecmodel.h"
#include "logic/scenario/devices/presetobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/scenario/systems/riggingsummary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace Tav {

namespace {

// Devices of this category are left out twice: the signal filter gets no system for them, and a
// change to them alone is no user edit.
const int kSpeakerGroupCategory = 3;

// Sets a flag for the scope, and clears it however the scope is left.
class FlagScope
{
public:
    // The flag is set, not counted, so an inner scope on the same int would clear it while the
    // outer one is still running.
    explicit FlagScope(int &flag) : m_flag(flag) { m_flag = 1; }
    ~FlagScope() { m_flag = 0; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    int &m_flag;
};

} // namespace

QString ScenarioDbManager::nextConnectionName()
{
    // Names must not repeat within the process, because adding a connection under a name already
    // in use replaces the earlier one.
    static std::atomic<int> counter{0};
    return QStringLiteral("tmp_scenario_%1").arg(counter++);
}

std::shared_ptr<ScenarioDbManager> ScenarioDbManager::create(const ScenarioConfiguration &configuration,
                                                             const QColor &autoEqColour)
{
    std::shared_ptr<ScenarioDbManager> manager =
        open(configuration.repository(), configuration.dspLibrary(), configuration.speakerLibraryModel(),
             configuration.simulationMaker(), configuration.beamSystemMaker(), autoEqColour);
    if (DspLibrary *dspLibrary = configuration.dspLibrary()) {
        // The query may be called after the models are deleted; QPointer then reads as null
        // instead of dangling. It is null from the start when opening failed before
        // createModels().
        const QPointer<DevicesModel> devices = manager->devicesModel();
        // Unknown counts as in use: a scenario whose models are gone keeps its definitions.
        dspLibrary->setUsageQuery(
            [devices](const QString &key) { return devices ? devices->isDspDefinitionInUse(key) : true; },
            manager.get());
    }
    return manager;
}

std::shared_ptr<ScenarioDbManager> ScenarioDbManager::open(const Ost::DeviceConfigRepo *repository,
                                                           DspLibrary *dspLibrary,
                                                           SpeakerLibraryModel *speakerLibraryModel,
                                                           const SimulationMaker &simulationMaker,
                                                           const BeamSystemMaker &beamSystemMaker,
                                                           const QColor &autoEqColour)
{
    // The custom deleter is needed because the connection name can be released only after the
    // manager's own QSqlDatabase member is gone.
    std::shared_ptr<ScenarioDbManager> manager(
        new ScenarioDbManager(nextConnectionName(), repository, dspLibrary, speakerLibraryModel),
        &ScenarioDbManager::destroyShared);
    // The makers must be in place before createModels(), which calls or hands on both of them.
    manager->m_simulationMaker = simulationMaker;
    manager->m_beamSystemMaker = beamSystemMaker;
    manager->m_autoEqColour = autoEqColour;
    // Migration takes the Scenario object, so the models are made before it, and the default rows
    // go in after it. If reloadAll() throws, the state stays at DefaultRowsIn (1); any earlier
    // failure leaves Opening (0). Only Ost::Exception is caught here.
    try {
        if (!repository)
            throw Ost::Exception(QStringLiteral("No device-configuration repository"));
        manager->openTemporaryDb();
        createSchema(manager->m_db);
        manager->createModels();
        migrate(manager->m_db, *manager->m_scenario);
        insertDefaultRows(manager->m_db, *repository, autoEqColour);
        manager->m_openState = DefaultRowsIn;
        manager->reloadAll();
        manager->m_presetsModel->fitVirtualMatrixPreset();
        manager->m_openState = Open;
    } catch (const Ost::Exception &e) {
        qWarning() << "Failed to make temporary db:" << e.what();
    }
    return manager;
}

ScenarioDbManager::ScenarioDbManager(const QString &connectionName, const Ost::DeviceConfigRepo *repository,
                                     DspLibrary *dspLibrary, SpeakerLibraryModel *speakerLibraryModel)
    : m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName)), m_dspLibrary(dspLibrary),
      m_speakerLibraryModel(speakerLibraryModel), m_repository(repository)
{
    registerRiggingSummaryType();
}

ScenarioDbManager::~ScenarioDbManager()
{
    // The children that read the database go first, then the file and its directory.
    disconnect();
    // A copy of the list, since each deleted child takes itself out of the parent's own list.
    const auto children = this->children();
    // The pointers are cleared before any child dies, so a call arriving during the deletions
    // finds null: table() returns null, the removal handlers skip the model, and fileVersion()
    // asks the database, which is still open.
    m_scenario = nullptr;
    m_deviceSpecModel = nullptr;
    m_presetsModel = nullptr;
    m_devicesModel = nullptr;
    m_listenerObjectsModel = nullptr;
    m_routingModel = nullptr;
    m_autoEqsModel = nullptr;
    m_signalFilter = nullptr;
    m_simulation = nullptr;
    for (QObject *child : children)
        delete child;
    // The explicit close matters: m_tempDir is declared after m_db and so is destroyed first,
    // which would remove the directory while the file was still open.
    m_db.close();
}

void ScenarioDbManager::destroyShared(ScenarioDbManager *manager)
{
    if (!manager)
        return;
    // Copied now, because the name cannot be asked for once the manager is deleted.
    const QString name = manager->connectionName();
    delete manager;
    QSqlDatabase::removeDatabase(name);
}

void ScenarioDbManager::openTemporaryDb()
{
    // Assigning a new QTemporaryDir deletes the previous directory, so a database open in it has
    // to be closed first. Both failures below end in qFatal and never reach the catch in open().
    m_db.close();
    m_tempDir = std::make_unique<QTemporaryDir>();
    if (!m_tempDir->isValid())
        qFatal("Failed to create temporary dir");
    m_db.setDatabaseName(m_tempDir->filePath(QStringLiteral("tmp_scenario")));
    if (!m_db.open())
        qFatal("Couldn't open temporary DB.");
    qDebug() << "Tmp DB opened:" << m_db.lastError().text() << m_db.databaseName();
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("PRAGMA foreign_keys=ON;"));
    query.exec(QStringLiteral("PRAGMA synchronous=OFF;"));
    query.exec(QStringLiteral("PRAGMA journal_mode=MEMORY;"));
}

void ScenarioDbManager::createScenarioRow(const QString &resourceDir)
{
    // Call this before the other models exist: the listener model is given the Scenario pointer
    // and connectModels() connects to that object, and neither follows a replacement.
    delete m_scenario;
    m_scenario = new Scenario(m_db, resourceDir, this);
}

// The order follows the constructor arguments: the listener model needs the scenario, and the
// routing model needs the devices model. The simulation maker receives the manager with all models
// and the filter in place. What could not be passed to a constructor, such as the devices model's
// peers, is set afterwards, and the signals are connected last.
void ScenarioDbManager::createModels()
{
    createScenarioRow();
    m_deviceSpecModel = new DeviceSpecModel(this);
    m_presetsModel = new PresetsSystemModel(m_repository, this);
    m_devicesModel = new DevicesModel(this, m_beamSystemMaker);
    m_listenerObjectsModel = new ListenerObjectsModel(m_scenario, this);
    m_routingModel = new RoutingModel(m_devicesModel, this);
    m_autoEqsModel = new AutoEqsModel(this);
    // A speaker group's changes reach the simulation through its members.
    m_signalFilter =
        new ScenarioSignalFilter(this, [this](int row) -> std::optional<LoudspeakerSystemObject *> {
            DeviceObject *device = m_devicesModel->deviceAt(row);
            if (!device || device->category() == kSpeakerGroupCategory)
                return std::nullopt;
            // Two different empty answers: nullopt for a missing device or a group, but an engaged
            // optional holding null for a device that is no LoudspeakerSystemObject.
            return qobject_cast<LoudspeakerSystemObject *>(device);
        });
    m_simulation = m_simulationMaker ? m_simulationMaker(this) : nullptr;
    m_devicesModel->setPeerModels(m_routingModel, m_listenerObjectsModel);
    // This may pass null, when no simulation maker was set.
    m_autoEqsModel->setSimulation(m_simulation);
    connectModels();
}

void ScenarioDbManager::connectModels()
{
    connect(m_listenerObjectsModel, &ListenerObjectsModel::listenerRemoved, this,
            &ScenarioDbManager::onListenerRemoved);
    connect(m_presetsModel, &PresetsSystemModel::presetRemoved, this, &ScenarioDbManager::onPresetRemoved);
    connect(m_scenario, &Scenario::somethingChanged, this, [this](const QString &column) {
        Q_EMIT userChange();
        if (column == QLatin1String("name"))
            Q_EMIT summaryChanged();
    });
    const auto toUserChange = [this] { Q_EMIT userChange(); };
    // The devices model is missing here on purpose of the group rule: its insertions, removals and
    // changes go through onDeviceRows() below, which ignores speaker groups.
    const AbstractPersistentObjectsModel *changing[] = {
        m_deviceSpecModel, m_presetsModel, m_listenerObjectsModel, m_routingModel, m_autoEqsModel};
    for (const AbstractPersistentObjectsModel *model : changing) {
        connect(model, &QAbstractItemModel::rowsInserted, this, toUserChange);
        connect(model, &QAbstractItemModel::rowsRemoved, this, toUserChange);
        connect(model, &QAbstractItemModel::rowsMoved, this, toUserChange);
        connect(model, &AbstractPersistentObjectsModel::objectChanged, this, [this](int, const QString &field) {
            // An auto-EQ's curve and speaker list follow other changes; they are no edit of their own.
            if (field != QLatin1String("calc.speakers") && field != QLatin1String("calc.model_curve"))
                Q_EMIT userChange();
        });
    }
    const auto onRows = [this](const QModelIndex &, int first, int last) { onDeviceRows(first, last); };
    connect(m_devicesModel, &QAbstractItemModel::rowsInserted, this, onRows);
    // Taken before the removal, unlike the other models, because onDeviceRows() looks up each
    // device by row and must still find it.
    connect(m_devicesModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, onRows);
    // Moves are not filtered, so moving a speaker group does count as a user change.
    connect(m_devicesModel, &QAbstractItemModel::rowsMoved, this, toUserChange);
    connect(m_devicesModel, &AbstractPersistentObjectsModel::objectChanged, this,
            [this](int row, const QString &) { onDeviceRows(row, row); });
    const auto toSummary = [this] { Q_EMIT summaryChanged(); };
    const AbstractPersistentObjectsModel *summarised[] = {m_listenerObjectsModel, m_devicesModel,
                                                          m_presetsModel};
    for (const AbstractPersistentObjectsModel *model : summarised) {
        connect(model, &QAbstractItemModel::rowsInserted, this, toSummary);
        connect(model, &QAbstractItemModel::rowsRemoved, this, toSummary);
    }
}

// Stops at the first device that is no group, so a block of rows gives at most one signal. With
// rows 2 to 5, groups at 2 and 3 and a system at 4, it is sent once, at row 4, and row 5 is not
// looked at.
void ScenarioDbManager::onDeviceRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        DeviceObject *device = m_devicesModel->deviceAt(row);
        if (device && device->category() != kSpeakerGroupCategory) {
            Q_EMIT userChange();
            return;
        }
    }
}

void ScenarioDbManager::insertDefaultRows(QSqlDatabase &db, const Ost::DeviceConfigRepo &repository,
                                          const QColor &autoEqColour)
{
    // OR IGNORE skips a row that clashes with an existing unique key, so this can run on a
    // database that already has its defaults without overwriting them.
    QSqlQuery device(db);
    device.prepare(QStringLiteral("INSERT OR IGNORE INTO device VALUES (?, ?, 'Virtual Matrix', NULL);"));
    device.addBindValue(1);
    device.addBindValue(2);
    execOrThrow(device);

    QSqlQuery preset(db);
    preset.prepare(
        QStringLiteral("INSERT OR IGNORE INTO preset VALUES (?, 'Virtual Matrix Preset', ?, NULL);"));
    preset.addBindValue(1);
    preset.addBindValue(repository.defaultPresetXml(virtualMatrixPresetType));
    execOrThrow(preset);

    // Decided by the row count and not by name, so a project whose only auto-EQ is called
    // something else gets no second one.
    if (countRows(db, QStringLiteral("auto_eq")) == 0) {
        QSqlQuery autoEq(db);
        AutoEqsModel::insertAutoEq(autoEq,
                                   QCoreApplication::translate("Tav::ScenarioDbManager", "Main System"),
                                   QVariant(), autoEqColour);
    }
}

void ScenarioDbManager::reloadAll()
{
    {
        // The inner block ends the reloading state before the signals go out, so their receivers
        // see isReloading() as false. If a reload throws, the flag is still cleared, but neither
        // signal is sent.
        FlagScope reloading(m_reloading);
        m_scenario->reload();
        // Reads the version from the scenario row just reloaded, so it must come after that. An
        // unreadable version gives -1 and skips the model, just as version 11 does.
        if (fileVersion() > 11)
            m_deviceSpecModel->resetAndReload();
        m_presetsModel->resetAndReload();
        m_listenerObjectsModel->resetAndReload();
        m_devicesModel->resetAndReload();
        m_routingModel->resetAndReload();
        m_autoEqsModel->resetAndReload();
    }
    Q_EMIT summaryChanged();
    Q_EMIT modelsReloaded();
}

void ScenarioDbManager::clearProject()
{
    qDebug() << "clearProject called...";
    m_db.transaction();
    try {
        // Foreign keys are enforced on this connection, so a new table belongs ahead of any table
        // its rows refer to, unless the key cascades. Table names cannot be bound as values, hence
        // the text substitution.
        for (const char *table :
             {"routing", "listener_object_geometry", "listener_object_average", "listener_object",
              "line_array_component", "device_loudspeaker_system", "device_group_devices", "auto_eq_biquad",
              "auto_eq", "device", "dsp", "preset", "preset_device_spec_component", "preset_device_spec",
              "excitation_spectra"}) {
            QSqlQuery query(m_db);
            query.prepare(QStringLiteral("DELETE FROM %1;").arg(QLatin1String(table)));
            execOrThrow(query);
        }
        // The scenario row is reset in place and not deleted, since the Scenario object goes on
        // reading it.
        QSqlQuery reset(m_db);
        reset.prepare(QStringLiteral("UPDATE scenario SET file_version = ?, name = 'My System Setup', "
                                     "description = '', temperature = ?, coherent_threshold = 50, "
                                     "excitation_spectrum = ?, system_input_voltage = 2.45, "
                                     "spectrum_splrange_lo = 60, spectrum_splrange_hi = 110, "
                                     "mapping_splrange_lo = 70, mapping_splrange_hi = 120, humidity = ?, "
                                     "air_absorption = 0, file_vendor_id = ?;"));
        // Bound by position: file_version, temperature, excitation_spectrum, humidity,
        // file_vendor_id. A new placeholder in the statement needs its value at the matching place
        // here.
        for (const QVariant &value :
             {QVariant(currentFileVersion), QVariant(20.0), QVariant(4), QVariant(60.0), QVariant(1)})
            reset.addBindValue(value);
        execOrThrow(reset);
        insertDefaultRows(m_db, *m_repository, m_autoEqColour);
        // A failed commit is thrown into the same handler, so it is logged and rolled back like a
        // failed statement.
        if (!m_db.commit())
            throw Ost::DbTransactionFailed(QStringLiteral("COMMIT -> ") + m_db.lastError().text());
    } catch (const Ost::Exception &e) {
        // Also a default row that cannot be made: nothing of the clearing stays half done.
        qCritical() << "Failed clearing DB:" << e.what();
        m_db.rollback();
    }
    // Runs after success and failure alike; after a rollback it loads the old contents again.
    reloadAll();
}

void ScenarioDbManager::onListenerRemoved(ListenerObject *object)
{
    if (!object)
        return;
    // The cast gives null for a listener that is no area, so the devices model hears only of
    // areas, while the auto-EQs hear of every removed listener.
    auto *area = qobject_cast<ListenerAreaObject *>(object);
    if (area && m_devicesModel)
        m_devicesModel->forgetListenerArea(area);
    if (m_autoEqsModel)
        m_autoEqsModel->forgetListener(object);
}

void ScenarioDbManager::onPresetRemoved(PresetObject *preset)
{
    if (m_deviceSpecModel)
        m_deviceSpecModel->resetAndReload();
    if (m_devicesModel)
        m_devicesModel->forgetLocalPreset(preset);
}

// Matches on each model's table name. The scenario row has no entry in this list, so asking for it
// gives null, as does an unknown name.
AbstractPersistentObjectsModel *ScenarioDbManager::table(const QString &name) const
{
    AbstractPersistentObjectsModel *const models[] = {m_deviceSpecModel,      m_presetsModel, m_devicesModel,
                                                      m_listenerObjectsModel, m_routingModel, m_autoEqsModel};
    for (AbstractPersistentObjectsModel *model : models) {
        if (model && model->tableName() == name)
            return model;
    }
    return nullptr;
}

// Gives -1 when there is no row or the value is no integer. Without a Scenario object the row is
// read straight from the database.
int ScenarioDbManager::fileVersion()
{
    bool ok = false;
    int version = -1;
    if (m_scenario) {
        version = m_scenario->value(QStringLiteral("file_version")).toInt(&ok);
    } else {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("SELECT file_version FROM scenario;")) && query.next())
            version = query.value(0).toInt(&ok);
    }
    return ok ? version : -1;
}

// Transitions nest: begin, begin, end, end takes the depth through 1, 2, 1, 0, and
// transitionFinished is sent once, at the last step.
void ScenarioDbManager::beginTransition()
{
    ++m_transitionDepth;
}

void ScenarioDbManager::endTransition()
{
    // An unmatched end leaves the depth at 0; going negative would make the next proper pair miss
    // its signal.
    if (m_transitionDepth <= 0) {
        qWarning() << "endTransition without beginTransition";
        return;
    }
    if (--m_transitionDepth == 0)
        Q_EMIT transitionFinished();
}

} // namespace Tav
