/*
 * Follows device objects from their rows in the scenario file through reading, editing, saving and
 * deletion, and checks the rules for which ports may feed each other. A device may have a DSP row
 * or none, so values are tested for both. Setting a value changes the cached row and announces
 * keys at once, while the file follows later; tests therefore wait until nothing is unsaved before
 * they look into it with sqlite3. Deleting works on the file directly and has to keep routes,
 * groups and DSP rows consistent, or leave them all as they were.
 */
#include "logic/presets/devicetypes.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/presetobject.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QSignalSpy>

using OstTest::LogCapture;
using OstTest::processFor;
using OstTest::processUntil;
using OstTest::sqlite;

namespace {

// Inserts rows past the models, so a test has to call reloadModels() before device() can find
// them.
class DeviceObjectTest : public OstTest::ScenarioModelsTest
{
protected:
    // A DSP row and a device of the category on it; the device id.
    int insertDspDevice(int category, const QString &name, int vendor = 1, int type = 0x1a2, int model = 3)
    {
        // An amplifier's DSP row holds the default user preset of its device type.
        const QVariant preset = category == 0 || category == 4
                                    ? QVariant(defaultXml(Tav::userPresetTypeIdForDeviceType(type)))
                                    : QVariant(QVariant::ByteArray);
        // Filter state 2 and user input 1 are the same for all devices and differ from 0, so a
        // test can tell a value that was read from one that fell back to 0.
        const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, filter_state, user_input, "
                             "user_preset) VALUES (?, ?, ?, 2, 1, ?);",
                             {type, vendor, model, preset});
        return exec("INSERT INTO device(category, name, dsp_id) VALUES (?, ?, ?);", {category, name, dsp});
    }
    // A device without a DSP row, such as a speaker system or a group.
    int insertDevice(int category, const QString &name)
    {
        return exec("INSERT INTO device(category, name, dsp_id) VALUES (?, ?, NULL);", {category, name});
    }
    Tav::DeviceObject *device(int id)
    {
        Tav::DevicesModel *devices = manager->devicesModel();
        return devices->deviceAt(devices->rowOfId(id));
    }
    // Sorted, so a test does not depend on the order of announcements. Repeats stay in the list,
    // so a key announced twice would still fail the comparison.
    static QStringList keys(const QSignalSpy &spy)
    {
        QStringList names;
        for (const QList<QVariant> &args : spy)
            names << args.at(0).toString();
        names.sort();
        return names;
    }
};

} // namespace

// Asking an old file for a column it does not have would fail, so the list of columns depends on
// the version. It grows at the end: four columns in version 1, seven in version 2, nine in version
// 4, ten in version 7 and eleven in version 12. Versions 6 and 11 are the last ones before a step.
TEST(DeviceObjectColumns, DspColumnsFollowTheFileVersion)
{
    const struct
    {
        int version;
        int count;
        const char *last;
    } cases[] = {{1, 4, "unique_id"},    {2, 7, "user_preset"},  {4, 9, "user_input"},
                 {6, 9, "user_input"},   {7, 10, "filter_state"}, {11, 10, "filter_state"},
                 {12, 11, "local_preset_id"}};
    for (const auto &c : cases) {
        const QStringList columns = Tav::DeviceObject::dspColumns(c.version);
        EXPECT_EQ(columns.size(), c.count) << c.version;
        EXPECT_EQ(columns.last(), c.last) << c.version;
    }
    // The full list in order; newer columns come after the older ones, so a column keeps its
    // position from version to version.
    EXPECT_EQ(Tav::DeviceObject::dspColumns(12),
              QStringList({"id", "device_type_id", "active_preset_id", "unique_id", "model_id", "vendor_id",
                           "user_preset", "master_gain", "user_input", "filter_state", "local_preset_id"}));
    EXPECT_EQ(Tav::DeviceObject::deviceColumns(), QStringList({"id", "category", "name", "dsp_id"}));
}

TEST_F(DeviceObjectTest, OldFileVersionReadsNoFilterState)
{
    const int id = insertDspDevice(0, "amp");
    // The DSP table still has the column, with 2 in it. Only the version number is lowered, so the
    // test shows that the version decides and not the table.
    sqlite(file, "UPDATE scenario SET file_version = 6;");
    reloadModels();
    ASSERT_EQ(manager->fileVersion(), 6);
    Tav::DeviceObject *amp = device(id);
    ASSERT_TRUE(amp);
    // The raw value is invalid, while the typed reading and the effective state both fall back to
    // 0.
    EXPECT_FALSE(amp->value("dsp.filter_state").isValid());
    EXPECT_EQ(amp->dspFilterState(), 0);
    EXPECT_EQ(amp->value("calc.filter_state_eff").toInt(), 0);
    // user_input has been there since version 4 at the latest, so version 6 still reads it.
    EXPECT_EQ(amp->value("dsp.user_input").toInt(), 1);
}

