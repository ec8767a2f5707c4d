/*
 * Feeds hand-made byte blocks to the readers of device settings. A block is a chain of records,
 * each with a type byte, a length byte that counts these two as well, and then the values. The
 * readers for record 1 and for the master gain look in the first block, the one for record 4 in
 * the block of the requested component. Missing or overrunning records must lead to defaults and
 * not to a read past the end.
 */
#include "logic/presets/settingsrecords.h"

#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/stubdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A record 4 of 50 bytes: flag byte 28, model number at 30, name from 32.
QByteArray record4(bool numbered, quint16 number, const QByteArray &name)
{
    QByteArray r(50, '\0');
    r[0] = 4;
    r[1] = 50;
    r[28] = numbered ? 1 : 0;
    // Low byte first: 0x1234 is stored as 34 12.
    r[30] = char(number & 0xff);
    r[31] = char(number >> 8);
    // As many bytes are replaced as are put in, so the record stays 50 long. A short name is
    // followed by zeros, while one of 18 characters fills the field and has no zero behind it.
    r.replace(32, qMin(name.size(), 18), name.left(18));
    return r;
}

} // namespace

TEST(SettingsRecords, InputKindOfRecord1)
{
    // The kind is the byte after the header, so a record needs a length of at least 3 to count.
    // The scan moves on by the length: for 01 01 04 03 00 it advances one byte and finds 01 04 03
    // 00, kind 3. A length of 0 would never advance and therefore ends it.
    const struct
    {
        const char *what;
        Ost::DdeList blocks;
        int kind;
    } cases[] = {
        {"no block", {}, 0},
        {"empty block", {QByteArray()}, 0},
        {"one byte", {hex("01")}, 0},
        {"two bytes", {hex("0104")}, 0},
        {"three bytes: header and value", {hex("010302")}, 2},
        {"full record", {hex("01040300")}, 3},
        {"after another record", {hex("0203aa") + hex("01040200")}, 2},
        {"length 0 ends the scan", {hex("0300") + hex("01040300")}, 0},
        {"length 1 overlaps the next header", {hex("0101040300")}, 3},
        {"overrunning record", {hex("010803")}, 0},
        {"overrun keeps the earlier one", {hex("01040100") + hex("01080300")}, 1},
        {"header only", {hex("0102") + hex("0203aa")}, 0},
        {"later record wins", {hex("01040100") + hex("01040300")}, 3},
        {"longer record is cut", {hex("0106030000ff")}, 3},
        {"only the first block", {hex("0203aa"), hex("01040300")}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::findTlvRecord1(c.blocks), c.kind) << c.what;
}

TEST(SettingsRecords, ComponentRecord4)
{
    OstTest::DeviceFields fields;
    fields.type = 130;
    const Ost::DeviceData plain = OstTest::device(fields);
    // The two devices differ in the vendor alone, which decides whether the same record is read as
    // a number or as a name.
    fields.vendor = 4;
    const Ost::DeviceData vendor4 = OstTest::device(fields);

    const QByteArray name18("ABCDEFGHIJKLMNOPQR");
    // The first field of a result is 0 for nothing, 1 for a number and 2 for a name. The flag byte
    // matters for the number only: with vendor 4 an unnumbered record still gives its name. In a
    // record of 4 bytes the flag at 28 lies outside and counts as not set, and the name is empty.
    const struct
    {
        const char *what;
        Ost::DdeList blocks;
        int component;
        Tav::ComponentRecord4 plain, vendor4;
    } cases[] = {
        {"numbered", {record4(true, 0x1234, "Top")}, 0, {1, 0x1234, {}}, {2, 0, "Top"}},
        {"unnumbered", {record4(false, 7, "Top")}, 0, {0, 0, {}}, {2, 0, "Top"}},
        {"18 characters without zero", {record4(true, 9, name18)}, 0, {1, 9, {}}, {2, 0, name18}},
        {"two records, the later wins",
         {record4(true, 1, "One") + record4(true, 2, "Two")},
         0,
         {1, 2, {}},
         {2, 0, "Two"}},
        {"second component",
         {record4(true, 1, "One"), hex("0203aa") + record4(true, 5, "Five")},
         1,
         {1, 5, {}},
         {2, 0, "Five"}},
        {"component out of range", {record4(true, 1, "One")}, 1, {}, {}},
        {"negative component", {record4(true, 1, "One")}, -1, {}, {}},
        {"overrunning", {record4(true, 1, "One").left(49)}, 0, {}, {}},
        {"missing", {hex("0203aa")}, 0, {}, {}},
        {"two bytes left are no record", {hex("0203aa0402")}, 0, {}, {}},
        {"short record: flag beyond it", {hex("0404aabb")}, 0, {0, 0, {}}, {2, 0, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Tav::readComponentRecord4(plain, c.blocks, c.component), c.plain);
        EXPECT_EQ(Tav::readComponentRecord4(vendor4, c.blocks, c.component), c.vendor4);
    }
}

TEST(SettingsRecords, MasterGainExtension)
{
    // Raw gain with factor 10 and offset 800, as the "gain" items of the descriptions.
    Ost::PresetDescription description;
    // The gain is (raw - 800) / 10, with the low byte first: f6 02 is 0x02f6 = 758 and gives -4.2
    // dB, e8 03 is 1000 and gives +20 dB. Mute is the lowest bit of byte 4, so fe leaves it off,
    // as does a record that ends before that byte.
    Ost::ItemProperties *gain = description.addItemProperties("Gain", "gain", QMetaType::Double);
    gain->setFactor(10);
    gain->setOffset(800);
    const struct
    {
        const char *what;
        Ost::DdeList blocks;
        double gain;
        bool mute;
        bool warned;
    } cases[] = {
        {"no block", {}, 0.0, false, true},
        {"no record 3", {hex("01040300")}, 0.0, false, true},
        {"0 dB", {hex("030620030000")}, 0.0, false, false},
        {"-80 dB muted", {hex("030600000100")}, -80.0, true, false},
        {"+20 dB, other bits of byte 4", {hex("0306e803fe00")}, 20.0, false, false},
        {"after record 1", {hex("01040300") + hex("0306f6020100")}, -4.2, true, false},
        {"header and gain only", {hex("0304f602")}, -4.2, false, false},
        {"overrunning", {hex("0308f6020100")}, 0.0, false, true},
        {"only the main block", {QByteArray(), hex("0306f6020100")}, 0.0, false, true},
    };
    for (const auto &c : cases) {
        OstTest::StubDevice dev;
        dev.data = OstTest::device(6500);
        dev.blocks = c.blocks;
        // Created anew for each case before the read, so that it holds the messages of this case
        // alone.
        const OstTest::LogCapture capture;
        const Tav::MasterGain result = Tav::readMasterGainExtension(&dev, &description);
        EXPECT_NEAR(result.gain, c.gain, 1e-9) << c.what;
        EXPECT_EQ(result.mute, c.mute) << c.what;
        EXPECT_EQ(
            capture.all(),
            c.warned ? QStringList{"Received no Master Gain Extension from device \"dev\" Assuming defaults."}
                     : QStringList())
            << c.what;
    }
    const OstTest::LogCapture capture;
    // Without a device the defaults come back silently, unlike a device that sends no record.
    const Tav::MasterGain none = Tav::readMasterGainExtension(nullptr, &description);
    EXPECT_EQ(none.gain, 0.0);
    EXPECT_FALSE(none.mute);
    EXPECT_TRUE(capture.all().isEmpty());
}
