/*
 * Checks the reading of monitoring payloads against byte strings built from Python struct
 * expressions. A payload holds a leading byte, the counts of inputs, outputs and descriptors, a
 * (tag, length) pair per descriptor, the item data, one float per input and output, and with tag 4
 * a 12-byte record per output. Each part starts where the one before it ends, so levels and
 * records can only be found through the lengths read earlier. Truncated payloads therefore matter
 * as much as whole ones, and the tests fix which defaults they yield.
 */
#include "core/device/protocol/monitoringdata.h"

#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

using Ost::MonitoringData;
using OstTest::pyBytes;

namespace {

// 01 00 02 01 02 10, a 16-byte SpeakerSummary (loads 200 and 51, factors 0.5, 0.25, 2.0), two output levels.
QByteArray summaryPayload()
{
    // The whole payload is 30 bytes: 6 of header and descriptor, the item at offsets 6 to 21 (two
    // loads, two padding bytes, three floats) and the levels from offset 22.
    return pyBytes(QStringLiteral("struct.pack('<BBBBBB', 1, 0, 2, 1, 2, 16)"
                                  " + struct.pack('<BBxxfff', 200, 51, 0.5, 0.25, 2.0)"
                                  " + struct.pack('<ff', 0.75, 0.125)"));
}

} // namespace

TEST(MonitoringData, Validity)
{
    struct Case
    {
        const char *python;
        bool valid;
    };
    // One input and one output need 4 + 8 = 12 bytes, so the row with one float and three zero
    // bytes fails at 11. Without levels and descriptors the four leading bytes are a complete
    // payload.
    const Case cases[] = {
        {"b'\\x01\\x01\\x01'", false},
        {"struct.pack('<BBBB', 0, 1, 1, 0) + struct.pack('<ff', 1.0, 0.5)", false},
        {"struct.pack('<BBBB', 1, 1, 1, 0) + struct.pack('<ff', 1.0, 0.5)", true},
        {"struct.pack('<BBBB', 1, 1, 1, 0) + struct.pack('<f', 1.0) + b'\\0\\0\\0'", false},
        {"struct.pack('<BBBB', 1, 0, 0, 0)", true},
        // Descriptors cut short.
        {"struct.pack('<BBBBB', 1, 0, 0, 2, 2)", false},
        // Tag 4 with two outputs needs 24 record bytes after the levels.
        {"struct.pack('<BBBBBB', 1, 0, 2, 1, 4, 0) + struct.pack('<ff', 1, 1) + bytes(24)", true},
        {"struct.pack('<BBBBBB', 1, 0, 2, 1, 4, 0) + struct.pack('<ff', 1, 1) + bytes(23)", false},
        // Item lengths move the levels.
        {"struct.pack('<BBBBBB', 1, 1, 0, 1, 9, 3) + bytes(3) + struct.pack('<f', 1)", true},
        {"struct.pack('<BBBBBB', 1, 1, 0, 1, 9, 3) + bytes(2) + struct.pack('<f', 1)", false},
    };
    for (const Case &c : cases) {
        const MonitoringData data(pyBytes(QString::fromLatin1(c.python)));
        EXPECT_EQ(data.isValid(), c.valid) << c.python;
        // An invalid payload gives no levels at all, even where one is whole, like the first float
        // of the 11-byte row.
        if (!c.valid) {
            EXPECT_TRUE(data.inputLevels().isEmpty()) << c.python;
            EXPECT_TRUE(data.outputLevels().isEmpty()) << c.python;
        }
    }
    EXPECT_FALSE(MonitoringData().isValid());
}

TEST(MonitoringData, LevelsFollowTheItems)
{
    const MonitoringData plain(
        pyBytes(QStringLiteral("struct.pack('<BBBB', 1, 1, 1, 0) + struct.pack('<ff', 1.0, 0.5)")));
    ASSERT_TRUE(plain.isValid());
    EXPECT_EQ(plain.inputLevels(), QVector<float>{1.0f});
    EXPECT_EQ(plain.outputLevels(), QVector<float>{0.5f});
    EXPECT_FALSE(plain.hasExtension(MonitoringData::SpeakerSummary));

    // An unknown item of 3 bytes and a later SpeakerSummary descriptor replacing the first.
    const MonitoringData items(pyBytes(QStringLiteral(
        "struct.pack('<BBBBBBBBBB', 1, 2, 1, 3, 9, 3, 2, 4, 2, 16) + bytes(3) + bytes(4)"
        " + struct.pack('<BBxxfff', 10, 20, 1.5, 2.5, 3.5) + struct.pack('<fff', 0.1, 0.2, 0.3)")));
    // Four leading bytes, three descriptors and items of 3, 4 and 16 bytes put the levels at
    // offset 33. The loads must come from the second tag 2 item at offset 17, not from the 4-byte
    // one at offset 13.
    ASSERT_TRUE(items.isValid());
    EXPECT_EQ(items.inputLevels(), (QVector<float>{0.1f, 0.2f}));
    EXPECT_EQ(items.outputLevels(), QVector<float>{0.3f});
    EXPECT_TRUE(items.hasExtension(9));
    EXPECT_EQ(items.speakerRmsLimiterLoad(), 10);
    EXPECT_EQ(items.summaryFactor3(), 3.5f);
}