TEST_F(DeviceObjectTest, KeysAndIdentity)
{
    const int amp = insertDspDevice(0, "amp");
    const int system = insertDevice(1, "ls");
    exec("UPDATE dsp SET unique_id = 77;");
    reloadModels();
    Tav::DeviceObject *a = device(amp);
    Tav::DeviceObject *s = device(system);
    // Vendor, type and model in hex with two, four and four digits: 1, 0x1a2 and 3. Without a DSP
    // row each digit becomes a question mark, so the text keeps its length.
    EXPECT_EQ(a->dspKeyText(), "0x01:01a2:0003");
    EXPECT_EQ(s->dspKeyText(), "0x??:????:????");
    EXPECT_EQ(a->dspFilterState(), 2);
    EXPECT_EQ(a->value("calc.filter_state_eff").toInt(), 2);
    EXPECT_EQ(a->uniqueId(), std::optional<quint32>(77));
    EXPECT_EQ(s->uniqueId(), std::nullopt);
    // -1 stands for "no DSP row" and must never be taken for a row id.
    EXPECT_EQ(s->dspId(), -1);
    EXPECT_FALSE(s->value("dsp.user_input").isValid());

    const Tav::DeviceSpec identity = a->deviceSpec();
    EXPECT_EQ(identity.category, 0);
    EXPECT_EQ(identity.vendorId, 1);
    EXPECT_EQ(identity.deviceTypeId, 0x1a2);
    EXPECT_EQ(identity.modelId, 3);
    // Without a DSP the vendor is 255 while type and model are 0, so the vendor is what tells
    // "none" apart here.
    const Tav::DeviceSpec none = s->deviceSpec();
    EXPECT_EQ(none.category, 1);
    EXPECT_EQ(none.vendorId, 255);
    EXPECT_EQ(none.deviceTypeId, 0);
    EXPECT_EQ(none.modelId, 0);
    // An amplifier with a user preset but no local preset counts as modified.
    EXPECT_TRUE(a->value("calc.is_preset_modified").toBool());
}

TEST_F(DeviceObjectTest, IllegalUserInputReadsAsZeroWithAWarningPerRead)
{
    const int amp = insertDspDevice(0, "amp");
    // 300 is above the highest legal value, 255. Written by SQL, it reaches the object as a file
    // with a bad value would.
    exec("UPDATE dsp SET user_input = 300;");
    reloadModels();
    LogCapture log;
    Tav::DeviceObject *a = device(amp);
    EXPECT_EQ(a->userInput(), 0);
    EXPECT_EQ(a->userInput(), 0);
    // The warning belongs to the read and not to the load, so two reads give two.
    EXPECT_EQ(log.count(QtWarningMsg, "Ignoring illegal UserInput"), 2);
    // 255 is the upper end and still legal. Of the two values set here only -1 adds a warning,
    // which makes three in all.
    a->setValue("dsp.user_input", 255);
    EXPECT_EQ(a->userInput(), 255);
    a->setValue("dsp.user_input", -1);
    EXPECT_EQ(a->userInput(), 0);
    EXPECT_EQ(log.count(QtWarningMsg, "Ignoring illegal UserInput"), 3);
}

TEST_F(DeviceObjectTest, ChangesAnnounceTheirComputedKeys)
{
    const int amp = insertDspDevice(0, "amp");
    const int preset = insertPreset("p", defaultXml(6502));
    reloadModels();
    Tav::DeviceObject *a = device(amp);
    // Connected after the reload, so the spy sees only the changes made below.
    QSignalSpy spy(a, &Tav::AbstractPersistentObject::somethingChanged);

    // The text of the device type is computed from this column, so its key has to be announced
    // too, or a view would keep the old text.
    a->setValue("dsp.device_type_id", 5);
    EXPECT_EQ(keys(spy), QStringList({"calc.device_type", "dsp.device_type_id"}));
    spy.clear();
    a->setValue("dsp.user_preset", QByteArray("x"));
    // The flag was set already: it does not flip.
    EXPECT_EQ(keys(spy), QStringList({"calc.filter_state_eff", "dsp.user_preset"}));
    spy.clear();

    LogCapture log;
    // Taking a local preset clears the modified flag, yet only the column's own key is announced.
    a->setValue("dsp.local_preset_id", preset);
    EXPECT_EQ(keys(spy), QStringList({"dsp.local_preset_id"}));
    EXPECT_FALSE(a->value("calc.is_preset_modified").toBool());
    EXPECT_EQ(log.count(QtDebugMsg, "Setting"), 1);
    spy.clear();
    // Without a live DSP preset the preset counts as modified again.
    a->setValue("dsp.user_preset", QByteArray("y"));
    EXPECT_EQ(keys(spy), QStringList({"calc.filter_state_eff", "calc.is_preset_modified", "dsp.user_preset"}));
    EXPECT_TRUE(a->value("calc.is_preset_modified").toBool());

    a->setFilterState(3);
    EXPECT_EQ(a->value("calc.filter_state_eff").toInt(), 3);
    // Saving is delayed; reading the file before nothing is unsaved could still find the old row.
    ASSERT_TRUE(processUntil([&] { return !a->hasUnsavedChanges(); }));
    EXPECT_EQ(sqlite(file, QString("SELECT device_type_id, user_preset, filter_state, local_preset_id FROM dsp "
                                   "WHERE id = %1;").arg(a->dspId())),
              QString("5|y|3|%1").arg(preset));
}

