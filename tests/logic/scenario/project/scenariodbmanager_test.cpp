/*
 * Exercises the scenario database manager from opening a temporary database to removing it again.
 * The plain tests call open() or create() and look at names, files, ownership and failures. The
 * fixture tests work on a manager that is already open: they write rows with SQL, reload the
 * models so that these see the rows, and then count signals or read the file back. Signal counts
 * are running totals within a test, so adding a step shifts the numbers that follow it.
 */
#include "logic/scenario/base/scenariosignalfilter.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/presetobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "tests/logic/scenario/fakesimulation.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::ScenarioDbManager;

namespace {

using TestSimulation = OstTest::FakeSimulation;

// Adds nothing to its base; it gives the TEST_F cases below a suite name of their own.
class ScenarioDbManagerTest : public OstTest::ScenarioModelsTest
{
};

} // namespace

TEST(ScenarioDbManagerOpen, NamesFilesAndTeardown)
{
    // The names are taken before any manager opens, so the comparison at the end shows that both
    // connections were removed again.
    const QStringList before = QSqlDatabase::connectionNames();
    LogCapture log;
    auto a = ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, nullptr);
    auto b = ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, nullptr);
    EXPECT_EQ(a->openState(), ScenarioDbManager::Open);
    EXPECT_EQ(b->openState(), ScenarioDbManager::Open);
    ASSERT_TRUE(a->connectionName().startsWith("tmp_scenario_"));
    // The prefix "tmp_scenario_" is 13 characters long, so mid(13) is the number: after
    // "tmp_scenario_4" the next manager must be "tmp_scenario_5".
    EXPECT_EQ(b->connectionName(), QString("tmp_scenario_%1").arg(a->connectionName().mid(13).toInt() + 1));
    const QString fileA = a->databaseFilePath();
    const QString fileB = b->databaseFilePath();
    EXPECT_NE(fileA, fileB);
    EXPECT_TRUE(QFileInfo::exists(fileA));
    EXPECT_TRUE(QFileInfo::exists(fileB));
    // One registration, whatever the number of managers.
    EXPECT_TRUE(QMetaType::hasRegisteredComparators<Tav::RiggingSummary>());
    EXPECT_EQ(QMetaType::type("Tav::RiggingSummary"), qMetaTypeId<Tav::RiggingSummary>());
    // The first letter is left out so that both "Comparator" and "comparator" match. Qt warns when
    // comparators are registered twice for one type.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("omparator")) << line.toStdString();

    // Everything hangs below the manager; no simulation without a maker.
    EXPECT_EQ(a->simulation(), nullptr);
    EXPECT_EQ(a->autoEqsModel()->simulation(), nullptr);
    // Being children of the manager ties the lifetime of these objects to it; callers must not
    // delete them or keep them beyond it.
    for (QObject *child : std::initializer_list<QObject *>{
             a->scenario(), a->deviceSpecModel(), a->presetsModel(), a->devicesModel(),
             a->listenerObjectsModel(), a->routingModel(), a->autoEqsModel(), a->signalFilter()})
        EXPECT_EQ(child->parent(), a.get());
    EXPECT_EQ(a->devicesModel()->routingModel(), a->routingModel());
    EXPECT_EQ(a->devicesModel()->listenerObjectsModel(), a->listenerObjectsModel());

    a.reset();
    b.reset();
    EXPECT_FALSE(QFileInfo::exists(fileA));
    // For the second manager the directory around the file is checked as well, so teardown must
    // remove more than the database file.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(fileB).path()));
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
}

TEST(ScenarioDbManagerOpen, SimulationFromTheMaker)
{
    OstTest::EmptyRepo empty;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tav::ScenarioConfiguration configuration(&OstTest::builtInRepository(), dir.filePath("data"),
                                             dir.filePath("app"));
    // Filled in by the maker, to show that it is called with the very manager that create()
    // returns.
    ScenarioDbManager *seen = nullptr;
    configuration.setSimulationMaker([&seen](ScenarioDbManager *manager) {
        seen = manager;
        // The simulation takes the manager as its parent, which the parent check below relies on.
        return new TestSimulation(manager);
    });
    const auto manager = ScenarioDbManager::create(configuration, QColor("#336699"));
    ASSERT_EQ(manager->openState(), ScenarioDbManager::Open);
    EXPECT_EQ(seen, manager.get());
    ASSERT_NE(manager->simulation(), nullptr);
    EXPECT_EQ(manager->simulation()->parent(), manager.get());
    EXPECT_EQ(manager->autoEqsModel()->simulation(), manager->simulation());
    EXPECT_EQ(manager->dspLibrary(), configuration.dspLibrary());
    EXPECT_EQ(manager->speakerLibrary(), configuration.speakerLibrary());
    // The colour passed to create() ends up in the default auto_eq row, written as lower-case hex.
    EXPECT_EQ(sqlite(manager->databaseFilePath(), "SELECT name, colour FROM auto_eq;"),
              "Main System|#336699");
}

