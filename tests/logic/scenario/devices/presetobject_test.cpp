/*
 * These tests run presets through the whole round trip: a row in the project file is read,
 * deciphered and parsed into an object, changed in memory and written back after a short delay.
 * The model is driven through the scenario manager, while the results are read from the file with
 * separate SQL calls, so a change that stayed in memory is noticed. A row inserted by a test is
 * visible to the models only after a reload. The virtual matrix preset in row 1 is present from
 * the start and is included in the row counts.
 */
#include "core/preset/devicemodelkey.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/devices/presetobject.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QBuffer>
#include <QSignalSpy>

using OstTest::LogCapture;
using OstTest::processFor;
using OstTest::processUntil;
using OstTest::sqlite;

namespace {

const Ost::TIAddr kDeviceName{"device", "name"};
// A component preset keeps its DeviceModelKey in this item.
const Ost::TIAddr kIdentity{"device", "component-spec-mini"};

class PresetObjectTest : public OstTest::ScenarioModelsTest
{
protected:
    Tav::PresetsSystemModel *presets() const { return manager->presetsModel(); }
    // The object is looked up by id on each call, so tests need not hold a pointer across a
    // reload.
    Tav::PresetObject *presetOfId(int id) const { return presets()->presetAt(presets()->rowOfId(id)); }
    // The preset the row holds now, deciphered and parsed.
    std::unique_ptr<Ost::DPreset> storedPreset(int id)
    {
        // The blob is fetched as hex because enciphered data may contain bytes that would not
        // survive as text.
        QByteArray xml = Tav::presetXmlFromStored(QByteArray::fromHex(
            sqlite(file, QString("SELECT hex(xml) FROM preset WHERE id=%1;").arg(id)).toLatin1()));
        // The buffer works on xml without copying it, so xml has to live until readXml() has
        // returned.
        QBuffer buffer(&xml);
        return Ost::DPreset::readXml(&buffer, &OstTest::builtInRepository());
    }
    // A component preset whose identity item holds the key.
    QByteArray componentPresetXml(const Ost::DeviceModelKey &key)
    {
        std::unique_ptr<Ost::DPreset> preset(builtInRepository().createPreset(252));
        key.writeToTreeItem(preset->item(kIdentity));
        return preset->toXml();
    }
    static const Tav::DCRUniversal &builtInRepository() { return OstTest::builtInRepository(); }
};

} // namespace

TEST_F(PresetObjectTest, RenameWritesRowNameAndPresetOnce)
{
    const int id = insertPreset("Front", Ost::encryptPreset(defaultXml(6500), Ost::presetKeyText()));
    // The trigger counts UPDATE statements on a preset row whatever columns they set. Name and XML
    // written together count 1, written one after the other they count 2.
    sqlite(file, "CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);"
                 "CREATE TRIGGER counting AFTER UPDATE ON preset BEGIN UPDATE writes SET n = n + 1; END;");
    presets()->reload();
    Tav::PresetObject *object = presetOfId(id);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(presets()->rowCount(), 2);
    EXPECT_EQ(object->preset()->parent(), object);

    object->setValue("name", "Rear");
    // The name exists both as a column and inside the preset. The preset follows at once in
    // memory, before anything is written.
    EXPECT_EQ(object->preset()->value(kDeviceName).toString(), "Rear");
    EXPECT_TRUE(processUntil([&] { return sqlite(file, "SELECT n FROM writes;") == "1"; }));
    // Waiting on after the first write gives a second, late one the chance to show up in the
    // count.
    processFor(350);
    EXPECT_EQ(sqlite(file, "SELECT n FROM writes;"), "1");
    EXPECT_EQ(sqlite(file, QString("SELECT name FROM preset WHERE id=%1;").arg(id)), "Rear");
    const auto stored = storedPreset(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->value(kDeviceName).toString(), "Rear");
    // Stored enciphered, not as plain XML.
    EXPECT_FALSE(sqlite(file, QString("SELECT substr(xml, 1, 5) FROM preset WHERE id=%1;").arg(id))
                     .startsWith("<?xml"));

    // A burst of preset changes is written once.
    for (int gain = 1; gain <= 5; ++gain)
        object->preset()->setValue(Ost::TIAddr{"device", "gain"}, -gain);
    EXPECT_TRUE(processUntil([&] { return sqlite(file, "SELECT n FROM writes;") == "2"; }));
    processFor(350);
    EXPECT_EQ(sqlite(file, "SELECT n FROM writes;"), "2");
    EXPECT_EQ(storedPreset(id)->value(Ost::TIAddr{"device", "gain"}).toInt(), -5);
}