TEST_F(DeviceObjectTest, ForgettingTheLocalPresetTouchesOnlyTheCachedRow)
{
    const int preset = insertPreset("p", defaultXml(6502));
    // A second preset, to show that forgetting one leaves a device alone that refers to another.
    const int other = insertPreset("q", defaultXml(6502));
    const int amp = insertDspDevice(0, "amp");
    exec("UPDATE dsp SET local_preset_id = ?;", {preset});
    reloadModels();
    Tav::DeviceObject *a = device(amp);
    Tav::PresetsSystemModel *presets = manager->presetsModel();
    auto *presetObject = qobject_cast<Tav::PresetObject *>(presets->objectAt(presets->rowOfId(preset)));
    auto *otherObject = qobject_cast<Tav::PresetObject *>(presets->objectAt(presets->rowOfId(other)));
    ASSERT_TRUE(presetObject && otherObject);
    EXPECT_EQ(a->localPreset(), presetObject);

    QSignalSpy spy(a, &Tav::AbstractPersistentObject::somethingChanged);
    manager->devicesModel()->forgetLocalPreset(otherObject);
    EXPECT_EQ(a->localPreset(), presetObject);
    // Clears the reference in memory only: no key is announced and the object does not become
    // unsaved, so by itself this starts no write.
    manager->devicesModel()->forgetLocalPreset(presetObject);
    EXPECT_EQ(a->localPreset(), nullptr);
    EXPECT_TRUE(a->value("dsp.local_preset_id").isNull());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(a->hasUnsavedChanges());
    // Long enough for a delayed save to show itself; the file must still have the old id
    // afterwards.
    processFor(300);
    EXPECT_EQ(sqlite(file, "SELECT local_preset_id FROM dsp;"), QString::number(preset));
    // The next save takes it along.
    a->setValue("name", "amp 2");
    ASSERT_TRUE(processUntil([&] { return !a->hasUnsavedChanges(); }));
    EXPECT_EQ(sqlite(file, "SELECT ifnull(local_preset_id, 'null') FROM dsp;"), "null");
}

TEST_F(DeviceObjectTest, DeletingAnAmplifierMovesItsOutputsToTheVirtualMatrix)
{
    const int amp = insertDspDevice(0, "amp");
    const int left = insertDevice(1, "left");
    const int right = insertDevice(1, "right");
    const int group = insertDevice(3, "group");
    const int other = insertDspDevice(0, "other");
    // Three routes around the amplifier: two leave it for the speaker systems and one comes in
    // from another amplifier. The two directions are treated differently on deletion.
    const QString route = "INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, "
                          "connection_type) VALUES (?, ?, ?, ?, 0);";
    exec(route, {amp, "amp.0", left, "component.0"});
    exec(route, {amp, "amp.1", right, "component.0"});
    exec(route, {other, "amp.0", amp, "hwi.3"});
    exec("INSERT INTO device_group_devices VALUES (?, ?), (?, ?);", {group, amp, group, left});
    reloadModels();
    ASSERT_EQ(manager->routingModel()->rowCount(), 3);
    // The id is needed for the check further down and has to be read while the object still
    // exists.
    const int dsp = device(amp)->dspId();

    device(amp)->remove();
    // The speaker systems keep their routes, now fed from port vm.direct of device 1, the virtual
    // matrix. The route into the amplifier has lost its target and is gone.
    EXPECT_EQ(sqlite(file, "SELECT out_device_id, out_port_id, in_device_id, in_port_id FROM routing ORDER BY id;"),
              QString("1|vm.direct|%1|component.0\n1|vm.direct|%2|component.0").arg(left).arg(right));
    // Only the amplifier leaves the group; the group and its other member stay.
    EXPECT_EQ(sqlite(file, "SELECT group_id, member_id FROM device_group_devices;"),
              QString("%1|%2").arg(group).arg(left));
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM device WHERE id = %1;").arg(amp)), "0");
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM dsp WHERE id = %1;").arg(dsp)), "0");
    // The remaining row is that of the other amplifier, so the deletion was limited to the
    // device's own DSP.
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM dsp;"), "1");
    // The routing model was reloaded.
    EXPECT_EQ(manager->routingModel()->rowCount(), 2);
}

