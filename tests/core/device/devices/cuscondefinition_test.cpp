// Custom-controller definitions: the bytes a device keeps, merged from several devices and written back.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/cuscondefinition.h"
#include "core/preset/exception.h"
#include "core/preset/tagcodes.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::failureOf;

namespace {

// Built on the first call and then shared by all tests, which only pass it on to serialize(),
// mergeDeviceBytes() and eqValuesToBytes().
const BinaryConverter *defConverter()
{
    static const BinaryConverter converter(&binaryTestRepo());
    return &converter;
}

// Builds the 64-byte entry a definition is constructed from: id at byte 0, name at 7-29, display
// block size at 30-31 (little-endian), display name at 32-63.
QByteArray listEntryOf(const QByteArray &name, const QByteArray &displayName, quint16 blockSize, int id = 7)
{
    QByteArray e(64, '\0');
    e[0] = char(id);
    // The replaced length equals the inserted length, so later fields keep their offsets. "Front"
    // covers bytes 7-11 and the rest of the field stays zero; longer names are cut at 23.
    e.replace(7, qMin(name.size(), 23), name.left(23));
    qToLittleEndian<quint16>(blockSize, e.data() + 30);
    e.replace(32, qMin(displayName.size(), 32), displayName.left(32));
    return e.left(64);
}

// Gives the bands distinct values so that a swapped or lost band shows up in a comparison. eqOf(5)
// has frequencies 200 to 1000, gains 0 to -4, types 0 to 4, and only the third band inactive.
CusConEqValue eqOf(int n)
{
    QVector<CusConEqBand> bands(n);
    for (int i = 0; i < n; ++i) {
        bands[i].frequency = 200.0 * (i + 1);
        bands[i].gain = -1.0 * i;
        bands[i].eqType = i;
        bands[i].active = i != 2;
    }
    return CusConEqValue(bands);
}

// Takes the levels from the top down, below a fixed "device" root. {output, 1}, {gain, 0} becomes
// /device[0]/output[1]/gain[0]; the serialized form reverses this order.
TIAddr addrOf(std::initializer_list<std::pair<const char *, int>> levels)
{
    TIAddr a{"device"};
    for (const auto &l : levels)
        a.append(QString::fromLatin1(l.first), l.second);
    return a;
}

// Gain with one connection per device, EQ of 5 bands without connections.
CusConDefinition twoControls(quint32 uidA, quint32 uidB)
{
    // The block size 36 stands for 32 bytes of display name plus 4 bytes of colour.
    CusConDefinition def(listEntryOf("Front", "Front fills", 36));
    CusConCtlDefinition gain;
    gain.name = "Level";
    gain.type = CusConCtlType::Gain;
    gain.connections << CusConConnection{uidA, addrOf({{"output", 1}, {"gain", 0}})}
                     << CusConConnection{uidB, addrOf({{"input", 0}, {"eq", 3}, {"gain", 0}})};
    CusConCtlDefinition eq;
    eq.name = "Tone";
    eq.type = CusConCtlType::EqParametric;
    eq.eq = eqOf(5);
    def.controls << gain << eq;
    def.displayColour = QColor(0x12, 0x34, 0x56);
    def.devices = {uidA, uidB};
    return def;
}

// Compares controls only; colour, devices and the consistent flag need their own checks. The size
// assertion comes first because the loop indexes both lists with the same i.
void expectSameControls(const CusConDefinition &a, const CusConDefinition &b)
{
    ASSERT_EQ(a.controls.size(), b.controls.size());
    for (int i = 0; i < a.controls.size(); ++i) {
        EXPECT_EQ(a.controls[i].name, b.controls[i].name);
        EXPECT_EQ(a.controls[i].type, b.controls[i].type);
        EXPECT_EQ(a.controls[i].connections, b.controls[i].connections);
        EXPECT_EQ(a.controls[i].eq, b.controls[i].eq);
    }
}

} // namespace

