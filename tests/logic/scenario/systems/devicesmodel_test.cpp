/*
 * Checks the devices model against rows written straight into the scenario database: which class a
 * category becomes, what a failed reload leaves in place, how changes inside a device come out as
 * model signals, and how routes are added and removed. Most tests begin with insertDevices(),
 * which writes a fixed set of rows and reloads, so the expected ids and row numbers follow from
 * it. Beam systems are made by a callback given to the manager, and the class it makes counts the
 * calls it receives. The last test covers insertRecord() with a table of its own.
 */
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/speakergroupobject.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "resources/appresources.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QImage>
#include <QPixmap>

#include <QSignalSpy>
#include <QSqlField>

using OstTest::LogCapture;
using OstTest::sqlite;

namespace {

// A beam system that counts what the model tells it.
class CountingBeam : public Tav::AbstractBeamSystem
{
    Q_OBJECT

public:
    using AbstractBeamSystem::AbstractBeamSystem;

    // Keeps the count as well as the latest ids, so a test can tell one call from several and see
    // what was passed.
    void recheckWbxCompatibility(const QStringList &ids) override
    {
        ++rechecks;
        lastIds = ids;
    }
    void invalidateForArea(Tav::ListenerAreaObject *) override {}
    void selectFilterset(bool) override {}
    // Raises the base's signal as a changed component would. The column comes before the index,
    // while the model's key turns them round: "gain" and 2 become "comp.2.gain".
    void changeComponent(const QString &column, int index) { Q_EMIT somethingChangedOnComponent(column, index); }

    int rechecks = 0;
    QStringList lastIds;
};

class DevicesModelTest : public OstTest::ScenarioModelsTest
{
protected:
    void SetUp() override
    {
        // Skips the direct base's SetUp on purpose, since that would open a manager without a
        // speaker library and without a beam maker.
        OstTest::PersistenceTest::SetUp();
        libraryModel = std::make_unique<Tav::SpeakerLibraryModel>(path("data"), &OstTest::builtInRepository());
        // The simulation maker is left empty; these tests need just the library model and the beam
        // maker.
        manager = Tav::ScenarioDbManager::open(
            &OstTest::builtInRepository(), nullptr, libraryModel.get(), Tav::SimulationMaker(),
            [](Tav::DevicesModel *model, const QSqlRecord &row) -> Tav::AbstractBeamSystem * {
                return new CountingBeam(model, row);
            });
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        db = manager->database();
        file = manager->databaseFilePath();
        devices = manager->devicesModel();
    }
    void TearDown() override
    {
        // The manager has to go before the library model, to which it was given a pointer.
        ScenarioModelsTest::TearDown();
        libraryModel.reset();
    }
    // One device of each kind after the virtual matrix (id 1): ids 2 to 7.
    void insertDevices()
    {
        // The amplifiers carry the default user preset of their device types.
        exec("INSERT INTO dsp(id, device_type_id, vendor_id, model_id, user_preset) VALUES (10, 0x1a2, 1, 3, ?), "
             "(11, 300, 3, 0, NULL), (12, 7, 1, 2, ?);",
             {defaultXml(6501), defaultXml(6501)});
        // Ids 2 to 7 land in rows 1 to 6, one below the id, because the matrix takes row 0. A
        // loudspeaker row (category 1) becomes a beam system when it has a DSP: device 4 has one
        // from the start and device 3 stays plain.
        exec("INSERT INTO device(id, category, name, dsp_id) VALUES (2, 0, 'amp', 10), (3, 1, 'ls', NULL), "
             "(4, 1, 'beam', 11), (5, 3, 'group', NULL), (6, 4, 'amp2', 12), (7, 1, 'beam 2', NULL);");
        // Device 7 now shares DSP row 11 with device 4, so both come out as beam systems.
        exec("UPDATE device SET dsp_id = 11 WHERE id = 7;");
        reloadModels();
    }