TEST(MonitoringData, SpeakerSummary)
{
    const QByteArray payload = summaryPayload();
    const MonitoringData data(payload);
    ASSERT_TRUE(data.isValid());
    EXPECT_TRUE(data.hasExtension(MonitoringData::SpeakerSummary));
    EXPECT_EQ(data.speakerRmsLimiterLoad(), 200);
    EXPECT_EQ(data.powerSupplyRmsLimiterLoad(), 51);
    EXPECT_EQ(data.summaryFactor1(), 0.5f);
    EXPECT_EQ(data.summaryFactor2(), 0.25f);
    EXPECT_EQ(data.summaryFactor3(), 2.0f);
    EXPECT_EQ(data.outputLevels(), (QVector<float>{0.75f, 0.125f}));
    EXPECT_FALSE(MonitoringData(payload.chopped(1)).isValid());

    // Too short an item, or an item the payload does not hold: defaults, never a read past the end.
    const QByteArray shortItem =
        pyBytes(QStringLiteral("struct.pack('<BBBBBB', 1, 0, 0, 1, 2, 12) + bytes(12)"));
    // Twelve bytes leave only 6 of the 16 item bytes. shortItem, in contrast, is complete by its
    // own length of 12 and thus valid, but too small for a summary.
    const QByteArray cutItem = payload.left(12);
    for (const QByteArray &bytes : {shortItem, cutItem}) {
        const MonitoringData d(bytes);
        // hasExtension() tells only that the descriptor is listed, not that its data could be
        // read. A factor of -1 shows that nothing was read; a load of 0 does not, since it may
        // also be a real value.
        EXPECT_TRUE(d.hasExtension(MonitoringData::SpeakerSummary));
        EXPECT_EQ(d.speakerRmsLimiterLoad(), 0);
        EXPECT_EQ(d.powerSupplyRmsLimiterLoad(), 0);
        EXPECT_EQ(d.summaryFactor1(), -1.0f);
        EXPECT_EQ(d.summaryFactor2(), -1.0f);
        EXPECT_EQ(d.summaryFactor3(), -1.0f);
    }
    EXPECT_TRUE(MonitoringData(shortItem).isValid());
    EXPECT_FALSE(MonitoringData(cutItem).isValid());
}

TEST(MonitoringData, OutputRecordsOrTheirDefaults)
{
    // The records start at offsets 14 and 26, after 6 bytes of header and descriptor and 8 of
    // levels. Each has two floats, one byte and three padding bytes.
    const QByteArray withRecords = pyBytes(
        QStringLiteral("struct.pack('<BBBBBB', 1, 0, 2, 1, 4, 0) + struct.pack('<ff', 1, 1)"
                       " + struct.pack('<ffB3x', 0.5, 0.25, 77) + struct.pack('<ffB3x', 0.125, 2.0, 255)"));
    const MonitoringData data(withRecords);
    ASSERT_TRUE(data.isValid());
    const auto first = data.outputRecord(0);
    EXPECT_EQ(first.peakLimiterGain, 0.5f);
    EXPECT_EQ(first.rmsLimiterGain, 0.25f);
    EXPECT_EQ(first.rmsValue, 77);
    const auto second = data.outputRecord(1);
    EXPECT_EQ(second.peakLimiterGain, 0.125f);
    EXPECT_EQ(second.rmsLimiterGain, 2.0f);
    EXPECT_EQ(second.rmsValue, 255);

    const MonitoringData noTag(
        pyBytes(QStringLiteral("struct.pack('<BBBB', 1, 0, 2, 0) + struct.pack('<ff', 1, 1)")));
    const MonitoringData cut(withRecords.chopped(1));
    // The rows cover an output past the count, a negative one, a payload without tag 4, and a cut
    // payload inside and outside its output count. The byte missing from cut is only padding of
    // record 1, yet that record counts as absent, so its 255 is not returned.
    const std::pair<const MonitoringData *, int> defaults[] = {
        {&data, 2}, {&data, -1}, {&noTag, 0}, {&cut, 1}, {&cut, 5},
    };
    for (const auto &[d, output] : defaults) {
        const auto r = d->outputRecord(output);
        EXPECT_EQ(r.peakLimiterGain, 1.0f) << output;
        EXPECT_EQ(r.rmsLimiterGain, 1.0f) << output;
        EXPECT_EQ(r.rmsValue, 0) << output;
    }
    // The first record of the cut payload is still whole.
    EXPECT_EQ(cut.outputRecord(0).rmsValue, 77);
}
