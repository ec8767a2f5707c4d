/*
 * These tests check how a device description row in the project database turns into an identity, a
 * list of DSP entries and a preset context. A test inserts a row with identityRow(), which reloads
 * the model and hands back the object made from it, and then asks that object for its results.
 * Rows of category 1 name a system and components, so their DSP entries come from the speaker
 * library tables that SetUp() fills. Rows of category 0 can instead match the DSP definition that
 * writeDefinitions() installs.
 */
#include "core/binary/gx/presetcontext.h"
#include "core/preset/tiaddr.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/scenario/devices/devicespecmodel.h"
#include "tests/logic/scenario/amplifierfixture.h"

using OstTest::frameF;
using OstTest::LogCapture;
using OstTest::partA;
using OstTest::partB;

namespace {

// The channels stay default-constructed because only their number is compared, as one figure of
// outDivision. Leaving out adc makes a DSP without an input level, which is not the same as a
// level of 0.
Tav::SpeakerComponentDescription::Dsp dspOf(quint16 model, int channels, std::optional<double> adc = {})
{
    Tav::SpeakerComponentDescription::Dsp dsp;
    dsp.modelId = model;
    dsp.channels.resize(channels);
    dsp.adcInDbu = adc;
    return dsp;
}

class DeviceSpecTest : public OstTest::AmplifierScenarioTest
{
protected:
    // Vendor 3, type 154, model 5 is the one identity installed here, so a row with model 9 finds
    // no definition.
    void writeDefinitions() override { installDefinition(3, 154, 5, 6500, {"Base A", "Base B"}); }
    void SetUp() override
    {
        AmplifierScenarioTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function. Without this
        // check the lines below would use the speaker library even though its setup had failed.
        if (HasFatalFailure())
            return;
        auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
        components[partA].dsps = {dspOf(11, 2, 12.5)};
        // One component with two DSPs shows that entries are counted per DSP, not per component.
        // Its first DSP has no level, so the expected level tells which component was routed
        // first.
        components[partB].dsps = {dspOf(21, 1), dspOf(22, 3, 6.0)};
        // Only this system gets the flag. "acme.line.setups" stays without it and serves as the
        // counterexample in the routing test.
        OstTest::SpeakerLibraryTables::systems(*speakers)["acme.line.arr"].isFlyingRoutedFromBottom = true;
    }
    // A device description row with its components; its object after the reload.
    Tav::DeviceSpecObject *identityRow(int category, int vendor, int type, int model,
                                       const QString &system = QString(), const QStringList &components = {})
    {
        const int id = exec("INSERT INTO preset_device_spec(category, vendor_id, device_type_id, model_id, "
                            "system_type) VALUES (?, ?, ?, ?, ?);",
                            {category, vendor, type, model, system});
        // The rows are inserted in list order, and that is the order from which the expected
        // routing is worked out.
        for (const QString &component : components)
            exec("INSERT INTO preset_device_spec_component(device_spec_id, component_type, mount_angle) "
                 "VALUES (?, ?, NULL);",
                 {id, component});
        // The rows went straight into the database, so the model has to be reloaded to see them.
        // The next call reloads it again, so use the returned object before calling this a second
        // time.
        Tav::DeviceSpecModel *specs = manager->deviceSpecModel();
        specs->resetAndReload();
        return specs->specAt(specs->rowOfId(id));
    }
};

} // namespace

TEST_F(DeviceSpecTest, IdentityOfEachCategory)
{
    const struct
    {
        int category, vendor, type, model;
        const char *key;
        // The mini form keeps 8 bits of the vendor and 16 of the model: vendor 300 becomes 44
        // (0x2c) and model 0x12345 becomes 0x2345. For category 2 it is the empty identity with
        // vendor 255, although the key is still built from the row.
        Tav::DeviceSpecMini mini;
    } cases[] = {{0, 3, 273, 5, "0x03:0111:0005", {3, 273, {5}}},
                 {4, 3, 257, 0x1234, "0x03:0101:1234", {3, 257, {0x1234}}},
                 {2, 3, 273, 5, "0x03:0111:0005", {255, 0, {}}},
                 {0, 300, 1, 0x12345, "0x2c:0001:2345", {44, 1, {0x2345}}}};
    for (const auto &c : cases) {
        Tav::DeviceSpecObject *object = identityRow(c.category, c.vendor, c.type, c.model);
        ASSERT_TRUE(object) << c.key;
        EXPECT_EQ(object->deviceSpec().modelKey(), c.key);
        EXPECT_EQ(object->specMini(), c.mini) << c.key;
    }
}