    std::unique_ptr<Tav::SpeakerLibraryModel> libraryModel;
    Tav::DevicesModel *devices = nullptr;
};

// Works for lists of any class with an id() and keeps their order, so the comparisons check order
// too.
template <typename T> QList<int> idsOf(const QList<T *> &objects)
{
    QList<int> ids;
    for (T *object : objects)
        ids << object->id();
    return ids;
}

} // namespace

TEST_F(DevicesModelTest, EveryCategoryMakesItsClass)
{
    insertDevices();
    ASSERT_EQ(devices->rowCount(), 7);
    // This would also hold if both sides were null, which the next check rules out.
    EXPECT_EQ(devices->virtualMatrix(), qobject_cast<Tav::VirtualMatrixObject *>(devices->deviceAt(0)));
    EXPECT_NE(devices->virtualMatrix(), nullptr);
    EXPECT_EQ(idsOf(devices->allDevices()), QList<int>({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(idsOf(devices->amplifierObjects()), QList<int>({2}));
    EXPECT_EQ(idsOf(devices->amplifier2Objects()), QList<int>({6}));
    // Beam systems are loudspeaker systems as well, so 4 and 7 appear in both lists.
    EXPECT_EQ(idsOf(devices->loudspeakerSystems()), QList<int>({3, 4, 7}));
    EXPECT_EQ(idsOf(devices->beamSystems()), QList<int>({4, 7}));
    EXPECT_NE(qobject_cast<CountingBeam *>(devices->deviceAt(3)), nullptr);
    EXPECT_EQ(idsOf(devices->speakerGroups()), QList<int>({5}));
    // The matrix, the plain system 3 and the group 5 have no DSP and are left out.
    EXPECT_EQ(idsOf(devices->dspDevices()), QList<int>({2, 4, 6, 7}));
    // Seven devices end at row 6, so 7 is the first row past the end; that and a negative row give
    // null.
    EXPECT_EQ(devices->deviceAt(7), nullptr);
    EXPECT_EQ(devices->deviceAt(-1), nullptr);

    // This role hands out the device object itself, here for row 2, which holds id 3.
    const QVariant object = devices->data(devices->index(2, 0), Qt::UserRole + 2);
    EXPECT_EQ(object.value<Tav::DeviceObject *>(), devices->deviceAt(2));
    EXPECT_EQ(devices->columnCount(), 4);
    EXPECT_EQ(devices->selectColumns(), QStringList({"id", "category", "name", "dsp_id"}));

    // The key is vendor, device type and model in hexadecimal: device 2 has vendor 1, type 0x1a2
    // and model 3. The last check below differs from it in the model alone and must not match.
    EXPECT_TRUE(devices->isDspDefinitionInUse("0x01:01a2:0003"));
    EXPECT_TRUE(devices->isDspDefinitionInUse("0x01:0007:0002"));
    EXPECT_TRUE(devices->isDspDefinitionInUse("0x??:????:????")); // the devices without DSP
    EXPECT_FALSE(devices->isDspDefinitionInUse("0x01:01a2:0004"));
}

TEST_F(DevicesModelTest, NameColumnShowsTheDeviceGlyphCentred)
{
    ostInitAppResources();
    insertDevices();
    // The virtual matrix and the amplifiers have glyphs; the speaker group has none yet.
    for (int row : {0, 1, 5}) {
        // Column 2 is the name. The check on column 1 further down makes sure the glyph is not
        // shown beside the category as well.
        const QVariant decoration = devices->data(devices->index(row, 2), Qt::DecorationRole);
        ASSERT_TRUE(decoration.canConvert<QPixmap>()) << row;
        const QImage image = decoration.value<QPixmap>().toImage();
        EXPECT_EQ(image.size(), QSize(18, 18)) << row;
        // The right size alone proves little, since a fully transparent pixmap has it too; at
        // least one pixel must be visible.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        EXPECT_GT(opaque, 0) << row;
        EXPECT_FALSE(devices->data(devices->index(row, 1), Qt::DecorationRole).isValid()) << row;
    }
    EXPECT_FALSE(devices->data(devices->index(4, 2), Qt::DecorationRole).isValid());
}

TEST_F(DevicesModelTest, UnknownCategoryOrMissingBeamMakerFailsTheReloadAndKeepsTheModel)
{
    insertDevices();
    exec("INSERT INTO device(id, category, name) VALUES (8, 5, 'odd');");
    try {
        devices->reload();
        ADD_FAILURE() << "no throw";
    } catch (const Tav::ScenarioDataInconsistency &e) {
        EXPECT_STREQ(e.what(), "Found inconsistent project data: Unknown device category 5");
    }
    // The seven devices from before the failed reload are still there: neither the odd row nor a
    // partial list got in.
    EXPECT_EQ(devices->rowCount(), 7);
    exec("DELETE FROM device WHERE id = 8;");

    // The same rows without a beam maker.
    const auto plain = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, nullptr);
    QSqlQuery query(plain->database());
    // The DSP type matches that of the beam systems above, so a device that refers to this row
    // needs a beam maker.
    ASSERT_TRUE(query.exec("INSERT INTO dsp(id, device_type_id) VALUES (11, 300);"));
    ASSERT_TRUE(query.exec("INSERT INTO device(id, category, name, dsp_id) VALUES (3, 1, 'plain', NULL);"));
    // A system without a DSP loads without a beam maker; the reload fails only once device 4 with
    // its DSP is added.
    plain->devicesModel()->reload();
    EXPECT_EQ(idsOf(plain->devicesModel()->loudspeakerSystems()), QList<int>({3}));
    ASSERT_TRUE(query.exec("INSERT INTO device(id, category, name, dsp_id) VALUES (4, 1, 'beam', 11);"));
    try {
        plain->devicesModel()->reload();
        ADD_FAILURE() << "no throw";
    } catch (const Tav::ScenarioDataInconsistency &e) {
        EXPECT_STREQ(e.what(), "Found inconsistent project data: No maker for beam-steered system 4");
    }
    // The matrix and the plain system 3 remain from the last reload that succeeded.
    EXPECT_EQ(plain->devicesModel()->rowCount(), 2);
}

TEST_F(DevicesModelTest, VirtualMatrixMissingGivesNull)
{
    exec("DELETE FROM device WHERE id = 1;");
    reloadModels();
    EXPECT_EQ(devices->virtualMatrix(), nullptr);
}

TEST_F(DevicesModelTest, ComponentAndPresetChangesAreRelayedByRow)
{
    insertDevices();
    QSignalSpy spy(devices, &Tav::AbstractPersistentObjectsModel::objectChanged);
    auto *beam = qobject_cast<CountingBeam *>(devices->deviceAt(3));
    ASSERT_NE(beam, nullptr);
    beam->changeComponent("gain", 2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    EXPECT_EQ(spy.at(0).at(1).toString(), "comp.2.gain");
    // Preset changes travel the same way under the prefix "preset.", here from the matrix in row
    // 0.
    Q_EMIT devices->virtualMatrix()->somethingChangedOnPreset("xml");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(1).at(1).toString(), "preset.xml");

    // A row that went above moves the relay's row; a device that went is not announced.
    exec("DELETE FROM device WHERE id = 2;");
    // Device 2 stood in row 1, so the beam system moves from row 3 to row 2. The reload keeps its
    // object, which is why the pointer can still be used, and the relay must report the new row.
    devices->reload();
    spy.clear();
    beam->changeComponent("mount_angle", 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    exec("DELETE FROM device WHERE id = 4;");
    // The reload drops the beam system from the model but leaves its deletion to the event loop,
    // so the relay has to be cut by the reload itself.
    devices->reload();
    spy.clear();
    beam->changeComponent("gain", 1); // still alive until the event loop deletes it
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DevicesModelTest, PackageChangeReachesEveryBeamSystem)
{
    insertDevices();
    // Raised on the library model directly, with no package file changed, to check the path from
    // there to the beam systems.
    Q_EMIT libraryModel->wbxChanged(WbxId(QStringLiteral("acme.line")));
    // The static cast holds because the maker in SetUp builds nothing but CountingBeam. Both
    // systems, 4 and 7, must have been told exactly once.
    for (Tav::AbstractBeamSystem *system : devices->beamSystems())
        EXPECT_EQ(static_cast<CountingBeam *>(system)->rechecks, 1) << system->id();
    EXPECT_TRUE(static_cast<CountingBeam *>(devices->beamSystems().first())->lastIds.isEmpty());
}

TEST_F(DevicesModelTest, RoutingOperations)
{
    insertDevices();
    // The first argument is a device id, whereas deviceAt() below takes a row: row 2 is device 3
    // and row 3 is device 4.
    devices->addVmDirectRoute(3, "component.0.1");
    devices->addVmDirectRoute(3, "component.1");
    devices->addVmDirectRoute(4, "system");
    EXPECT_EQ(sqlite(file, "SELECT out_device_id, out_port_id, in_device_id, in_port_id FROM routing ORDER BY id;"),
              "1|vm.direct|3|component.0.1\n1|vm.direct|3|component.1\n1|vm.direct|4|system");
    // Removes the routes of component 0 alone, so "component.0.1" goes while "component.1" of the
    // same device stays.
    devices->deleteComponentRoutes(devices->deviceAt(2), 0);
    EXPECT_EQ(sqlite(file, "SELECT in_port_id FROM routing ORDER BY id;"), "component.1\nsystem");
    // Clears the inputs of device 4, and the remaining route of device 3 must survive.
    devices->deleteInputRoutes(devices->deviceAt(3));
    EXPECT_EQ(sqlite(file, "SELECT in_port_id FROM routing ORDER BY id;"), "component.1");
    // The routes were changed through the devices model, and after this reload the routing model
    // must agree with the table.
    devices->reloadRouting();
    EXPECT_EQ(manager->routingModel()->rowCount(), 1);
}

TEST_F(DevicesModelTest, InsertRecordWritesTheGeneratedFields)
{
    QSqlRecord record;
    record.append(QSqlField("average_id", QVariant::Int));
    record.append(QSqlField("member_id", QVariant::Int));
    record.append(QSqlField("weight", QVariant::Double));
    record.append(QSqlField("skipped", QVariant::Int));
    record.setValue(0, 4);
    record.setValue(1, 9);
    record.setValue(2, 0.25);
    // The table made below has no such column, so the insert works only if fields not marked as
    // generated are left out.
    record.setGenerated(3, false);
    sqlite(file, "CREATE TABLE pairs(average_id INTEGER, member_id INTEGER, weight REAL);");
    LogCapture log;
    EXPECT_EQ(Tav::insertRecord(db, record, "pairs"), 1);
    // The logged statement shows placeholders, so the values are bound and not written into the
    // text.
    EXPECT_EQ(log.count(QtDebugMsg, "INSERT INTO pairs(average_id, member_id, weight) VALUES(?, ?, ?);"), 1);
    EXPECT_EQ(sqlite(file, "SELECT average_id, member_id, weight FROM pairs;"), "4|9|0.25");
    // Marked as generated, the field now names a column the table lacks, and the statement must
    // fail with an exception.
    record.setGenerated(3, true);
    try {
        Tav::insertRecord(db, record, "pairs");
        ADD_FAILURE() << "no throw";
    } catch (const Ost::DbTransactionFailed &e) {
        // Compared up to the arrow, because the text after it comes from the database driver.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            "DB transaction failed: INSERT INTO pairs(average_id, member_id, weight, skipped) VALUES(?, ?, ?, ?); -> "))
            << e.what();
    }
}

#include "devicesmodel_test.moc"
