// Custom-control values: the message and payload bytes, and the refusals of what a device might send.

#include "core/binary/binaryconverter.h"
#include "core/binary/cusconvalue.h"
#include "core/preset/exception.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::failureOf;

namespace {

using GainPair = QPair<bool, double>;

// The repository is finished while this converter is being initialised, so it is destroyed after
// the converter that points to it.
const BinaryConverter &cusConConverter()
{
    static const BinaryConverter converter(&binaryTestRepo());
    return converter;
}

QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

CusConValue valueOf(CusConCtlType type, const QVariant &v, bool bypass = false)
{
    CusConValue value;
    value.type = type;
    value.value = v;
    value.bypass = bypass;
    return value;
}

// Each band depends only on its index, so bands(21) equals the first 21 of bands(22). The steps
// fit the record's scales (quality * 400, gain * 10 + 800, frequency * 2) without rounding, which
// lets round trips be compared for equality. The remainder by 11 keeps the types within 0 to 10,
// the highest one the parser accepts.
CusConEqValue bands(int n)
{
    QVector<CusConEqBand> list;
    for (int i = 0; i < n; ++i) {
        CusConEqBand b;
        b.frequency = 100.0 + 50.0 * i;
        b.eqType = i % 11;
        b.quality = 0.5 + 0.25 * i;
        b.gain = -6.0 + 0.5 * i;
        b.active = i % 2 == 0;
        list << b;
    }
    return CusConEqValue(list);
}

// One valid band record: quality 2.0 (800), flags, gain 3 dB (830), 1 kHz (2000).
QByteArray bandRecord(quint16 flags)
{
    // The last two bytes of the record carry no value here and stay zero.
    QByteArray r(12, '\0');
    qToLittleEndian<quint32>(800, r.data());
    qToLittleEndian<quint16>(flags, r.data() + 4);
    qToLittleEndian<quint16>(830, r.data() + 6);
    qToLittleEndian<quint16>(2000, r.data() + 8);
    return r;
}

} // namespace

// A message begins with a little-endian 16-bit flag word, and one without entries is just that
// word.
TEST(CusConValues, FlagWordAndEmptyLists)
{
    const BinaryConverter &c = cusConConverter();
    // Bit 0 must be set and bit 1 means bypass. Other bits are refused, in the low byte (0x0005)
    // as in the high one (0x0101). One byte is too short for the word, while a single byte after
    // it is too short for an entry and is ignored.
    struct Case
    {
        const char *hex;
        bool accepted;
        bool bypass;
    } cases[] = {{"0100", true, false},  {"0300", true, true}, {"0500", false, false},
                 {"0200", false, false}, {"01", false, false}, {"010001", true, false},
                 {"0101", false, false}};
    for (const Case &k : cases) {
        const auto v = c.parseCusConValues(hexBytes(k.hex));
        ASSERT_EQ(v.has_value(), k.accepted) << k.hex;
        if (v) {
            EXPECT_EQ(v->bypass, k.bypass) << k.hex;
            EXPECT_TRUE(v->values.isEmpty()) << k.hex;
        }
    }
    EXPECT_EQ(c.cusConValuesToBytes(CusConValues{}), hexBytes("0100"));
    EXPECT_EQ(c.cusConValuesToBytes(CusConValues{true, {}}), hexBytes("0300"));
}

// An entry has a three-byte header of type, bypass flag and payload length, followed by the
// payload. Multi-byte numbers are little-endian, so 765 = 0x02FD appears as fd02 and 960 = 0x03C0
// as c0030000.
TEST(CusConValues, EntriesByteForByte)
{
    const BinaryConverter &c = cusConConverter();
    CusConValues values;
    values.bypass = true;
    values.values << valueOf(CusConCtlType::Gain, QVariant::fromValue(GainPair(true, -3.5)), true)
                  << valueOf(CusConCtlType::Delay, 960.0)
                  << valueOf(CusConCtlType::Mute, QVariant::fromValue(CusConMuteValue::PartiallyMuted))
                  << valueOf(CusConCtlType::LevelMeter, QVariant())
                  << valueOf(CusConCtlType::EqParametric, QVariant::fromValue(bands(1)));
    // Gain: -3.5 dB * 10 + 800 = 765 (0x02FD); delay 960 samples; band: quality 0.5 -> 200, type 0, active,
    // gain -6 dB -> 740 (0x02E4), 100 Hz -> 200.
    const QByteArray expected = hexBytes("0300"
                                         "000103"
                                         "01fd02"
                                         "010004"
                                         "c0030000"
                                         "020001"
                                         "02"
                                         "030000"
                                         "04000c"
                                         "c8000000"
                                         "00d0"
                                         "e402"
                                         "c800"
                                         "0000");
    // Comparing hex text makes a mismatch readable in the test output.
    EXPECT_EQ(c.cusConValuesToBytes(values).toHex(), expected.toHex());
    const auto back = c.parseCusConValues(expected);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->bypass);
    ASSERT_EQ(back->values.size(), 5);
    // The way back is (765 - 800) / 10 = -3.5, with the leading byte 01 as the true of the pair.
    EXPECT_EQ(back->values[0].value.value<GainPair>(), GainPair(true, -3.5));
    EXPECT_TRUE(back->values[0].bypass);
    EXPECT_DOUBLE_EQ(back->values[1].value.toDouble(), 960.0);
    EXPECT_EQ(back->values[2].value.value<CusConMuteValue>(), CusConMuteValue::PartiallyMuted);
    // The level meter is written with length 0 and comes back as an invalid variant, yet it keeps
    // its place in the list.
    EXPECT_FALSE(back->values[3].value.isValid());
    EXPECT_EQ(back->values[4].value.value<CusConEqValue>(), bands(1));
}