TEST(CusConDefinition, ListEntryAndNamesAtFullLength)
{
    // Both names fill their fields completely, leaving no terminating zero. Reading must stop at
    // the field width: the name is followed directly by the block size, and the display name by
    // the end of the entry.
    const QByteArray name23(23, 'N');
    const QByteArray display32(32, 'D');
    const CusConDefinition def(listEntryOf(name23, display32, 32, 9));
    EXPECT_EQ(def.name, name23);
    EXPECT_EQ(def.displayNameBytes, display32);
    EXPECT_EQ(def.displayBlockSize, 32u);
    EXPECT_EQ(def.id, 9);
    EXPECT_TRUE(def.consistent);
    EXPECT_TRUE(def.hasDisplayName());
    EXPECT_FALSE(def.displayColour.isValid());
    // 32 bytes is the smallest block that holds a display name, so 31 counts as having none.
    EXPECT_FALSE(CusConDefinition(listEntryOf("x", "y", 31)).hasDisplayName());

    // The written record is only the first 32 bytes of the layout, without the display name. Its
    // block size is 36 even though 32 was read, because serialize() writes the colour as well.
    const QByteArray record = def.listEntry();
    ASSERT_EQ(record.size(), 32);
    EXPECT_EQ(quint8(record.at(0)), 9);
    EXPECT_EQ(record.mid(1, 6), QByteArray(6, '\0'));
    EXPECT_EQ(record.mid(7, 23), name23);
    EXPECT_EQ(qFromLittleEndian<quint16>(record.constData() + 30), 36);
    EXPECT_EQ(def.toString(), QString::fromLatin1(display32 + " (" + name23 + ")"));
}

TEST(CusConDefinition, TheTwoControlExampleIs160BytesAndReadsBack)
{
    const CusConDefinition def = twoControls(0x11, 0x22);
    const QByteArray bytes = def.serialize(0x11, defConverter());
    // The gain takes 28 header bytes + 8 for one connection = 36, the EQ 28 + 5 bands * 12 = 88,
    // and the display block 32 + 4 = 36; together 160.
    ASSERT_EQ(bytes.size(), 160);
    // Control header: name, type, this device's connection count, bands.
    EXPECT_EQ(bytes.left(5), QByteArray("Level"));
    EXPECT_EQ(quint8(bytes.at(24)), 0);
    // One, not two: the definition holds a connection for 0x22 as well, but only those of the
    // device being written are counted and stored.
    EXPECT_EQ(quint8(bytes.at(25)), 1);
    EXPECT_EQ(quint8(bytes.at(26)), 0);
    // /device/output[1]/gain[0]: the deepest level first.
    EXPECT_EQ(bytes.mid(28, 8).toHex(), QByteArray::fromHex("0400020100000000").toHex());
    // The second record starts right after the first at 36. It has no connections, so its bands
    // follow its header at 36 + 28 = 64.
    EXPECT_EQ(quint8(bytes.at(36 + 24)), 4);
    EXPECT_EQ(quint8(bytes.at(36 + 25)), 0);
    EXPECT_EQ(quint8(bytes.at(36 + 26)), 5);
    EXPECT_EQ(bytes.mid(64, 60), defConverter()->eqValuesToBytes(eqOf(5)));
    EXPECT_EQ(bytes.mid(124, 32), QByteArray("Front fills").append(QByteArray(21, '\0')));
    // The colour is a little-endian ARGB value with full alpha, stored as the bytes 56 34 12 ff in
    // the last four places.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 156), 0xFF123456u);

    CusConDefinition back(listEntryOf("Front", "Front fills", 36));
    back.mergeDeviceBytes(0x11, bytes, defConverter());
    EXPECT_TRUE(back.consistent);
    EXPECT_EQ(back.displayColour, QColor(0x12, 0x34, 0x56));
    ASSERT_EQ(back.controls.size(), 2);
    // The connection of 0x22 is absent because it was never in the bytes of 0x11; a full
    // definition needs the bytes of both devices.
    const QVector<CusConConnection> expected{CusConConnection{0x11, addrOf({{"output", 1}, {"gain", 0}})}};
    EXPECT_EQ(back.controls[0].connections, expected);
    EXPECT_EQ(back.controls[1].eq, eqOf(5));
}