TEST_F(DeviceSpecTest, DspEntriesFollowTheRoutingOfTheArray)
{
    const struct
    {
        const char *system;
        QStringList components;
        // Routing from the bottom reverses the components but not the DSPs inside one: partA,
        // partB gives 21, 22, 11 and not 22, 21, 11.
        QVector<quint16> models;
        QVector<int> channels;
        // The level is that of the first entry alone. With 21 in front there is none, even though
        // 22 and 11 further on have 6.0 and 12.5.
        std::optional<double> adc;
    } cases[] = {
        // Flown from the bottom: the last component is routed first.
        {"acme.line.arr", {partA, partB}, {21, 22, 11}, {1, 3, 2}, std::nullopt},
        // A ground-stacking frame first keeps the order.
        {"acme.line.arr", {frameF, partA, partB}, {11, 21, 22}, {2, 1, 3}, 12.5},
        {"acme.line.setups", {partA, partB}, {11, 21, 22}, {2, 1, 3}, 12.5},
        {"acme.line.arr", {"acme.line.unknown"}, {}, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        // The row's own model is 0; the expected models come from the components. An unknown
        // component adds no entry and does not make the row fail.
        Tav::DeviceSpecObject *object = identityRow(1, 3, 257, 0, c.system, c.components);
        ASSERT_TRUE(object);
        const Tav::DeviceSpecMini mini = object->specMini();
        EXPECT_EQ(mini, (Tav::DeviceSpecMini{3, 257, c.models})) << c.components.join(",").toStdString();
        const auto context =
            std::dynamic_pointer_cast<GxBin::PresetContext>(object->componentPresetContext());
        ASSERT_TRUE(context);
        EXPECT_EQ(context->characteristic.deviceTypeId, 257);
        EXPECT_EQ(context->outDivision, c.channels);
        EXPECT_EQ(context->adcInDbu, c.adc);
    }
}

TEST_F(DeviceSpecTest, SystemWithoutComponents)
{
    // A system name alone yields no DSP entries. Vendor and type still stand in the mini form, so
    // it differs from the empty identity of category 2.
    Tav::DeviceSpecObject *object = identityRow(1, 3, 257, 0, "acme.line.arr");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->deviceSpec().dspEntries(speakers).isEmpty());
    EXPECT_EQ(object->specMini(), (Tav::DeviceSpecMini{3, 257, {}}));
    const auto context = std::dynamic_pointer_cast<GxBin::PresetContext>(object->componentPresetContext());
    // The context exists even when there is nothing to put in it, so callers get empty fields and
    // not a null pointer.
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->outDivision.isEmpty());
    EXPECT_FALSE(context->adcInDbu.has_value());
}

TEST_F(DeviceSpecTest, PresetContextTakesTheDefinitionsPreset)
{
    Tav::DeviceSpecObject *object = identityRow(0, 3, 154, 5);
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->dspDefinition());
    // Preset numbers count from 0 in the order in which the names were installed.
    for (const auto &[number, name] : {std::pair{0, "Base A"}, std::pair{1, "Base B"}}) {
        const auto context = std::dynamic_pointer_cast<Tav::UserPresetContext>(object->presetContext(number));
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->basePreset()) << number;
        EXPECT_EQ(context->basePreset()->value(Ost::TIAddr{"device", "name"}).toString(), name);
    }

    // A scenario from an installation without that definition still reads.
    Tav::DeviceSpecObject *foreign = identityRow(0, 3, 154, 9);
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->dspDefinition());
    // The capture starts after the row has been loaded, so the one warning counted below comes
    // from asking for the context. Type 154 appears in it as 009a.
    LogCapture log;
    const auto context = std::dynamic_pointer_cast<Tav::UserPresetContext>(foreign->presetContext(0));
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->basePreset());
    EXPECT_EQ(log.count(QtWarningMsg, "No DSP definition installed for \"0x03:009a:0009\""), 1);
}

TEST_F(DeviceSpecTest, StraySaveWritesNothing)
{
    Tav::DeviceSpecObject *object = identityRow(0, 3, 273, 5);
    ASSERT_TRUE(object);
    LogCapture log;
    // The change reaches only the object in memory. The query below reads the table itself to show
    // that save() left model 5 in place.
    object->setValue("model_id", 9);
    object->save();
    EXPECT_EQ(log.count(QtCriticalMsg, "save() on immutable DeviceSpecObject"), 1);
    EXPECT_EQ(rows("SELECT model_id FROM preset_device_spec;"), "5");
}

TEST_F(DeviceSpecTest, FailingComponentQueryThrowsOutOfTheReload)
{
    identityRow(1, 3, 257, 0, "acme.line.arr", {partA});
    // The rename has to follow identityRow(), which still needs the table for its insert and its
    // own reload. Afterwards the description row can be read but its components cannot.
    exec("ALTER TABLE preset_device_spec_component RENAME TO gone;");
    EXPECT_THROW(manager->deviceSpecModel()->resetAndReload(), Ost::DbTransactionFailed);
}