// A gain that does not convert becomes false and 0 dB. That is 0 * 10 + 800 = 800 = 0x0320, so the
// payload is not all zero bytes.
TEST(CusConValues, ValuesThatDoNotConvertAreWrittenAsZero)
{
    const BinaryConverter &c = cusConConverter();
    EXPECT_EQ(c.cusConValueBytes(valueOf(CusConCtlType::Gain, QStringLiteral("loud"))), hexBytes("002003"));
    EXPECT_EQ(c.cusConValueBytes(valueOf(CusConCtlType::Mute, QVariant())), hexBytes("00"));
    EXPECT_EQ(c.cusConValueBytes(valueOf(CusConCtlType::EqParametric, 5)), QByteArray());
    // Header and payload are made by separate calls and must agree: an EQ that does not convert
    // has no payload, so its header has to state length 0.
    EXPECT_EQ(c.tlvHeader(valueOf(CusConCtlType::EqParametric, 5)), hexBytes("040000"));
}

// The length field is one byte. 21 bands need 21 * 12 = 252 and fit, while 22 would need 264 and
// no longer do.
TEST(CusConValues, EqOfMoreThan21BandsIsCutSoThatItsLengthStaysTrue)
{
    const BinaryConverter &c = cusConConverter();
    const CusConValue v = valueOf(CusConCtlType::EqParametric, QVariant::fromValue(bands(22)));
    const QByteArray entry = c.cusConValueListToBytes({v});
    ASSERT_EQ(entry.size(), 3 + 21 * 12);
    EXPECT_EQ(quint8(entry.at(2)), 252);
    const auto back = c.parseCusConValueList(entry);
    ASSERT_TRUE(back.has_value());
    // The cut drops bands from the end, so the first 21 come back unchanged.
    EXPECT_EQ(back->at(0).value.value<CusConEqValue>().bands(), bands(21).bands());
    // The definition's layouts are not values: they keep every band.
    EXPECT_EQ(c.eqValuesToBytes(bands(22)).size(), 22 * 12);
}

// One bad entry makes the whole message yield no result, while unknown types and leftovers too
// short for a header do not.
TEST(CusConValues, HostileEntries)
{
    const BinaryConverter &c = cusConConverter();
    // The length must match the type: 3 for gain, 4 for delay, 1 for mute, and a multiple of 12
    // for an EQ, with 0 allowed. A level meter may have any payload, as it is not read. An unknown
    // type is stepped over by its length but still counts as an entry, hence the 2 values in that
    // case.
    struct Case
    {
        const char *what;
        QByteArray bytes;
        int values; // -1: no result
    } cases[] = {
        {"length past the end",
         hexBytes("0100"
                  "000105"
                  "010203"),
         -1},
        {"gain of 2 bytes",
         hexBytes("0100"
                  "000002"
                  "0102"),
         -1},
        {"delay of 3 bytes",
         hexBytes("0100"
                  "010003"
                  "010203"),
         -1},
        {"mute of 2 bytes",
         hexBytes("0100"
                  "020002"
                  "0101"),
         -1},
        {"EQ of 13 bytes",
         hexBytes("0100"
                  "04000d") +
             QByteArray(13, '\0'),
         -1},
        {"EQ of 0 bytes",
         hexBytes("0100"
                  "040000"),
         1},
        {"level meter of 2 bytes, then a mute",
         hexBytes("0100"
                  "030002"
                  "ffff"
                  "020001"
                  "01"),
         2},
        {"unknown type skipped",
         hexBytes("0100"
                  "630001"
                  "07"
                  "020001"
                  "00"),
         2},
        {"two trailing bytes ignored",
         hexBytes("0100"
                  "020001"
                  "01"
                  "0200"),
         1},
    };
    for (const Case &k : cases) {
        const auto v = c.parseCusConValues(k.bytes);
        if (k.values < 0) {
            EXPECT_FALSE(v.has_value()) << k.what;
            continue;
        }
        ASSERT_TRUE(v.has_value()) << k.what;
        EXPECT_EQ(v->values.size(), k.values) << k.what;
    }
    // The meter's two bytes have to be consumed although its value stays invalid. Otherwise the
    // mute behind them would be read from the wrong position.
    const auto meter = c.parseCusConValues(hexBytes("0100"
                                                    "030002"
                                                    "ffff"
                                                    "020101"
                                                    "01"));
    ASSERT_TRUE(meter.has_value());
    EXPECT_FALSE(meter->values[0].value.isValid());
    EXPECT_EQ(meter->values[1].type, CusConCtlType::Mute);
    EXPECT_TRUE(meter->values[1].bypass);
    EXPECT_EQ(meter->values[1].value.value<CusConMuteValue>(), CusConMuteValue::Muted);
}