TEST(CusConDefinition, TwoDevicesMergedAndWrittenBackIdentically)
{
    const CusConDefinition def = twoControls(0x11, 0x22);
    const QByteArray a = def.serialize(0x11, defConverter());
    const QByteArray b = def.serialize(0x22, defConverter());
    CusConDefinition merged(listEntryOf("Front", "Front fills", 36));
    merged.mergeDeviceBytes(0x11, a, defConverter());
    merged.mergeDeviceBytes(0x22, b, defConverter());
    // The same device again replaces its connections.
    merged.mergeDeviceBytes(0x22, b, defConverter());
    EXPECT_TRUE(merged.consistent);
    EXPECT_EQ(merged.devices, (std::set<quint32>{0x11, 0x22}));
    expectSameControls(merged, def);
    // Each device must get back exactly its own bytes, which requires the merge to keep the two
    // sets of connections apart by unique id.
    EXPECT_EQ(merged.serialize(0x11, defConverter()), a);
    EXPECT_EQ(merged.serialize(0x22, defConverter()), b);

    CusConDefinition copy = merged;
    // Removing a device that is not involved leaves the controls as they were.
    copy.removeDevice(0x33);
    expectSameControls(copy, merged);
    copy.removeDevice(0x11);
    EXPECT_FALSE(copy.involvesDevice(0x11));
    EXPECT_TRUE(copy.involvesDevice(0x22));
    // The control itself survives the removal; only the connection belonging to 0x11 goes.
    ASSERT_EQ(copy.controls[0].connections.size(), 1);
    EXPECT_EQ(copy.controls[0].connections[0].uniqueId, 0x22u);
}

TEST(CusConDefinition, ADevicesShortDisplayBlockReadsWithoutColourAndIsRewrittenWith36)
{
    const CusConDefinition def = twoControls(0x11, 0x22);
    const QByteArray written = def.serialize(0x11, defConverter());
    CusConDefinition fromDevice(listEntryOf("Front", "Front fills", 32));
    // Dropping the last 4 bytes removes the colour and leaves 156 bytes, which matches the block
    // size 32 in the list entry.
    fromDevice.mergeDeviceBytes(0x11, written.left(written.size() - 4), defConverter());
    EXPECT_TRUE(fromDevice.consistent);
    EXPECT_FALSE(fromDevice.displayColour.isValid());
    // The colour field is written even when no valid colour is set, so the size is back at 160 and
    // the list entry must announce 36.
    EXPECT_EQ(fromDevice.serialize(0x11, defConverter()).size(), 160);
    EXPECT_EQ(qFromLittleEndian<quint16>(fromDevice.listEntry().constData() + 30), 36);
}

TEST(CusConDefinition, FourLevelConnectionsRoundTrip)
{
    CusConDefinition def(listEntryOf("M", "M", 36));
    CusConCtlDefinition mute;
    // Exactly as long as the name field, bytes 0-23, so the type byte at 24 follows without a zero
    // between them.
    mute.name = QByteArray(24, 'm');
    mute.type = CusConCtlType::Mute;
    // Uses both limits of the format: four levels fill the 8 bytes of a connection, and 255 is the
    // largest index that fits in one byte.
    const TIAddr deep = addrOf({{"input", 3}, {"eq", 2}, {"filter", 1}, {"gain", 255}});
    const TIAddr shallow = addrOf({{"input", 2}, {"mute", 0}});
    mute.connections << CusConConnection{5, deep} << CusConConnection{5, shallow};
    def.controls << mute;
    const QByteArray bytes = def.serialize(5, defConverter());
    EXPECT_EQ(bytes.mid(28, 8).toHex(),
              QByteArray::fromHex("04ff0d010302"
                                  "0103")
                  .toHex()); // gain, filter, eq, input
    // The second connection starts at 28 + 8 = 36. Two levels take 4 bytes, mute 09 00 and input
    // 01 02, and zeros fill the rest.
    EXPECT_EQ(bytes.mid(36, 8).toHex(), QByteArray::fromHex("0900010200000000").toHex());
    CusConDefinition back(listEntryOf("M", "M", 36));
    back.mergeDeviceBytes(5, bytes, defConverter());
    ASSERT_EQ(back.controls.size(), 1);
    EXPECT_EQ(back.controls[0].name, QByteArray(24, 'm'));
    EXPECT_EQ(back.controls[0].connections, mute.connections);
    // A null first argument counts nothing, even though this address is among the restored
    // connections.
    EXPECT_EQ(back.controls[0].countConnections(nullptr, deep), 0);
    EXPECT_TRUE(back.hasMuteControl());
}

