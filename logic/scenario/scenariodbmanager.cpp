/*
 * Builds and tears down one scenario database together with the objects that read it.
 * openTemporaryDb has to run before createModels, because the scenario row and the models work on
 * the open connection. Shutdown goes the other way: readers first, then the connection, and last
 * the temporary directory, which is a member and so outlives the destructor's body. The model
 * pointers stay null until createModels, so the methods that use them test them first.
 */
#include "logic/scenario/scenariodbmanager.h"

#include "logic/scenario/autoeqsmodel.h"
#include "logic/scenario/devicesmodel.h"
#include "logic/scenario/devicespecmodel.h"
#include "logic/scenario/presetssystemmodel.h"
#include "logic/scenario/routingmodel.h"
#include "logic/scenario/scenario.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace Tav {

const QStringList &ScenarioDbManager::basicScenarioColumns()
{
    static const QStringList columns{"file_version",         "name",
                                     "description",          "temperature",
                                     "coherent_threshold",   "excitation_spectrum",
                                     "system_input_voltage", "listener_colour_index"};
    return columns;
}

QString ScenarioDbManager::nextConnectionName()
{
    // The post-increment hands each call its own number. A repeated name would make
    // QSqlDatabase::addDatabase replace the connection already registered under it.
    static std::atomic<int> counter{0};
    return QStringLiteral("tmp_scenario_%1").arg(counter++);
}

ScenarioDbManager::ScenarioDbManager(const QString &connectionName, const Ost::DeviceConfigRepo *repository,
                                     DspLibrary *dspLibrary, SpeakerLibraryModel *speakerLibraryModel)
    : m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName)), m_dspLibrary(dspLibrary),
      m_speakerLibraryModel(speakerLibraryModel), m_repository(repository)
{
}

ScenarioDbManager::~ScenarioDbManager()
{
    // The children that read the database go first, then the file and its directory.
    const auto children = this->children();
    // Walks a copy of the list, since each deleted child removes itself from the manager's own
    // list.
    for (QObject *child : children)
        delete child;
    m_scenario = nullptr;
    m_deviceSpecModel = nullptr;
    m_presetsModel = nullptr;
    m_devicesModel = nullptr;
    m_routingModel = nullptr;
    m_autoEqsModel = nullptr;
    m_db.close();
}

void ScenarioDbManager::destroyShared(ScenarioDbManager *manager)
{
    if (!manager)
        return;
    // The name is copied while the manager still exists. removeDatabase comes after the delete
    // because Qt expects no QSqlDatabase handle, here m_db, to be left on the connection.
    const QString name = manager->connectionName();
    delete manager;
    QSqlDatabase::removeDatabase(name);
}

void ScenarioDbManager::openTemporaryDb()
{
    // Closed before the next line replaces m_tempDir, which deletes the former directory with its
    // file.
    m_db.close();
    m_tempDir = std::make_unique<QTemporaryDir>();
    if (!m_tempDir->isValid())
        qFatal("Failed to create temporary dir");
    m_db.setDatabaseName(m_tempDir->filePath(QStringLiteral("tmp_scenario")));
    if (!m_db.open())
        qFatal("Couldn't open temporary DB.");
    qDebug() << "Tmp DB opened:" << m_db.lastError().text() << m_db.databaseName();
    QSqlQuery query(m_db);
    // SQLite keeps this setting per connection, so it is needed after each open. The next two give
    // up crash durability for speed, which a temporary file can afford.
    query.exec(QStringLiteral("PRAGMA foreign_keys=ON;"));
    query.exec(QStringLiteral("PRAGMA synchronous=OFF;"));
    query.exec(QStringLiteral("PRAGMA journal_mode=MEMORY;"));
}

void ScenarioDbManager::createScenarioRow(const QString &resourceDir)
{
    delete m_scenario;
    m_scenario = new Scenario(m_db, resourceDir, this);
}

void ScenarioDbManager::createModels()
{
    createScenarioRow();
    m_deviceSpecModel = new DeviceSpecModel(this);
    m_presetsModel = new PresetsSystemModel(m_repository, this);
    m_devicesModel = new DevicesModel(this);
    // Takes the devices model, so it must be made after it; the devices model gets its routing
    // peer only through setPeerModels below.
    m_routingModel = new RoutingModel(m_devicesModel, this);
    m_autoEqsModel = new AutoEqsModel(this);
    m_devicesModel->setPeerModels(m_routingModel, nullptr);
}

void ScenarioDbManager::onPresetRemoved(PresetObject *preset)
{
    if (m_deviceSpecModel)
        m_deviceSpecModel->resetAndReload();
    if (m_devicesModel)
        m_devicesModel->forgetLocalPreset(preset);
}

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
    // ok stays false for an empty table, a failed query or a value that is no number, and each
    // gives -1.
    return ok ? version : -1;
}

ProperSpeakerLibrary *ScenarioDbManager::speakerLibrary() const
{
    return m_speakerLibraryModel ? m_speakerLibraryModel->speakerLibrary() : nullptr;
}

void ScenarioDbManager::beginTransition()
{
    ++m_transitionDepth;
}

void ScenarioDbManager::endTransition()
{
    // An unmatched call is dropped here, so the depth stays at zero or above.
    if (m_transitionDepth <= 0) {
        qWarning() << "endTransition without beginTransition";
        return;
    }
    // Only the outermost end signals: after two begins the first end goes from 2 to 1 silently,
    // the second reaches 0 and emits.
    if (--m_transitionDepth == 0)
        Q_EMIT transitionFinished();
}

} // namespace Tav
