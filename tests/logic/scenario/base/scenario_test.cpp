/*
 * Checks the scenario row of a project file and the excitation spectrum it selects. Values are
 * held in memory, so a change made in the file shows after reload(). The spectrum is looked up in
 * the repo by the id stored in the row, and a refresh of the user spectra empties the repo's
 * cache.
 */
#include "core/dsp/excitationspectrum.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/scenario/base/scenario.h"
#include "logic/speakerlib/excitationrepo.h"
#include "tests/logic/scenario/scenariofixture.h"

#include <QSignalSpy>

using OstTest::sqlite;

namespace {

class ScenarioRowTest : public OstTest::ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        Tav::ScenarioDbManager::createSchema(db);
        manager->createScenarioRow();
        scenario = manager->scenario();
        scenario->reload();
    }

    Tav::Scenario *scenario = nullptr;
};

} // namespace

TEST_F(ScenarioRowTest, ReloadShowsWhatChangedOutside)
{
    EXPECT_EQ(scenario->value("name").toString(), "My System Setup");
    EXPECT_EQ(manager->fileVersion(), 19);
    sqlite(file, "UPDATE scenario SET name = 'Hall', temperature = 31.5, file_version = 11;");
    // Still the old name, because values are not read from the file on each call.
    EXPECT_EQ(scenario->value("name").toString(), "My System Setup");
    QSignalSpy reloaded(scenario, &Tav::Scenario::reloaded);
    scenario->reload();
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(scenario->value("name").toString(), "Hall");
    EXPECT_EQ(scenario->value("temperature").toDouble(), 31.5);
    EXPECT_EQ(manager->fileVersion(), 11);
    // Not touched by the update, so it keeps its default.
    EXPECT_EQ(scenario->value("humidity").toDouble(), 60.0);
}

TEST_F(ScenarioRowTest, ExcitationSpectraAndTheirCache)
{
    const int id = scenario->excitationModel()->insertMeasurement("user", QByteArray("not spk"), 0.0, 2.83);
    ASSERT_GT(id, 0);
    Tav::ExcitationRepo *repo = scenario->excitationRepo();
    // A new scenario weights with pink noise.
    ASSERT_NE(scenario->excitationSpectrum(), nullptr);
    EXPECT_EQ(scenario->excitationSpectrum(), repo->spectrum(4));
    EXPECT_EQ(repo->directory(), ":/qem/excitation_spectra");

    // User rows are selected by 1000 plus their id, so row 1 is stored as 1001.
    sqlite(file, QString("UPDATE scenario SET excitation_spectrum = %1;").arg(1000 + id));
    scenario->reload();
    const auto spectrum = scenario->excitationSpectrum();
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->spectrum.size(), 0u); // the row does not read as .spk
    EXPECT_EQ(scenario->excitationSpectrum(), spectrum);
    // Pink noise was fetched too, but only the user spectrum counts here.
    EXPECT_EQ(repo->cachedCount(), 1);

    QSignalSpy updated(scenario, &Tav::Scenario::excitationRepoUpdated);
    scenario->excitationModel()->refresh();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(repo->cachedCount(), 0);
    // The local pointer keeps the old object alive, so a different address proves that a new one
    // was made.
    EXPECT_NE(scenario->excitationSpectrum(), spectrum);
}