TEST(CusConDefinition, AddressesThatDoNotFitAreRefused)
{
    // A level is stored as one tag byte and one index byte, with room for four levels. Each case
    // breaks one of these limits: index 300 exceeds a byte, "loudness" has no tag code, and five
    // levels would need 10 bytes.
    struct Case
    {
        const char *what;
        TIAddr address;
        const char *text;
    } cases[] = {
        {"index 300", addrOf({{"output", 300}, {"gain", 0}}),
         "CusCon connection address has an index outside 0-255: /device[0]/output[300]/gain[0]"},
        {"tag outside the table", addrOf({{"output", 1}, {"loudness", 0}}),
         "CusCon connection address has a tag without code: /device[0]/output[1]/loudness[0]"},
        {"five levels", addrOf({{"input", 0}, {"eq", 0}, {"filter", 0}, {"gain", 0}, {"active", 0}}),
         "CusCon connection address has more than 4 levels below the device: "
         "/device[0]/input[0]/eq[0]/filter[0]/gain[0]/active[0]"},
    };
    for (const Case &k : cases) {
        CusConDefinition def(listEntryOf("x", "x", 36));
        CusConCtlDefinition ctl;
        ctl.type = CusConCtlType::Gain;
        ctl.connections << CusConConnection{1, k.address};
        def.controls << ctl;
        EXPECT_EQ(failureOf([&] { def.serialize(1, defConverter()); }), QString::fromLatin1(k.text))
            << k.what;
        // Another device's connections are not written, so they cannot fail.
        EXPECT_EQ(failureOf([&] { def.serialize(2, defConverter()); }), QString()) << k.what;
    }
}

TEST(CusConDefinition, MismatchesAndShortBytes)
{
    const CusConDefinition def = twoControls(0x11, 0x22);
    const QByteArray good = def.serialize(0x11, defConverter());
    const QByteArray entry = listEntryOf("Front", "Front fills", 36);
    // Starts from a fresh definition on each call, merges the good bytes as 0x11 and then the
    // altered ones as 0x22. The definition is returned even if the second merge throws, so its
    // state after the failure can be examined. Bytes serialized for 0x11 can serve as 0x22 because
    // the unique id is passed to the merge separately.
    auto mergedTwice = [&](const QByteArray &second, QString *error) {
        CusConDefinition d(entry);
        d.mergeDeviceBytes(0x11, good, defConverter());
        *error = failureOf([&] { d.mergeDeviceBytes(0x22, second, defConverter()); });
        return d;
    };
    QString error;

    // A control name that differs: that device's bytes end there, without an exception.
    QByteArray renamed = good;
    renamed[0] = 'X';
    CusConDefinition d = mergedTwice(renamed, &error);
    EXPECT_EQ(error, QString());
    EXPECT_FALSE(d.consistent);
    // The device is registered although its controls did not match.
    EXPECT_TRUE(d.involvesDevice(0x22));

    // Only the first control record: the display block follows the first record.
    const QByteArray oneControl = good.left(36) + good.right(36);
    d = mergedTwice(oneControl, &error);
    EXPECT_EQ(error, QString());
    EXPECT_FALSE(d.consistent);
    EXPECT_EQ(d.controls.size(), 2);

    // An extra control record.
    CusConDefinition extra = def;
    CusConCtlDefinition more;
    more.name = "More";
    more.type = CusConCtlType::Delay;
    extra.controls << more;
    d = mergedTwice(extra.serialize(0x22, defConverter()), &error);
    EXPECT_FALSE(d.consistent);

    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *text;
        bool consistent;
    };
    QByteArray manyConnections = good;
    // Byte 25 is the connection count of the first record. A hundred connections would take 800
    // bytes, far more than the buffer holds.
    manyConnections[25] = char(100);
    QByteArray gainWithBands = good;
    gainWithBands[26] = char(2);
    QByteArray otherName = good;
    // The display block starts at 124, so this changes "Front fills" to "front fills"; the
    // comparison is case-sensitive.
    otherName[124] = 'f';
    QByteArray otherColour = good;
    // Byte 156 is the lowest byte of the colour, its blue part, so #123456 becomes #123457.
    otherColour[156] = char(0x57);
    QByteArray badBand = good;
    badBand[64 + 5] = char(0x40); // valid bit cleared
    // The flag goes false when the bytes contradict the definition and stays true when they merely
    // cannot be read. With two bytes cut off, 158 - 124 = 34 remain after the controls; the name
    // takes 32 and 2 are left for the 4-byte colour. Empty input sets the flag to false before the
    // display name read fails, since both known controls are missing.
    const Case cases[] = {
        {"too many connections", manyConnections,
         "Inconsistent CusCon definition: too many local connections claimed", false},
        {"bands on a gain", gainWithBands, "nEqBands == 2 for type 0: not understood", false},
        {"display name", otherName, "Display name mismatch in CusConDefinition: front fills vs. Front fills",
         false},
        {"colour", otherColour, "Display colour mismatch in CusConDefinition: #123457 vs. #123456", false},
        {"no colour", good.left(good.size() - 2),
         "Failed parsing binary data: Tried reading 4 bytes, but only 2 bytes left", true},
        {"bad band record", badBand, "IllegalCusConValue: tBiquad invalid", true},
        {"nothing", QByteArray(), "Failed parsing binary data: Tried reading 32 bytes, but only 0 bytes left",
         false},
    };
    for (const Case &k : cases) {
        d = mergedTwice(k.bytes, &error);
        EXPECT_EQ(error, QString::fromLatin1(k.text)) << k.what;
        EXPECT_EQ(d.consistent, k.consistent) << k.what;
    }
}