TEST(ScenarioDbManagerOpen, FailureLeavesTheManagerHalfOpen)
{
    OstTest::EmptyRepo empty; // no virtual-matrix preset type: the default rows throw
    LogCapture log;
    const auto manager = ScenarioDbManager::open(&empty, nullptr, nullptr);
    // A failed opening still hands back a manager, so callers have to test openState() and not the
    // pointer.
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to make temporary db:"), 1);
    // The states are ordered, with Opening below Open, so a "less than Open" test catches a
    // manager that got stuck on the way.
    EXPECT_LT(manager->openState(), ScenarioDbManager::Open);
    EXPECT_EQ(manager->openState(), ScenarioDbManager::Opening);
    QSqlDatabase db = manager->database();
    // SQLite does not nest transactions, so beginning one would fail if the failed opening had
    // left its own pending.
    EXPECT_TRUE(db.transaction()); // none was left open
    db.rollback();

    // A null repository ends the same way as an empty one: a warning and a manager left in
    // Opening. The log is shared, hence the count of 2.
    const auto without = ScenarioDbManager::open(nullptr, nullptr, nullptr);
    EXPECT_EQ(without->openState(), ScenarioDbManager::Opening);
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to make temporary db:"), 2);
}

TEST_F(ScenarioDbManagerTest, NestedTransitionsFinishOnce)
{
    // The depth goes 1, 2, 1, 0 and the signal comes on reaching 0. A surplus endTransition() then
    // leaves the depth at 0 instead of -1 and emits nothing, so it cannot upset the next pair.
    QSignalSpy finished(manager.get(), &ScenarioDbManager::transitionFinished);
    manager->beginTransition();
    manager->beginTransition();
    manager->endTransition();
    EXPECT_EQ(finished.count(), 0);
    manager->endTransition();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(manager->transitionDepth(), 0);
    manager->endTransition();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(manager->transitionDepth(), 0);
}

TEST_F(ScenarioDbManagerTest, ChangesAndSummaries)
{
    // The two spies separate what counts as an edit by the user from what alters the summary. The
    // name triggers both signals, while the temperature is a user change alone.
    QSignalSpy user(manager.get(), &ScenarioDbManager::userChange);
    QSignalSpy summary(manager.get(), &ScenarioDbManager::summaryChanged);
    manager->scenario()->setValue("name", "Hall");
    EXPECT_EQ(user.count(), 1);
    EXPECT_EQ(summary.count(), 1);
    manager->scenario()->setValue("temperature", 25.0);
    EXPECT_EQ(user.count(), 2);
    EXPECT_EQ(summary.count(), 1);

    // A speaker group comes and changes: a summary, but no user change.
    exec("INSERT INTO device(id, category, name) VALUES (7, 3, 'Group');");
    // The row was inserted by SQL behind the model's back; the reload makes the model notice it
    // and signal the insertion.
    manager->devicesModel()->reload();
    EXPECT_EQ(user.count(), 2);
    EXPECT_EQ(summary.count(), 2);
    // Rows are looked up by id because the position of a device in the model is not fixed by its
    // id.
    Tav::DeviceObject *group = manager->devicesModel()->deviceAt(manager->devicesModel()->rowOfId(7));
    ASSERT_NE(group, nullptr);
    group->setValue("name", "Group 2");
    EXPECT_EQ(user.count(), 2);

    // A loudspeaker system does count, when it comes, changes and goes.
    exec("INSERT INTO device(id, category, name) VALUES (8, 1, 'Left');");
    manager->devicesModel()->reload();
    EXPECT_EQ(user.count(), 3);
    Tav::DeviceObject *left = manager->devicesModel()->deviceAt(manager->devicesModel()->rowOfId(8));
    left->setValue("name", "Left 2");
    EXPECT_EQ(user.count(), 4);
    left->remove();
    EXPECT_EQ(user.count(), 5);
    group->remove();
    EXPECT_EQ(user.count(), 5);

    // The other models count every row change.
    exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
         "VALUES ('Seat', 0, 0, 0, 0, 1.6, '#ffffff');");
    // The device edits above may have raised the summary count by an amount that is not checked
    // here, so the next check is relative to the present value.
    const int summaries = summary.count();
    manager->listenerObjectsModel()->reload();
    EXPECT_EQ(user.count(), 6);
    EXPECT_EQ(summary.count(), summaries + 1);
    manager->presetsModel()->presetAt(0)->setValue("name", "Matrix");
    // The name and the preset written back with it, each also relayed as a change of the virtual matrix.
    EXPECT_EQ(user.count(), 10);
}