// A wrong length gives an empty result, but a band record with bad content throws, both inside a
// message and when parsed directly.
TEST(CusConValues, BadBandRecordsThrowTheirText)
{
    const BinaryConverter &c = cusConConverter();
    // Bits 8 to 11 of the flags hold the EQ type: 0xCA00 has type 10, the last one accepted, and
    // 0xCB00 has 11. A record without the top bit is invalid, as 0x4300 shows. The type is checked
    // first, since 0x4B00 breaks both rules and reports the type. An empty text stands for no
    // failure.
    struct Case
    {
        quint16 flags;
        const char *text;
    } cases[] = {{0x4300, "IllegalCusConValue: tBiquad invalid"},
                 {0xCB00, "IllegalCusConValue: Unsupported EqType 11"},
                 {0x4B00, "IllegalCusConValue: Unsupported EqType 11"},
                 {0xCA00, ""},
                 {0x8000, ""}};
    for (const Case &k : cases) {
        const QByteArray message = hexBytes("0100"
                                            "04000c") +
                                   bandRecord(k.flags);
        EXPECT_EQ(failureOf([&] { c.parseCusConValues(message); }), QString::fromLatin1(k.text)) << k.flags;
        // parseEqValues removes what it reads from its argument, so it gets a record of its own.
        QByteArray payload = bandRecord(k.flags);
        EXPECT_EQ(failureOf([&] { c.parseEqValues(payload, 1); }), QString::fromLatin1(k.text)) << k.flags;
    }
}

// The payload parsers take bytes off the front of the array they are given and leave the rest for
// the caller.
TEST(CusConValues, SinglePayloadsConsumeWhatTheyRead)
{
    const BinaryConverter &c = cusConConverter();
    QByteArray bytes = hexBytes("012003"
                                "ee");
    const auto gain = c.parseCusConValue(bytes, CusConCtlType::Gain, 6501);
    ASSERT_TRUE(gain.has_value());
    // The bytes 20 03 are 0x0320 = 800, which is 0 dB. Three bytes are consumed and ee remains.
    EXPECT_EQ(gain->value<GainPair>(), GainPair(true, 0.0));
    EXPECT_EQ(bytes, hexBytes("ee"));

    QByteArray shortDelay = hexBytes("010203");
    EXPECT_FALSE(c.parseCusConValue(shortDelay, CusConCtlType::Delay, 6502).has_value());
    QByteArray none;
    EXPECT_FALSE(c.parseCusConValue(none, CusConCtlType::Mute, 6502).has_value());
    // A level meter has no value to parse, so the result is empty even though a byte is there.
    QByteArray meter = hexBytes("00");
    EXPECT_FALSE(c.parseCusConValue(meter, CusConCtlType::LevelMeter, 6502).has_value());

    // floor(size / 12) records, the rest left.
    QByteArray eq = bandRecord(0xD100) + bandRecord(0xC000) + hexBytes("0102");
    const auto v = c.parseCusConValue(eq, CusConCtlType::EqParametric, 6502);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->value<CusConEqValue>().bands().size(), 2);
    EXPECT_EQ(eq, hexBytes("0102"));
}

// The caller states the number of records. Too few bytes throw, and bytes beyond the last record
// stay in the array.
TEST(CusConValues, ShortBandRecordsAreSplitOffFailures)
{
    const BinaryConverter &c = cusConConverter();
    // These are 12 + 5 = 17 bytes for two records: the first is read in full, and the second finds
    // only the 5 bytes named in the message.
    QByteArray bytes = bandRecord(0xD000) + QByteArray(5, '\0');
    EXPECT_EQ(failureOf([&] { c.parseEqValues(bytes, 2); }),
              QStringLiteral("Failed parsing binary data: Tried reading 12 bytes, but only 5 bytes left"));
    QByteArray exact = bandRecord(0xD000) + bandRecord(0xD405) + hexBytes("aa");
    const CusConEqValue eq = c.parseEqValues(exact, 2);
    ASSERT_EQ(eq.bands().size(), 2);
    // The type of 0xD405 is the 4 in bits 8 to 11; the 05 in the low byte does not affect it. The
    // values below are 2000 / 2, 800 / 400 and (830 - 800) / 10.
    EXPECT_EQ(eq.bands()[1].eqType, 4);
    EXPECT_TRUE(eq.bands()[1].active);
    EXPECT_DOUBLE_EQ(eq.bands()[1].frequency, 1000.0);
    EXPECT_DOUBLE_EQ(eq.bands()[1].quality, 2.0);
    EXPECT_DOUBLE_EQ(eq.bands()[1].gain, 3.0);
    EXPECT_EQ(exact, hexBytes("aa"));
}
