#pragma once

// The owner of one scenario database: a new SQLite file in a temporary directory under the connection
// "tmp_scenario_<n>", the scenario row, and the nesting of transitions that change several rows at once.
// Statics create the schema, migrate a database to the current file version and insert the default rows.
// Failed writes of the scenario objects are remembered (hadWriteFailure), so that a scripted run can end with
// an error. GUI thread only; the connection is used only from the thread that made it.

#include <QColor>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace Ost {
class DeviceConfigRepo;
class SqlSingeltonTable;
} // namespace Ost

namespace Tav {

class AutoEqsModel;
class DeviceSpecModel;
class DevicesModel;
class DspLibrary;
class PresetObject;
class PresetsSystemModel;
class ProperSpeakerLibrary;
class RoutingModel;
class Scenario;
class SpeakerLibraryModel;

class ScenarioDbManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int currentFileVersion = 19;
    static constexpr int virtualMatrixPresetType = 6502;
    static const QStringList &basicScenarioColumns();

    // "tmp_scenario_<n>", n counting the managers made in this process from 0.
    static QString nextConnectionName();
    // Adds the connection; the given objects must outlive the manager.
    ScenarioDbManager(const QString &connectionName, const Ost::DeviceConfigRepo *repository,
                      DspLibrary *dspLibrary, SpeakerLibraryModel *speakerLibraryModel);
    ~ScenarioDbManager() override;
    // Deletes the manager, then releases its connection name: the deleter of shared managers.
    static void destroyShared(ScenarioDbManager *manager);

    // A new file "tmp_scenario" in a new temporary directory, opened with its pragmas; a directory or file
    // that cannot be made stops the program.
    void openTemporaryDb();
    // The scenario row on the connection, with the resource directory of the built-in excitation spectra.
    void createScenarioRow(const QString &resourceDir = QStringLiteral(":/qem"));
    // The scenario row and the object models, children of the manager, wired to each other.
    void createModels();

    // Each statement on its own; then the scenario row's check (Tav::ScenarioDataInconsistency) and its
    // default row (Ost::DbTransactionFailed).
    static void createSchema(QSqlDatabase &db);
    // Raises the file version of scenarioRow's database to the current one. A failing strict step rolls the
    // migration back and throws Ost::DbTransactionFailed.
    static void migrate(QSqlDatabase &db, Ost::SqlSingeltonTable &scenarioRow);
    // The virtual matrix device and preset, and the auto-EQ "Main System" in the given colour when there is
    // none; throws Ost::DbTransactionFailed.
    static void insertDefaultRows(QSqlDatabase &db, const Ost::DeviceConfigRepo &repository,
                                  const QColor &autoEqColour);

    QSqlDatabase database() const { return m_db; }
    QString connectionName() const { return m_db.connectionName(); }
    QString databaseFilePath() const { return m_db.databaseName(); }
    // The scenario row's file_version; -1 when it cannot be read.
    int fileVersion();

    Scenario *scenario() const { return m_scenario; }
    DeviceSpecModel *deviceSpecModel() const { return m_deviceSpecModel; }
    PresetsSystemModel *presetsModel() const { return m_presetsModel; }
    DevicesModel *devicesModel() const { return m_devicesModel; }
    RoutingModel *routingModel() const { return m_routingModel; }
    AutoEqsModel *autoEqsModel() const { return m_autoEqsModel; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    DspLibrary *dspLibrary() const { return m_dspLibrary; }
    SpeakerLibraryModel *speakerLibraryModel() const { return m_speakerLibraryModel; }
    ProperSpeakerLibrary *speakerLibrary() const;

    void beginTransition();
    void endTransition();
    int transitionDepth() const { return m_transitionDepth; }

    // A preset object's rows went: its orphaned device specs may have gone with it.
    void onPresetRemoved(PresetObject *preset);

    // Sticky: some object's save did not reach the file.
    bool hadWriteFailure() const { return m_hadWriteFailure; }
    void noteWriteFailure() { m_hadWriteFailure = true; }

Q_SIGNALS:
    void userChange();
    void summaryChanged();
    void modelsReloaded();
    void transitionFinished();

private:
    QSqlDatabase m_db;
    Scenario *m_scenario = nullptr;
    DeviceSpecModel *m_deviceSpecModel = nullptr;
    PresetsSystemModel *m_presetsModel = nullptr;
    DevicesModel *m_devicesModel = nullptr;
    RoutingModel *m_routingModel = nullptr;
    AutoEqsModel *m_autoEqsModel = nullptr;
    DspLibrary *m_dspLibrary;
    SpeakerLibraryModel *m_speakerLibraryModel;
    const Ost::DeviceConfigRepo *m_repository;
    int m_transitionDepth = 0;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    bool m_hadWriteFailure = false;
};

} // namespace Tav
