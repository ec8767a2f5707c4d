// The custom-controller store's operations of the Amp2 demo device, on a 4001 amplifier mapping: values
// writes, live commands (relative, Mute, whole-controller bypass), applying a controller and merging it.

#include "logic/demo/mockcuscon.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/mockdevice.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/ampmapping.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"

#include <gtest/gtest.h>

using Ost::CusConCtlType;
using Ost::CusConMuteValue;
using Ost::TIAddr;

namespace {

// The static local is built on the first call and then shared by the tests, so they all convert
// against the one repository that binaryTestRepo() returns.
const Ost::BinaryConverter &storeConverter()
{
    static const Ost::BinaryConverter converter(&binaryTestRepo());
    return converter;
}

// Outputs 0 and 1 fed by input 0 (component channels 0 and 1), outputs 2 and 3 by input 1.
std::unique_ptr<Ost::DPreset> storeMapping()
{
    std::unique_ptr<Ost::DPreset> p(Tav::buildAmpMapping(binaryTestRepo()));
    // For i = 0 to 3, i / 2 gives input-ref 0, 0, 1, 1 and i % 2 gives channel 0, 1, 0, 1. The
    // Mute test relies on this split.
    for (int i = 0; i < 4; ++i) {
        p->setValue(TIAddr{"device", "output", i, "input-ref"}, i / 2);
        p->setValue(TIAddr{"device", "output", i, "speaker-component-channel-id"}, i % 2);
    }
    // A known start value other than zero shows whether a controller gain is added or overwrites:
    // with 3.0 dB applied the tests expect 1.0, not 3.0.
    p->setValue(TIAddr{"device", "input", 0, "gain"}, -2.0);
    return p;
}

// Builds a control with a single connection. Without a band count the EQ value holds an empty
// vector; the EQ case passes 100 to exceed the limit.
Ost::CusConCtlDefinition storeControl(CusConCtlType type, const TIAddr &addr, int bands = 0)
{
    Ost::CusConCtlDefinition c;
    c.name = "ctl";
    c.type = type;
    c.connections = {{7, addr}};
    c.eq = Ost::CusConEqValue(QVector<Ost::CusConEqBand>(bands));
    return c;
}

// Gain on input 0, Mute on input 0, Delay on input 1, a level meter.
Tav::MockCusConStore storeOfOne()
{
    Ost::CusConDefinition d;
    d.name = "front";
    // The order matters: live commands address a control by its position here, and values.values
    // uses the same positions 0 to 3. Adding a control moves the first invalid position, which
    // LiveCommands expects to be 4.
    d.controls = {storeControl(CusConCtlType::Gain, TIAddr{"device", "input", 0}),
                  storeControl(CusConCtlType::Mute, TIAddr{"device", "input", 0}),
                  storeControl(CusConCtlType::Delay, TIAddr{"device", "input", 1}),
                  storeControl(CusConCtlType::LevelMeter, TIAddr{"device", "input", 1})};
    Tav::MockCusConStore store;
    // The key has to match the id "front" that storeLiveCommand writes into the head, otherwise
    // the commands find no controller.
    store.insert("front", Tav::MockCusConEntry(d, d.defaultValues()));
    return store;
}

// The value bytes follow the serialized head directly, so an empty value gives a message that
// consists of the head alone.
QByteArray storeLiveCommand(quint8 flags, quint8 position, CusConCtlType type, const QByteArray &value)
{
    Ost::tV2CusConLiveCommandMsg head;
    head.flags = flags;
    head.id = "front";
    head.ctlIndex = position;
    head.ctlType = quint8(type);
    return head.toBytes() + value;
}

Ost::CusConValue storeGain(double db, bool mute = false)
{
    // The pair holds the mute first and the decibels second, which is why the tests read the gain
    // from second.
    return {CusConCtlType::Gain, QVariant::fromValue(QPair<bool, double>(mute, db)), false};
}

// Turns the outcome into a number: 0 when f returns, the device's own code for a MockDeviceError,
// and 5 for another Ost::Exception. Exceptions of other types pass through and fail the test.
int storeRefusal(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Ost::MockDeviceError &e) {
        return e.errorCode().code();
    } catch (const Ost::Exception &) {
        return 5;
    }
    return 0;
}