TEST_F(PresetObjectTest, UnreadableRowsLeaveTheModelUnchanged)
{
    const int good = insertPreset("Good", defaultXml(6500));
    presets()->reload();
    ASSERT_EQ(presets()->rowCount(), 2);
    QByteArray damaged = Ost::encryptPreset(defaultXml(6500), Ost::presetKeyText());
    // XOR with a value other than zero is sure to change the byte, so the enciphered data no
    // longer matches what was written.
    damaged[40] = char(damaged[40] ^ 0x5a);
    const struct
    {
        const char *name;
        QByteArray stored;
    } cases[] = {
        {"Damaged", damaged},
        {"NoXml", QByteArray("<?xml version=\"1.0\"?><nothing/>")},
        {"Short", QByteArray("abc")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int id = insertPreset(c.name, c.stored);
        // The exception is caught by hand because its text matters: it has to name the preset that
        // could not be read.
        try {
            presets()->reload();
            ADD_FAILURE() << "no exception";
        } catch (const Tav::ScenarioDataInconsistency &e) {
            EXPECT_EQ(QString(e.what()),
                      QString("Found inconsistent project data: Preset %1 invalid").arg(c.name));
        }
        // The failed reload must leave the earlier rows in place, here the virtual matrix and
        // "Good".
        EXPECT_EQ(presets()->rowCount(), 2);
        EXPECT_NE(presetOfId(good), nullptr);
        // The bad row has to go before the next case, or the next reload would stumble over it
        // again.
        exec("DELETE FROM preset WHERE id=?;", {id});
    }
}

TEST_F(PresetObjectTest, RemovalTakesOrphanedSpecs)
{
    // The last argument is the number of component rows. A and B share this description with two
    // components, while C alone uses the one with three.
    const int shared = insertDeviceRow(0, 1, 134, 7, 2);
    const int single = insertDeviceRow(0, 1, 134, 8, 3);
    const int a = insertPreset("A", defaultXml(6500), shared);
    const int b = insertPreset("B", defaultXml(6500), shared);
    const int c = insertPreset("C", defaultXml(6500), single);
    // DSP 5 points to C and DSP 6 to A, so removing C has to clear the first reference and leave
    // the second.
    exec("INSERT INTO dsp(id, device_type_id, local_preset_id) VALUES (5, 134, ?), (6, 134, ?);", {c, a});
    reloadModels();
    ASSERT_EQ(manager->deviceSpecModel()->rowCount(), 2);
    // The preset points to the very object held by the description model, not to a copy.
    EXPECT_EQ(presetOfId(a)->deviceSpec(), manager->deviceSpecModel()->specAt(0));
    EXPECT_EQ(presetOfId(a)->deviceSpec()->deviceSpec().components.size(), 2);

    // C was the only user of its description, so the row and its three components go with it.
    presetOfId(c)->remove();
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM preset_device_spec;"), "1");
    EXPECT_EQ(
        sqlite(file, QString("SELECT count(*) FROM preset_device_spec_component WHERE device_spec_id=%1;")
                         .arg(single)),
        "0");
    EXPECT_EQ(sqlite(file, "SELECT id, ifnull(local_preset_id, 'null') FROM dsp ORDER BY id;"),
              QString("5|null\n6|%1").arg(a));
    // The manager reloaded the device-description model.
    EXPECT_EQ(manager->deviceSpecModel()->rowCount(), 1);

    // B still uses the shared description, so it stays with both components until B is removed as
    // well.
    presetOfId(a)->remove();
    EXPECT_EQ(sqlite(file, "SELECT id FROM preset_device_spec;"), QString::number(shared));
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM preset_device_spec_component;"), "2");
    presetOfId(b)->remove();
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM preset_device_spec;"), "0");
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM preset_device_spec_component;"), "0");
    EXPECT_EQ(presets()->rowCount(), 1);

    // The virtual matrix keeps its preset, and so does its empty device description.
    const int unused = insertDeviceRow(1, 3, 300, 0);
    Tav::VirtualMatrixPresetObject *matrix = presets()->virtualMatrixPreset();
    ASSERT_NE(matrix, nullptr);
    matrix->remove();
    EXPECT_EQ(sqlite(file, "SELECT id FROM preset;"), "1");
    EXPECT_EQ(sqlite(file, "SELECT id FROM preset_device_spec;"), QString::number(unused));
    EXPECT_EQ(presets()->virtualMatrixPreset(), matrix);
}

TEST_F(PresetObjectTest, IdentityOfComponentPresets)
{
    const int deviceRow = insertDeviceRow(0, 3, 252, 9);
    // Vendor 255 with type 0 and model 0 counts as no identity, so it may be filled in from the
    // device row. "Same" already agrees with that row, and "Free" has no row to compare with.
    const int empty =
        insertPreset("Empty", componentPresetXml(Ost::DeviceModelKey(Ost::VendorId(255), 0, {0})), deviceRow);
    const int same =
        insertPreset("Same", componentPresetXml(Ost::DeviceModelKey(Ost::VendorId(3), 252, {9})), deviceRow);
    const int free =
        insertPreset("Free", componentPresetXml(Ost::DeviceModelKey(Ost::VendorId(4), 252, {1})));
    {
        LogCapture log;
        // The capture covers only this reload, and just "Empty" may be reported as supplemented.
        reloadModels();
        EXPECT_EQ(
            log.count(QtDebugMsg, "Supplementing device spec (\"3\", \"252\", \"9\") on Preset \"Empty\""),
            1);
    }
    const Ost::DeviceModelKey expected(Ost::VendorId(3), 252, {9});
    EXPECT_EQ(Ost::DeviceModelKey::fromTreeItem(presetOfId(empty)->preset()->item(kIdentity)), expected);
    EXPECT_EQ(Ost::DeviceModelKey::fromTreeItem(presetOfId(same)->preset()->item(kIdentity)), expected);
    // Without a device row the identity stays as it is.
    EXPECT_EQ(presetOfId(free)->deviceSpec(), nullptr);
    EXPECT_EQ(Ost::DeviceModelKey::fromTreeItem(presetOfId(free)->preset()->item(kIdentity)),
              Ost::DeviceModelKey(Ost::VendorId(4), 252, {1}));
    // Supplemented in memory only, written with the next change.
    processFor(250);
    // Type 0 is still stored after the wait, so filling in the identity while loading does not
    // count as a change to be saved.
    EXPECT_EQ(Ost::DeviceModelKey::fromTreeItem(storedPreset(empty)->item(kIdentity)).deviceTypeId, 0);
    // Renaming writes the whole preset, and the identity filled in earlier goes to the file with
    // it.
    presetOfId(empty)->setValue("name", "Empty2");
    processFor(250);
    EXPECT_EQ(Ost::DeviceModelKey::fromTreeItem(storedPreset(empty)->item(kIdentity)), expected);

    // Model 10 is neither empty nor equal to the row's model 9. Such a contradiction is not
    // settled in favour of either side but stops the reload.
    insertPreset("Other", componentPresetXml(Ost::DeviceModelKey(Ost::VendorId(3), 252, {10})), deviceRow);
    try {
        presets()->reload();
        ADD_FAILURE() << "no exception";
    } catch (const Tav::ScenarioDataInconsistency &e) {
        EXPECT_EQ(QString(e.what()), "Found inconsistent project data: Inconsistent DeviceSpecMini in Preset "
                                     "Other.\nSQL: 3,252,9\nPreset: 3,252,10");
    }
    // The matrix and the three presets loaded before are still there; "Other" did not get in.
    EXPECT_EQ(presets()->rowCount(), 4);
}

TEST_F(PresetObjectTest, OldFilesHaveNoSpecColumn)
{
    const int deviceRow = insertDeviceRow(0, 3, 252, 9);
    // The preset says model 10 and the device row model 9, which would make the reload throw if
    // the two were compared. That it loads at all shows the link is not read.
    const int id =
        insertPreset("Old", componentPresetXml(Ost::DeviceModelKey(Ost::VendorId(3), 252, {10})), deviceRow);
    // The table still has the column; the file version alone makes the reader leave it out.
    sqlite(file, "UPDATE scenario SET file_version = 11;");
    reloadModels();
    EXPECT_EQ(presetOfId(id)->deviceSpec(), nullptr);
    EXPECT_FALSE(presetOfId(id)->value("device_spec_id").isValid());
}

TEST_F(PresetObjectTest, VirtualMatrixFollowsTheAutoEqs)
{
    const Ost::TIAddr input0{"device", "input"};
    // This gives the matrix two EQs to be cleared later. The row is read back right away, so the
    // change must be written before the call returns.
    presets()->modifyVirtualMatrixPreset(
        [&](Ost::DPreset *preset) { preset->setChildCount(input0, "eq", 2); });
    EXPECT_EQ(storedPreset(1)->childCount(input0, "eq"), 2);
    for (const char *name : {"Left", "Right"}) {
        QSqlQuery query(db);
        // The entries are inserted by SQL behind the model's back, hence the reload. With the one
        // already there they make three.
        Tav::AutoEqsModel::insertAutoEq(query, name, QVariant(), Qt::red);
    }
    manager->autoEqsModel()->reload();
    ASSERT_EQ(manager->autoEqsModel()->rowCount(), 3);

    presets()->fitVirtualMatrixPreset();
    // Written at once, without waiting for a timer.
    const auto stored = storedPreset(1);
    ASSERT_NE(stored, nullptr);
    // Fitting gives the matrix one output for each of the three auto EQs and drops the EQs set on
    // the input before.
    EXPECT_EQ(stored->childCount(Ost::TIAddr{"device"}, "output"), 3);
    EXPECT_EQ(stored->childCount(input0, "eq"), 0);
    // With nothing left unsaved, no delayed write of the matrix is due after the immediate one.
    EXPECT_FALSE(presets()->virtualMatrixPreset()->hasUnsavedChanges());
}
