#pragma once

// project/: the scenario database manager, which makes the models of every room on one database, wires them
// and is the database they see, and the configuration it is made from. Includes every other room.

// The owner of one scenario database: a new SQLite file in a temporary directory under the connection
// "tmp_scenario_<n>", the scenario row, the object models, the signal filter and the simulation, all children
// of the manager, which is the database they see. open builds and fills it; a manager whose opening failed is
// handed out all the same, with openState() below 2. Failed writes of the scenario objects are remembered
// (hadWriteFailure), so that a scripted run can end with an error. GUI thread only; the connection is used
// only from the thread that made it.

#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/abstractsimulation.h"
#include "logic/scenario/systems/abstractbeamsystem.h"

#include <QColor>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace Ost {
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {

class AutoEqsModel;
class DeviceSpecModel;
class DevicesModel;
class DspLibrary;
class ListenerObject;
class ListenerObjectsModel;
class PresetObject;
class PresetsSystemModel;
class RoutingModel;
class Scenario;
class ScenarioConfiguration;
class ScenarioDbManager;
class ScenarioSignalFilter;
class SpeakerLibraryModel;

// Makes the simulation of a manager, as the manager's child.
using SimulationMaker = std::function<AbstractSimulation *(ScenarioDbManager *)>;

class ScenarioDbManager : public AbstractScenarioDb
{
    Q_OBJECT

public:
    static constexpr int virtualMatrixPresetType = 6502;

    enum OpenState
    {
        Opening = 0,
        DefaultRowsIn = 1,
        Open = 2
    };

    // open with the configuration's repository, libraries, simulation and beam makers; the configuration's DSP
    // library then asks the new scenario which definitions are in use.
    static std::shared_ptr<ScenarioDbManager> create(const ScenarioConfiguration &configuration,
                                                     const QColor &autoEqColour = Qt::white);
    // A new manager on a new temporary database, with schema, models, default rows (the auto-EQ "Main System"
    // in the colour) and everything reloaded. An Ost::Exception on the way is logged ("Failed to make
    // temporary db:") and leaves openState() below Open; the manager is returned all the same. Without a
    // maker there is no simulation. The repository and libraries must outlive the manager.
    static std::shared_ptr<ScenarioDbManager> open(const Ost::DeviceConfigRepo *repository,
                                                   DspLibrary *dspLibrary,
                                                   SpeakerLibraryModel *speakerLibraryModel,
                                                   const SimulationMaker &simulationMaker = SimulationMaker(),
                                                   const BeamSystemMaker &beamSystemMaker = BeamSystemMaker(),
                                                   const QColor &autoEqColour = Qt::white);

    // "tmp_scenario_<n>", n counting the managers made in this process from 0.
    static QString nextConnectionName();
    // Adds the connection and registers Tav::RiggingSummary once per process; the given objects must outlive
    // the manager.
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
    // The scenario row, the object models, the signal filter and the simulation, wired to each other and to
    // the manager's signals.
    void createModels();
    void setSimulationMaker(const SimulationMaker &maker) { m_simulationMaker = maker; }
    // Makes the devices of category 1 with a DSP row; without one such a row fails the reload.
    void setBeamSystemMaker(const BeamSystemMaker &maker) { m_beamSystemMaker = maker; }
    const BeamSystemMaker &beamSystemMaker() const { return m_beamSystemMaker; }

    // The virtual matrix device and preset, and the auto-EQ "Main System" in the given colour when there is
    // none; throws Ost::DbTransactionFailed.
    static void insertDefaultRows(QSqlDatabase &db, const Ost::DeviceConfigRepo &repository,
                                  const QColor &autoEqColour);

    // Reloads the scenario row and every model (the device-description model from file version 12 on); throws what
    // a model's reload throws.
    void reloadAll();
    // Empties the scenario down to its default rows, then reloads everything; a failing statement is logged
    // ("Failed clearing DB:") and rolled back.
    void clearProject();
    void onListenerRemoved(ListenerObject *object);
    // A preset object's rows went: its orphaned device descriptions may have gone with it.
    void onPresetRemoved(PresetObject *preset);

    QSqlDatabase database() const override { return m_db; }
    QString connectionName() const { return m_db.connectionName(); }
    QString databaseFilePath() const { return m_db.databaseName(); }
    int fileVersion() override;
    int openState() const { return m_openState; }
    bool isReloading() const override { return m_reloading != 0; }

    Scenario *scenario() const override { return m_scenario; }
    DeviceSpecModel *deviceSpecModel() const { return m_deviceSpecModel; }
    PresetsSystemModel *presetsModel() const { return m_presetsModel; }
    DevicesModel *devicesModel() const { return m_devicesModel; }
    ListenerObjectsModel *listenerObjectsModel() const { return m_listenerObjectsModel; }
    RoutingModel *routingModel() const { return m_routingModel; }
    AutoEqsModel *autoEqsModel() const { return m_autoEqsModel; }
    ScenarioSignalFilter *signalFilter() const { return m_signalFilter; }
    // Null without a simulation maker.
    AbstractSimulation *simulation() const override { return m_simulation; }
    const Ost::DeviceConfigRepo *repository() const override { return m_repository; }
    DspLibrary *dspLibrary() const override { return m_dspLibrary; }
    SpeakerLibraryModel *speakerLibraryModel() const override { return m_speakerLibraryModel; }
    // One of the models above; null before they are made and once the manager goes.
    AbstractPersistentObjectsModel *table(const QString &name) const override;

    void beginTransition() override;
    void endTransition() override;
    int transitionDepth() const override { return m_transitionDepth; }

    // Sticky: some object's save did not reach the file.
    bool hadWriteFailure() const { return m_hadWriteFailure; }
    void noteWriteFailure() override { m_hadWriteFailure = true; }

Q_SIGNALS:
    void userChange();
    void summaryChanged();

private:
    void connectModels();
    // userChange once when a device of the rows is not a speaker group.
    void onDeviceRows(int first, int last);

    QSqlDatabase m_db;
    Scenario *m_scenario = nullptr;
    DeviceSpecModel *m_deviceSpecModel = nullptr;
    PresetsSystemModel *m_presetsModel = nullptr;
    DevicesModel *m_devicesModel = nullptr;
    ListenerObjectsModel *m_listenerObjectsModel = nullptr;
    RoutingModel *m_routingModel = nullptr;
    AutoEqsModel *m_autoEqsModel = nullptr;
    ScenarioSignalFilter *m_signalFilter = nullptr;
    AbstractSimulation *m_simulation = nullptr;
    DspLibrary *m_dspLibrary;
    SpeakerLibraryModel *m_speakerLibraryModel;
    const Ost::DeviceConfigRepo *m_repository;
    int m_transitionDepth = 0;
    int m_reloading = 0;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    int m_openState = Opening;
    bool m_hadWriteFailure = false;
    SimulationMaker m_simulationMaker;
    BeamSystemMaker m_beamSystemMaker;
    QColor m_autoEqColour = Qt::white;
};

} // namespace Tav