TEST_F(ScenarioDbManagerTest, ClearProjectRestoresTheDefaults)
{
    // Leaves something to clear in many tables: an extra device, a routing, a listener, a device
    // spec with its preset, a spectrum, and altered auto_eq and scenario rows.
    exec("INSERT INTO device(id, category, name) VALUES (2, 0, 'Amp');");
    exec("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
         "VALUES (1, 'vm.direct', 2, 'hwi.3', 'hilevel');");
    exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
         "VALUES ('Seat', 0, 0, 0, 0, 1.6, '#ffffff');");
    const int deviceRow = insertDeviceRow(0, 1, 134, 7, 1);
    insertPreset("Front", defaultXml(6500), deviceRow);
    exec("INSERT INTO excitation_spectra(name, spk, offset_ms) VALUES ('pink', x'00', 0);");
    exec("UPDATE auto_eq SET name = 'Renamed';");
    exec("UPDATE scenario SET name = 'Hall', temperature = 30, humidity = 10, coherent_threshold = 3, "
         "file_vendor_id = 5;");
    // Brings the models in line with the rows written by SQL, so that the later row counts show
    // the models shrinking and not merely never having loaded them. The two devices are the
    // default virtual matrix and the amplifier.
    manager->reloadAll();
    ASSERT_EQ(manager->devicesModel()->rowCount(), 2);

    QSignalSpy reloaded(manager.get(), &ScenarioDbManager::modelsReloaded);
    manager->clearProject();
    EXPECT_EQ(reloaded.count(), 1);
    // The whole row is compared, so a column added to the scenario table or a changed default has
    // to be carried over here.
    EXPECT_EQ(sqlite(file, "SELECT * FROM scenario;"),
              "1|19|My System Setup||20.0|50.0|4|2.45|0|60.0|110.0|70.0|120.0|60.0|0|1");
    EXPECT_EQ(sqlite(file, "SELECT id, category, name FROM device;"), "1|2|Virtual Matrix");
    EXPECT_EQ(sqlite(file, "SELECT id, name FROM preset;"), "1|Virtual Matrix Preset");
    EXPECT_EQ(sqlite(file, "SELECT name, colour FROM auto_eq;"), "Main System|#ffffff");
    // These tables hold no default rows, so they must end up empty, unlike device, preset and
    // auto_eq, which each get one row back.
    for (const char *table : {"routing", "listener_object", "preset_device_spec",
                              "preset_device_spec_component", "excitation_spectra", "dsp"})
        EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM %1;").arg(table)), "0") << table;
    EXPECT_EQ(manager->devicesModel()->rowCount(), 1);
    EXPECT_EQ(manager->presetsModel()->rowCount(), 1);
    EXPECT_EQ(manager->scenario()->value("name").toString(), "My System Setup");
    EXPECT_FALSE(manager->isReloading());

    // A statement that fails keeps everything, and the models are reloaded all the same.
    exec("INSERT INTO device(id, category, name) VALUES (2, 0, 'Amp');");
    // The trigger aborts a DELETE on a device row, which makes clearProject() fail partway through
    // its work.
    sqlite(file, "CREATE TRIGGER refuse BEFORE DELETE ON device BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    LogCapture log;
    manager->clearProject();
    EXPECT_EQ(log.count(QtCriticalMsg, "Failed clearing DB:"), 1);
    EXPECT_EQ(reloaded.count(), 2);
    // Both devices are still there, so the failed clearing was undone as a whole, and the models
    // show the same two rows after their reload.
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM device;"), "2");
    EXPECT_EQ(manager->devicesModel()->rowCount(), 2);
    // Can succeed only if clearProject() ended its own transaction after the error.
    EXPECT_TRUE(db.transaction());
    db.rollback();
}