bool storeMuted(const Ost::DPreset &p, int output)
{
    return p.value(TIAddr{"device", "output", output, "mute"}).toBool();
}

} // namespace

// Writes that are refused come first and have to leave the stored block byte for byte as it was;
// the accepted write at the end shows that the same values can be stored.
TEST(MockCusConStore, ValuesWrites)
{
    const Ost::BinaryConverter &conv = storeConverter();
    Tav::MockCusConStore store = storeOfOne();
    Ost::CusConValues v = store.value("front").values;
    v.values[0] = storeGain(4.5);
    // Both variants are copied after the gain was set to 4.5, so a refused block that was stored
    // in part would show up in the byte comparison.
    Ost::CusConValues muted = v;
    muted.values[1].value = QVariant::fromValue(CusConMuteValue::Muted);
    Ost::CusConValues short_ = v;
    // Three values are left for four controls.
    short_.values.removeLast();
    struct Case
    {
        const char *name;
        QByteArray id;
        QByteArray block;
        int code;
    };
    // An id that is not in the store gives code 2, while a block that cannot be read or does not
    // suit the controller gives code 1.
    const Case cases[] = {
        {"unknown id", "rear", conv.cusConValuesToBytes(v), 2},
        {"broken", "front", QByteArray::fromHex("0100"), 1},
        {"a Mute other than NoState", "front", conv.cusConValuesToBytes(muted), 1},
        {"not fitting the controls", "front", conv.cusConValuesToBytes(short_), 1},
    };
    const QByteArray before = conv.cusConValuesToBytes(store.value("front").values);
    for (const Case &c : cases) {
        EXPECT_EQ(storeRefusal([&] { Tav::receiveCusConValues(store, c.id, c.block, &conv); }), c.code)
            << c.name;
        EXPECT_EQ(conv.cusConValuesToBytes(store.value("front").values), before) << c.name;
    }
    // This block is the one refused for "rear", so that refusal came from the id and not from the
    // content.
    EXPECT_EQ(
        storeRefusal([&] { Tav::receiveCusConValues(store, "front", conv.cusConValuesToBytes(v), &conv); }),
        0);
    EXPECT_EQ(conv.cusConValuesToBytes(store.value("front").values), conv.cusConValuesToBytes(v));
}

