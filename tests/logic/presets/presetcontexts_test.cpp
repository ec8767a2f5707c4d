/*
 * Tests two contexts that compute their answers from a model key: the global one, backed by a
 * table of hardware parameters, and the user one, which also wraps a base preset. Each test sets a
 * key or preset, looks at which addresses were announced through valueChanged, and then reads the
 * values. The spy is emptied after every look, so each expectation covers just the step before it.
 * Values missing from the table come from the amplifier characteristic of the device type.
 */
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/inputtype.h"
#include "logic/presets/globalpresetcontext.h"
#include "logic/presets/userpresetcontext.h"
#include "tests/logic/presets/presetfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using Ost::DeviceModelKey;
using Ost::TIAddr;
using Ost::VendorId;

namespace {

TIAddr addr(const char *text)
{
    return TIAddr::fromString(QString::fromLatin1(text));
}

// Turns the recorded signals into address strings and clears the spy, so calling it twice in a row
// gives an empty list the second time.
QStringList emitted(QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).value<TIAddr>().toString();
    spy.clear();
    return out;
}

class GlobalPresetContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = dir.filePath("hw.json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One model with one amp entry, "#2", of four channels. The tests read it as amp-ref[2],
        // and channel numbers count from zero, so amp-channel[1] is the entry with 32 and 12.06.
        f.write(
            R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 134, "mid": 3, "adc_in_dbu": 21.5,
                   "amps": {"#2": [{"extgain_db": 26, "dac_out_dbu": 10.85}, {"extgain_db": 32, "dac_out_dbu": 12.06},
                                   {"extgain_db": 1, "dac_out_dbu": 1}, {"extgain_db": 2, "dac_out_dbu": 2}]}}]})");
        // Closing writes out the buffered text; load opens the file by its path and must find it
        // complete.
        f.close();
        table.load(path);
    }

    QTemporaryDir dir;
    Ost::HwParamsRepo table;
};

} // namespace

TEST_F(GlobalPresetContextTest, AFreshContext)
{
    // Even without a model key the context contains the two plain addresses, but nothing below
    // amp-ref.
    Tav::GlobalPresetContext context(&table);
    EXPECT_EQ(context.value(addr("/context/device-type-id")).toInt(), 0);
    EXPECT_TRUE(context.deviceModelKey() == DeviceModelKey());
    EXPECT_TRUE(context.contains(addr("/context/device-type-id")));
    EXPECT_TRUE(context.contains(addr("/context/adc-in-dbu")));
    EXPECT_FALSE(context.contains(addr("/context/amp-ref[0]/amp-channel[0]/extgain")));
    EXPECT_FALSE(context.contains(addr("/context/vendor-prefix")));
}

TEST_F(GlobalPresetContextTest, ModelKeyChangesAndLevels)
{
    Tav::GlobalPresetContext context(&table);
    QSignalSpy spy(&context, &Ost::PresetContext::valueChanged);
    const DeviceModelKey model{VendorId(1), 134, {3}};
    context.setModelKey(model);
    EXPECT_EQ(emitted(spy), QStringList({"/context[0]/device-type-id[0]", "/context[0]/adc-in-dbu[0]"}));
    EXPECT_EQ(context.value(addr("/context/adc-in-dbu")).toDouble(), 21.5);
    EXPECT_EQ(context.value(addr("/context/amp-ref[2]/amp-channel[1]/extgain")).toDouble(), 32.0);
    EXPECT_EQ(context.value(addr("/context/amp-ref[2]/amp-channel[1]/dac-out-dbu")).toDouble(), 12.06);

    // Fallbacks to output 0 of the characteristic {device type, 0}.
    const Ost::AmplifierCharacteristic fallback{134, 0};
    // Three ways to miss the table: a channel beyond the four listed, no channel at all, and an
    // amp with no entry.
    for (const char *a : {"/context/amp-ref[2]/amp-channel[9]/dac-out-dbu", "/context/amp-ref[2]/dac-out-dbu",
                          "/context/amp-ref[3]/amp-channel[0]/dac-out-dbu"})
        EXPECT_EQ(context.value(addr(a)).toDouble(), fallback.dacOutEntry(0)) << a;
    // Channel 4 is the first one past the list and falls back, while channel 3 below is the last
    // one read from the table.
    EXPECT_EQ(context.value(addr("/context/amp-ref[2]/amp-channel[4]/extgain")).toDouble(),
              fallback.dacOutSecondValue(0));
    EXPECT_EQ(context.value(addr("/context/amp-ref[2]/amp-channel[3]/extgain")).toDouble(), 2.0);

    // Only the model ids differ: only the level is announced; the same key again announces nothing.
    context.setModelKey(DeviceModelKey{VendorId(1), 134, {5}});
    EXPECT_EQ(emitted(spy), QStringList({"/context[0]/adc-in-dbu[0]"}));
    EXPECT_EQ(context.value(addr("/context/adc-in-dbu")).toDouble(), fallback.defaultGainDb());
    context.setModelKey(DeviceModelKey{VendorId(1), 134, {5}});
    EXPECT_TRUE(emitted(spy).isEmpty());

    // A null table is allowed: every level then comes from the characteristic.
    Tav::GlobalPresetContext noTable(nullptr);
    noTable.setModelKey(model);
    EXPECT_EQ(noTable.value(addr("/context/adc-in-dbu")).toDouble(), fallback.defaultGainDb());
}