TEST(CusConDefinition, ADisplayBlockSizeAboveTheBytesLeftEndsTheControlLoop)
{
    const QByteArray good = twoControls(1, 2).serialize(1, defConverter());
    // The claimed block of 65535 bytes exceeds the 160 available, so no control record is read.
    // The display block is then taken from the very start, where the first control's name "Level"
    // is found instead of the display name.
    CusConDefinition d(listEntryOf("Front", "Front fills", 65535));
    EXPECT_EQ(failureOf([&] { d.mergeDeviceBytes(1, good, defConverter()); }),
              QStringLiteral("Display name mismatch in CusConDefinition: Level vs. Front fills"));
    EXPECT_TRUE(d.controls.isEmpty());
}

TEST(CusConDefinition, DefaultAndMatchingValues)
{
    // Gain and EQ come first, so the three added controls have the indexes 2 to 4 used below.
    CusConDefinition def = twoControls(1, 2);
    CusConCtlDefinition delay, mute, meter;
    delay.type = CusConCtlType::Delay;
    mute.type = CusConCtlType::Mute;
    meter.type = CusConCtlType::LevelMeter;
    def.controls << delay << mute << meter;
    const CusConValues v = def.defaultValues();
    ASSERT_EQ(v.values.size(), 5);
    EXPECT_FALSE(v.bypass);
    using GainPair = QPair<bool, double>;
    EXPECT_EQ(v.values[0].value.value<GainPair>(), GainPair(false, 0.0));
    // The EQ default is the control's own band set, not a flat curve, so it also carries the band
    // count that matchesValues() compares.
    EXPECT_EQ(v.values[1].value.value<CusConEqValue>(), eqOf(5));
    EXPECT_EQ(v.values[2].value.toDouble(), 0.0);
    EXPECT_EQ(v.values[3].value.value<CusConMuteValue>(), CusConMuteValue::NoState);
    // A level meter gets an entry so that the indexes line up with the controls, but its value
    // stays invalid.
    EXPECT_FALSE(v.values[4].value.isValid());
    EXPECT_TRUE(def.matchesValues(v));

    // Each mismatch starts from a copy of the matching values and changes one thing: 4 bands
    // instead of 5, 4 entries instead of 5, or the delay entry marked as a gain.
    CusConValues fewerBands = v;
    fewerBands.values[1].value = QVariant::fromValue(eqOf(4));
    EXPECT_FALSE(def.matchesValues(fewerBands));
    CusConValues short1 = v;
    short1.values.removeLast();
    EXPECT_FALSE(def.matchesValues(short1));
    CusConValues otherType = v;
    otherType.values[2].type = CusConCtlType::Gain;
    EXPECT_FALSE(def.matchesValues(otherType));
}