// The spec row is in the table throughout; the file version decides whether it is loaded. At 11
// the spec model is not even reset and stays at 0 rows, at 12 it is reset and shows the row. The
// presets are reloaded in the old file too.
TEST_F(ScenarioDbManagerTest, OldFilesReloadWithoutSpecs)
{
    insertDeviceRow(0, 1, 134, 7);
    sqlite(file, "UPDATE scenario SET file_version = 11;");
    QSignalSpy specsReset(manager->deviceSpecModel(), &QAbstractItemModel::modelReset);
    QSignalSpy presetsReset(manager->presetsModel(), &QAbstractItemModel::modelReset);
    manager->reloadAll();
    EXPECT_EQ(manager->fileVersion(), 11);
    EXPECT_EQ(specsReset.count(), 0);
    EXPECT_EQ(presetsReset.count(), 1);
    EXPECT_EQ(manager->deviceSpecModel()->rowCount(), 0);
    sqlite(file, "UPDATE scenario SET file_version = 12;");
    manager->reloadAll();
    EXPECT_EQ(specsReset.count(), 1);
    EXPECT_EQ(manager->deviceSpecModel()->rowCount(), 1);
}

TEST_F(ScenarioDbManagerTest, ReloadClearsItsFlagWhenAModelThrows)
{
    // The database accepts category 7, but building the device object from it does not, so the
    // error first appears during the reload.
    exec("INSERT INTO device(id, category, name) VALUES (9, 7, 'Odd');");
    QSignalSpy reloaded(manager.get(), &ScenarioDbManager::modelsReloaded);
    // The exception reaches the caller. The reloading flag must be cleared on this path as well,
    // or the manager would go on reporting a reload, and modelsReloaded stays silent because the
    // reload did not complete.
    EXPECT_THROW(manager->reloadAll(), Tav::ScenarioDataInconsistency);
    EXPECT_FALSE(manager->isReloading());
    EXPECT_EQ(reloaded.count(), 0);
}

TEST_F(ScenarioDbManagerTest, RemovedListenerLeavesTheAutoEqs)
{
    const int seat =
        exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
             "VALUES ('Seat', 0, 0, 0, 0, 1.6, '#ffffff');");
    // Points the default auto_eq row at the new listener, so that removing the listener has a
    // reference to clear.
    exec("UPDATE auto_eq SET listener_object_id = ?;", {seat});
    manager->reloadAll();
    Tav::AbstractPersistentObject *autoEq = manager->autoEqsModel()->objectAt(0);
    EXPECT_EQ(autoEq->value("listener_object_id").toInt(), seat);
    manager->listenerObjectsModel()->listenerAt(0)->remove();
    EXPECT_EQ(manager->listenerObjectsModel()->rowCount(), 0);
    // The object is fetched from the model again, so the check does not depend on the earlier
    // pointer surviving the removal.
    EXPECT_TRUE(manager->autoEqsModel()->objectAt(0)->value("listener_object_id").isNull());
}

TEST(ScenarioDbManager, ConnectionNamesCountUp)
{
    const QString a = Tav::ScenarioDbManager::nextConnectionName();
    const QString b = Tav::ScenarioDbManager::nextConnectionName();
    ASSERT_TRUE(a.startsWith("tmp_scenario_"));
    EXPECT_EQ(b, QString("tmp_scenario_%1").arg(a.mid(13).toInt() + 1));
    OstTest::EmptyRepo repo;
    // Declared after the repository and therefore destroyed before it, which matters because the
    // manager was given a pointer to it. The deleter is destroyShared, not plain delete.
    std::unique_ptr<Tav::ScenarioDbManager, void (*)(Tav::ScenarioDbManager *)> manager(
        new Tav::ScenarioDbManager(a, &repo, nullptr, nullptr), &Tav::ScenarioDbManager::destroyShared);
    manager->openTemporaryDb();
    const QString path = manager->databaseFilePath();
    // The file name is the same for each manager; it is the directory that keeps two open
    // databases apart.
    EXPECT_TRUE(path.endsWith("/tmp_scenario"));
    EXPECT_TRUE(QFileInfo::exists(path));
    manager.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QSqlDatabase::contains(a));
}