using UserPresetContextTest = OstTest::PresetFixture;

TEST_F(UserPresetContextTest, BasePresetAndModelKey)
{
    // Hides the fixture's member of the same name. The base preset made below is still given the
    // fixture's context.
    Tav::UserPresetContext context;
    QSignalSpy spy(&context, &Ost::PresetContext::valueChanged);
    for (const char *a : {"/context/input-types", "/context/base-preset", "/context/user-amp",
                          "/context/base-preset/device/input[0]/inputtype"}) {
        EXPECT_FALSE(context.value(addr(a)).isValid()) << a;
        EXPECT_FALSE(context.contains(addr(a))) << a;
    }

    std::unique_ptr<Ost::DPreset> base = makePreset(6500);
    base->setChildCount(TIAddr{"device"}, "input", 2);
    base->item(addr("/device/input[0]/inputtype"))->setValue(3);
    base->item(addr("/device/input[1]/inputtype"))->setValue(16);
    // Kept because the move leaves base empty; the context must hand out the same object and not a
    // copy.
    Ost::DPreset *basePointer = base.get();
    context.setBasePreset(std::move(base));
    // Setting the base announces the preset first and the input types derived from it second.
    // user-amp depends on the model key alone and is not announced.
    EXPECT_EQ(emitted(spy), QStringList({"/context[0]/base-preset[0]", "/context[0]/input-types[0]"}));
    EXPECT_EQ(context.value(addr("/context/input-types")).value<QVector<Ost::Inputtype>>(),
              QVector<Ost::Inputtype>({Ost::Inputtype(3), Ost::Inputtype(16)}));
    EXPECT_EQ(context.value(addr("/context/base-preset")).value<Ost::DPreset *>(), basePointer);
    // An address below base-preset is answered by the preset itself, so it exists only if the
    // preset has such an item.
    EXPECT_TRUE(context.contains(addr("/context/base-preset/device/input[1]/inputtype")));
    EXPECT_FALSE(context.contains(addr("/context/base-preset/device/input[5]/inputtype")));
    EXPECT_FALSE(context.contains(addr("/context/user-amp")));
    EXPECT_EQ(context.value(addr("/context/base-preset/device/input[1]/inputtype")).toInt(), 16);

    context.setModelKey(DeviceModelKey{VendorId(1), 134, {}});
    EXPECT_EQ(emitted(spy), QStringList({"/context[0]/user-amp[0]"}));
    const Ost::AmplifierCharacteristic characteristic{134, 0};
    EXPECT_EQ(context.value(addr("/context/user-amp")).toBool(), characteristic.hasNoLoadTable());
    context.setModelKey(DeviceModelKey{VendorId(1), 134, {}});
    EXPECT_TRUE(emitted(spy).isEmpty());

    // Removing the base announces the same number of addresses as setting it.
    context.setBasePreset(nullptr);
    EXPECT_EQ(emitted(spy).size(), 2);
    EXPECT_FALSE(context.contains(addr("/context/base-preset")));
}
