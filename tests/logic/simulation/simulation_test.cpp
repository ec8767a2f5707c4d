/*
 * Creates two scenarios in turn from one configuration that carries makers for the simulation and
 * for beam systems, and checks what each manager then owns. The simulation must have the manager
 * as its parent and scenario, and must be the one the auto-EQ model uses. Its curves are then read
 * with no listener set. Last, device rows are written straight into the database and a reload
 * turns them into a beam system object.
 */
#include "logic/presets/dcruniversal.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "logic/simulation/simulation.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QDir>
#include <QSqlQuery>

namespace {

using SimulationTest = OstTest::PersistenceTest;

} // namespace

TEST_F(SimulationTest, EveryScenarioMadeFromTheConfigurationHasOne)
{
    const Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    Tav::ScenarioConfiguration configuration(&repository, path("data"), path("app"));
    configuration.setSimulationMaker(Tav::Simulation::maker());
    configuration.setBeamSystemMaker(Tav::BeamLoudspeakerSystemObject::maker());
    // The makers stay in the configuration, so the second manager must get a simulation of its own
    // just as the first did.
    for (int pass = 0; pass < 2; ++pass) {
        const auto manager = Tav::ScenarioDbManager::create(configuration);
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        auto *simulation = qobject_cast<Tav::Simulation *>(manager->simulation());
        ASSERT_NE(simulation, nullptr);
        EXPECT_EQ(simulation->parent(), manager.get());
        EXPECT_EQ(simulation->scenarioDb(), manager.get());
        EXPECT_EQ(manager->autoEqsModel()->simulation(), simulation);
        // Without a listener: silent curves on the grid.
        QFuture<Tav::Qem::AutoEqCurves> curves =
            simulation->computeAutoEqCurves(manager->autoEqsModel()->autoEqAt(0));
        curves.waitForFinished();
        ASSERT_EQ(curves.resultCount(), 1);
        EXPECT_EQ(curves.result().modelCurve, QVector<double>(8193, 2.2250738585072014e-308));
        // A loudspeaker system with its own DSP is a beam system.
        QSqlQuery query(manager->database());
        // The fixed id 5 and the single beam system expected below hold in both passes because
        // nothing of the first scenario is carried into the second.
        ASSERT_TRUE(query.prepare("INSERT INTO dsp(id, device_type_id, user_preset) VALUES (5, 273, ?);"));
        query.addBindValue(repository.defaultPresetXml(252));
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(query.exec("INSERT INTO device(category, name, dsp_id) VALUES (1, 'beam', 5);"));
        // The rows were inserted past the model, which shows them after a reload.
        manager->devicesModel()->reload();
        const auto beams = manager->devicesModel()->beamSystems();
        ASSERT_EQ(beams.size(), 1);
        EXPECT_NE(qobject_cast<Tav::BeamLoudspeakerSystemObject *>(beams.first()), nullptr);
    }
}