TEST_F(DeviceObjectTest, DeletingADeviceWithoutDspLeavesTheDspTable)
{
    // A DSP row under the id that stands for "none": only an unguarded fifth statement would reach it.
    exec("INSERT INTO dsp(id, device_type_id) VALUES (-1, 0);");
    const int system = insertDevice(1, "ls");
    reloadModels();
    // dspId() is -1 for this system, the very id of the row planted above.
    device(system)->remove();
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM device WHERE id = %1;").arg(system)), "0");
    EXPECT_EQ(sqlite(file, "SELECT id FROM dsp;"), "-1");
}

TEST_F(DeviceObjectTest, FailedDeletionRollsBack)
{
    const int amp = insertDspDevice(0, "amp");
    reloadModels();
    // Makes the statement on the DSP table fail inside the deletion. That the device row is still
    // there afterwards shows that the statements share one transaction.
    sqlite(file, "CREATE TRIGGER refuse BEFORE DELETE ON dsp BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    LogCapture log;
    device(amp)->remove();
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM device WHERE id = %1;").arg(amp)), "1");
    // The failure does not reach the caller as an exception; it shows in the log, with the text of
    // the statement that failed.
    EXPECT_EQ(log.count(QtCriticalMsg, "DELETE FROM dsp WHERE id=?;"), 1);
}

TEST(DevicePorts, ClassKindAndFeeding)
{
    // For "hwi" ports the number decides the class: 3, 6, 20 and 22 give 0, the analog class, and
    // 7, 15, 23 and 25 give 2, the digital one. The neighbours 2, 16 and 26 lie just outside and
    // give 3, as does a port without a usable number. A "component" port gives 1 whatever follows.
    const struct
    {
        const char *input;
        int inputClass;
    } inputs[] = {{"hwi.x", 3},        {"hwi.3", 0},  {"hwi.6", 0},    {"hwi.7", 2},  {"hwi.15", 2},
                  {"hwi.16", 3},       {"hwi.20", 0}, {"hwi.22", 0},   {"hwi.23", 2}, {"hwi.25", 2},
                  {"hwi.26", 3},       {"hwi.2", 3},  {"component.2.1", 1}, {"component.0", 1},
                  {"system", 3},       {"hwi", 3},    {"", 3}};
    for (const auto &c : inputs)
        EXPECT_EQ(Tav::sourceClassOfPort(c.input), c.inputClass) << c.input;

    // Both kinds of amplifier output give 0, and vm.direct alone gives 1. The prefix has to match
    // up to the dot, so "ampx.1" falls to 2 with the rest.
    const struct
    {
        const char *output;
        int kind;
    } outputs[] = {{"amp.3", 0}, {"hwo.1", 0}, {"vm.direct", 1}, {"vm.other", 2}, {"system", 2}, {"ampx.1", 2}};
    for (const auto &c : outputs)
        EXPECT_EQ(Tav::portKindOf(c.output), c.kind) << c.output;

    // The virtual matrix, kind 1, may feed all four classes. An amplifier output, kind 0, may feed
    // only class 1, the speaker components, and an unknown output feeds neither of the classes
    // tried.
    const struct
    {
        int inputClass;
        int kind;
        bool feeds;
    } feeding[] = {{0, 1, true},  {1, 1, true},  {2, 1, true},  {3, 1, true},  {0, 0, false}, {1, 0, true},
                   {2, 0, false}, {3, 0, false}, {1, 2, false}, {3, 2, false}};
    for (const auto &c : feeding)
        EXPECT_EQ(Tav::canFeed(c.inputClass, c.kind), c.feeds) << c.inputClass << " " << c.kind;
    // Both steps put together: an analog amplifier input takes its signal from the virtual matrix,
    // but not from the output of an amplifier.
    EXPECT_TRUE(Tav::canFeed(Tav::sourceClassOfPort("hwi.3"), Tav::portKindOf("vm.direct")));
    EXPECT_FALSE(Tav::canFeed(Tav::sourceClassOfPort("hwi.3"), Tav::portKindOf("amp.0")));
}
