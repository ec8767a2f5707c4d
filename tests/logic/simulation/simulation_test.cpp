#include "logic/presets/dcruniversal.h"
#include "logic/scenario/autoeqsmodel.h"
#include "logic/scenario/scenarioconfiguration.h"
#include "logic/scenario/scenariodbmanager.h"
#include "logic/simulation/simulation.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QDir>

namespace {

using SimulationTest = OstTest::PersistenceTest;

} // namespace

TEST_F(SimulationTest, EveryScenarioMadeFromTheConfigurationHasOne)
{
    const Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    Tav::ScenarioConfiguration configuration(&repository, path("data"), path("app"));
    configuration.setSimulationMaker(Tav::Simulation::maker());
    for (int pass = 0; pass < 2; ++pass) {
        const auto manager = Tav::ScenarioDbManager::create(configuration);
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        auto *simulation = qobject_cast<Tav::Simulation *>(manager->simulation());
        ASSERT_NE(simulation, nullptr);
        EXPECT_EQ(simulation->parent(), manager.get());
        EXPECT_EQ(simulation->scenarioDb(), manager.get());
        EXPECT_EQ(manager->autoEqsModel()->simulation(), simulation);
    }
}