// The store and the live preset are shared by all steps, so their order counts: the refusals run
// against untouched defaults, and the accepted commands then build on one another.
TEST(MockCusConStore, LiveCommands)
{
    const Ost::BinaryConverter &conv = storeConverter();
    Tav::MockCusConStore store = storeOfOne();
    std::unique_ptr<Ost::DPreset> live = storeMapping();
    const QByteArray gainBytes = conv.cusConValueBytes(storeGain(2.0));
    const QByteArray mutedBytes =
        conv.cusConValueBytes({CusConCtlType::Mute, QVariant::fromValue(CusConMuteValue::Muted), false});
    const QByteArray partlyBytes = conv.cusConValueBytes(
        {CusConCtlType::Mute, QVariant::fromValue(CusConMuteValue::PartiallyMuted), false});
    struct Case
    {
        const char *name;
        QByteArray message;
        int code;
    };
    // The position case uses 4, one past the last control. The type case sends Delay to the Gain
    // at position 0. The level meter matches in position and type and is refused all the same, and
    // a partly muted state cannot be sent as a command.
    const Case cases[] = {
        {"short head", storeLiveCommand(0, 0, CusConCtlType::Gain, {}).left(26), 1},
        {"whole controller without flag", storeLiveCommand(2, 0xFF, CusConCtlType::NOTSET, {}), 1},
        {"position", storeLiveCommand(0, 4, CusConCtlType::Gain, gainBytes), 2},
        {"type", storeLiveCommand(0, 0, CusConCtlType::Delay, gainBytes), 2},
        {"unparsable", storeLiveCommand(0, 0, CusConCtlType::Gain, QByteArray::fromHex("01")), 2},
        {"level meter", storeLiveCommand(0, 3, CusConCtlType::LevelMeter, QByteArray(8, '\0')), 2},
        {"partly muted", storeLiveCommand(0, 1, CusConCtlType::Mute, partlyBytes), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(storeRefusal([&] { Tav::applyCusConLiveCommand(store, c.message, live.get(), &conv); }),
                  c.code)
            << c.name;
    // None of the refused commands may leave a trace, so the values still equal the defaults of
    // the definition.
    EXPECT_EQ(conv.cusConValuesToBytes(store.value("front").values),
              conv.cusConValuesToBytes(store.value("front").definition.defaultValues()));

    // Relative: stored, with the bypass of CRT bit 0; the preset is not touched.
    EXPECT_FALSE(Tav::applyCusConLiveCommand(store, storeLiveCommand(1, 0, CusConCtlType::Gain, gainBytes),
                                             live.get(), &conv));
    const Ost::CusConValue g = store.value("front").values.values[0];
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma in QPair<bool, double>.
    EXPECT_EQ((g.value.value<QPair<bool, double>>().second), 2.0);
    EXPECT_TRUE(g.bypass);
    // Mute: only the outputs fed by input 0, the stored value stays NoState.
    EXPECT_TRUE(Tav::applyCusConLiveCommand(store, storeLiveCommand(0, 1, CusConCtlType::Mute, mutedBytes),
                                            live.get(), &conv));
    EXPECT_TRUE(storeMuted(*live, 0));
    EXPECT_TRUE(storeMuted(*live, 1));
    EXPECT_FALSE(storeMuted(*live, 2));
    EXPECT_FALSE(storeMuted(*live, 3));
    EXPECT_EQ(store.value("front").values.values[1].value.value<CusConMuteValue>(), CusConMuteValue::NoState);
    // Whole controller: byte 1 on, byte 0 off.
    Tav::applyCusConLiveCommand(store, storeLiveCommand(2, 0xFF, CusConCtlType::NOTSET, "\x01"), live.get(),
                                &conv);
    EXPECT_TRUE(store.value("front").values.bypass);
    // The zero byte is built with an explicit size. A literal "\0" would convert to an empty
    // array, which is the message without a flag that was refused above.
    Tav::applyCusConLiveCommand(store, storeLiveCommand(2, 0xFF, CusConCtlType::NOTSET, QByteArray(1, '\0')),
                                live.get(), &conv);
    EXPECT_FALSE(store.value("front").values.bypass);
}

TEST(MockCusConStore, ApplyingAController)
{
    const Tav::MockCusConEntry entry = storeOfOne().value("front");
    const TIAddr inputGain{"device", "input", 0, "gain"};
    const TIAddr delay{"device", "input", 1, "delay192"};
    Ost::CusConValues v = entry.values;
    v.values[0] = storeGain(3.0, true);
    // The delay control sits at position 2 and is connected to input 1, so it moves a different
    // channel than the gain.
    v.values[2].value = 96;
    {
        std::unique_ptr<Ost::DPreset> p = storeMapping();
        // The start value of the delay comes from the mapping and not from storeMapping, so it is
        // read first and the expectation is relative to it.
        const int before = p->value(delay).toInt();
        EXPECT_EQ(Tav::applyCusConToPreset(entry.definition, v, *p), 0);
        // The controller gain is added to the preset's own: -2.0 + 3.0 = 1.0.
        EXPECT_DOUBLE_EQ(p->value(inputGain).toDouble(), 1.0);
        EXPECT_TRUE(p->value(TIAddr{"device", "input", 0, "mute"}).toBool());
        EXPECT_EQ(p->value(delay).toInt(), before + 96);
    }
    // A bypassed control, then a bypassed controller, change nothing.
    Ost::CusConValues control = v;
    control.values[0].bypass = true;
    Ost::CusConValues whole = v;
    whole.bypass = true;
    // A fresh preset for each variant keeps a change made by the first from hiding in the second.
    for (const Ost::CusConValues &b : {control, whole}) {
        std::unique_ptr<Ost::DPreset> p = storeMapping();
        Tav::applyCusConToPreset(entry.definition, b, *p);
        EXPECT_DOUBLE_EQ(p->value(inputGain).toDouble(), -2.0);
    }
    // More bands than the family rule allows: the channel is reported.
    Ost::CusConDefinition eq;
    eq.controls = {storeControl(CusConCtlType::EqParametric, TIAddr{"device", "input", 1}, 100)};
    std::unique_ptr<Ost::DPreset> p = storeMapping();
    const int eqBefore = p->childCount(TIAddr{"device", "input", 1}, QStringLiteral("eq"));
    // The result is a bit mask of channels: input 1 is reported as bit 1, which is 0x02. The
    // earlier call returned 0 because everything fitted.
    EXPECT_EQ(Tav::applyCusConToPreset(eq, eq.defaultValues(), *p), 0x02);
    const int eqAfter = p->childCount(TIAddr{"device", "input", 1}, QStringLiteral("eq"));
    // Bands are added up to the limit and the rest is dropped, so the count lies strictly between
    // the two bounds without the test fixing the limit itself.
    EXPECT_GT(eqAfter, eqBefore);
    EXPECT_LT(eqAfter, eqBefore + 100);
    // A definition with fewer controls than values.
    Ost::CusConDefinition one = entry.definition;
    // Four values now meet one control. The gain still arrives as -2.0 + 3.0, and the surplus
    // values must not be read against missing controls.
    one.controls.resize(1);
    std::unique_ptr<Ost::DPreset> q = storeMapping();
    Tav::applyCusConToPreset(one, v, *q);
    EXPECT_DOUBLE_EQ(q->value(inputGain).toDouble(), 1.0);
}

TEST(MockCusConStore, MergeOnACloneOnly)
{
    const Ost::BinaryConverter &conv = storeConverter();
    Tav::MockCusConStore store = storeOfOne();
    // Added to the preset's -2.0 this asks for 498 dB, far more than the gain item accepts, so the
    // merge has to correct it.
    store["front"].values.values[0] = storeGain(500.0);
    // The name starts at offset 7 of the 32 bytes, and the zero fill after it serves as its
    // terminator.
    QByteArray reference(32, '\0');
    reference.replace(7, 5, "front");
    // A live preset the converter cannot export: nothing changes, the controller stays.
    std::unique_ptr<Ost::DPreset> matrix = binaryTestRepo().preset(6502);
    QByteArray image;
    // The failure is not a MockDeviceError, hence the 5. The store and the image are checked next
    // because both may change only once the export has worked.
    EXPECT_EQ(storeRefusal([&] { Tav::mergeCusCon(store, reference, *matrix, &conv, &image); }), 5);
    EXPECT_TRUE(store.contains("front"));
    EXPECT_TRUE(image.isEmpty());
    // A gain pushed past its range comes back corrected, and the controller leaves.
    std::unique_ptr<Ost::DPreset> live = storeMapping();
    const std::unique_ptr<Ost::DPreset> merged = Tav::mergeCusCon(store, reference, *live, &conv, &image);
    EXPECT_FALSE(store.contains("front"));
    EXPECT_FALSE(image.isEmpty());
    const Ost::TreeItem *gain = merged->findItem(TIAddr{"device", "input", 0, "gain"});
    EXPECT_TRUE(gain->hasValidValue());
    // The corrected value is only required to lie above the start value, so the test does not
    // depend on the exact upper limit.
    EXPECT_GT(gain->value().toDouble(), -2.0);
    // The merge works on a copy: the result is returned and the live preset keeps its gain.
    EXPECT_DOUBLE_EQ(live->value(TIAddr{"device", "input", 0, "gain"}).toDouble(), -2.0);
    EXPECT_EQ(Tav::cusConCtlCategory(CusConCtlType::Mute), 2);
    EXPECT_EQ(Tav::cusConCtlCategory(CusConCtlType::LevelMeter), 3);
    EXPECT_EQ(Tav::cusConCtlCategory(CusConCtlType::EqParametric), 1);
    // The raw value 5 falls into none of the three categories above and gives 0.
    EXPECT_EQ(Tav::cusConCtlCategory(CusConCtlType(5)), 0);
}
