/*
 * Checks how input priority entries turn into a binary record and back, against descriptions built
 * from small XML texts. The values go through appendInputPriority, which scales gain and threshold
 * to 16-bit codes using the item properties of the description, then through inputPriorityRecord
 * to 66 bytes, and return through inputPrioritiesFromRecord or inputPrioritiesFromBlocks. Expected
 * bytes come from Python struct expressions or from entries packed by hand, so the layout is not
 * only compared with itself. Errors are checked for missing items, refused values and bad indexes.
 */
#include "core/preset/exception.h"
#include "core/preset/inputpriority.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"

#include "tests/core/preset/descriptionfixture.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Ost;
using OstTest::pyBytes;

namespace {

// Each gain item has its own transform, so that a code tells which item made it.
QByteArray priorityXml(const QByteArray &leaveOut = {})
{
    // A code is value * factor + offset, rounded. With these numbers the lowest value of each item
    // lands on code 0 or above: analog-gain -100 * 10 + 1000 = 0, rariza-gain -120 * 2 + 300 = 60.
    const QByteArray items[][2] = {
        {"analog-gain", "<min>-100</min><max>20</max><transform-factor>10</transform-factor>"
                        "<transform-offset>1000</transform-offset>"},
        {"aes-gain", "<min>-120</min><max>40</max><transform-factor>10</transform-factor>"
                     "<transform-offset>1200</transform-offset>"},
        {"rariza-gain", "<min>-120</min><max>40</max><transform-factor>2</transform-factor>"
                        "<transform-offset>300</transform-offset>"},
        // Its top codes do not fit the 16-bit field.
        {"fallback-threshold", "<min>-1000</min><max>6000</max><transform-factor>10</transform-factor>"
                               "<transform-offset>10000</transform-offset>"},
    };
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="prio">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
)";
    // The default argument equals none of the tags, so all four items are written. Naming one tag
    // gives a description that is complete but for that item.
    for (const auto &item : items) {
        if (item[0] == leaveOut)
            continue;
        xml += "  <tree-item-properties><name>" + item[0] + "</name><xml-tag>" + item[0] +
               "</xml-tag><type bits=\"16\">double</type>" + item[1] + "</tree-item-properties>\n";
    }
    return xml + "</configuration>\n";
}

// One 8-byte entry as Python packs it.
QString entryPy(int gainCode, int flags, int type, int thresholdCode)
{
    // The format is little-endian without padding: gain code, flags, type byte, a zero byte and
    // threshold code, 2 + 2 + 1 + 1 + 2 = 8 bytes. The result is only text; pyBytes turns the
    // whole expression into bytes.
    return QStringLiteral("struct.pack('<HHBBH', %1, %2, %3, 0, %4)")
        .arg(gainCode)
        .arg(flags)
        .arg(type)
        .arg(thresholdCode);
}

// The same 8 bytes as one integer, lowest byte first: gain code in bits 0 to 15, flags from 16,
// type from 32, threshold code from 48. Bits 40 to 47 stay zero and match the zero byte in
// entryPy.
quint64 entry(quint16 gainCode, quint16 flags, quint8 type, quint16 thresholdCode)
{
    // The casts must come before the shifts: the small types would promote to int, where a shift
    // by 32 or 48 is undefined.
    return gainCode | quint64(flags) << 16 | quint64(type) << 32 | quint64(thresholdCode) << 48;
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own description
// holding all four items.
class InputPriority : public ::testing::Test
{
protected:
    std::unique_ptr<PresetDescription> description = descriptionFrom(priorityXml());
};

} // namespace

TEST_F(InputPriority, GainItemFollowsTheInputType)
{
    // The cases sit at the edges of the ranges: 7 to 9 and 23 to 25 take aes-gain, 10 to 15 take
    // rariza-gain, and the rest take analog-gain. That includes 26 and 255, which lie past the
    // last known input type and still get an item instead of an error.
    const struct
    {
        int type;
        const char *tag;
    } cases[] = {
        {0, "analog-gain"},  {3, "analog-gain"},  {6, "analog-gain"},   {7, "aes-gain"},
        {8, "aes-gain"},     {9, "aes-gain"},     {10, "rariza-gain"},  {12, "rariza-gain"},
        {15, "rariza-gain"}, {16, "analog-gain"}, {22, "analog-gain"},  {23, "aes-gain"},
        {25, "aes-gain"},    {26, "analog-gain"}, {255, "analog-gain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gainPropertiesForInputType(*description, c.type).xmlTag(), QString::fromLatin1(c.tag))
            << c.type;
}

TEST_F(InputPriority, AppendedEntriesMakeTheRecordPythonPacks)
{
    // Flag bit 0 marks an entry in use and bit 1 holds the mode, so mode 0 gives flags 1 and mode
    // 1 gives flags 3.
    InputPriorities entries;
    appendInputPriority(entries, 8, -3.5, -60.0, *description, 0); // aes: 1165, threshold 9400
    appendInputPriority(entries, 12, 1.25, 12.34, *description,
                        1); // rariza: 302.5 rounds up to 303; 10123.4 to 10123
    appendInputPriority(entries, 3, -100.0, -1000.0, *description,
                        2); // analog: 0; 0; mode 2 sets no mode bit
    // The header is type 8 and length 66, where the length counts the two header bytes too. Three
    // entries fill 24 of the 64 payload bytes, and 40 zero bytes stand for the five free slots.
    const QByteArray expected =
        pyBytes(QStringLiteral("struct.pack('<BB', 8, 66) + %1 + %2 + %3 + bytes(40)")
                    .arg(entryPy(1165, 1, 8, 9400), entryPy(303, 3, 12, 10123), entryPy(0, 1, 3, 0)));
    // Comparing as hex keeps a failure message readable.
    EXPECT_EQ(inputPriorityRecord(entries).toHex(), expected.toHex());

    EXPECT_EQ(inputPrioritiesFromRecord(expected), entries);
    EXPECT_EQ(inputPriorityTypes(entries), (QVector<int>{8, 12, 3}));
    EXPECT_EQ(inputPriorityType(entries, 1), 12u);
}

TEST_F(InputPriority, ValuesReadBackAsTheirItemCanHoldThem)
{
    // Each gain goes to a code and back, so it returns on the grid of its item. For type 8, 1.26 *
    // 10 + 1200 = 1212.6 becomes 1213, which reads as 1.3; for type 12, 1.26 * 2 + 300 = 302.52
    // becomes 303, which reads as 1.5. The last two rows are range limits and come back unchanged.
    const struct
    {
        int type;
        double gain, gainBack;
    } cases[] = {
        {8, 1.26, 1.3},   // aes-gain, tenths
        {12, 1.26, 1.5},  // rariza-gain, halves
        {3, -7.04, -7.0}, // analog-gain, tenths
        {24, -120.0, -120.0}, {14, 40.0, 40.0},
    };
    InputPriorities entries;
    for (const auto &c : cases)
        appendInputPriority(entries, c.type, c.gain, -55.25, *description, 0);
    const InputPriorities read = inputPrioritiesFromRecord(inputPriorityRecord(entries));
    // Has to stop the test on a mismatch, since the loop below uses the same index for cases.
    ASSERT_EQ(read.size(), 5);
    for (int i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(inputPriorityGain(read, *description, i), cases[i].gainBack);
        EXPECT_DOUBLE_EQ(inputPriorityThreshold(read, *description, i), -55.2); // 9447.5 rounds up
    }
}

TEST_F(InputPriority, RecordHoldsTheFirstEightEntries)
{
    InputPriorities entries;
    // Ten appends succeed: the list itself has no limit of eight. The cut happens when the record
    // is built, and entries 8 and 9 are dropped without an error.
    for (int i = 0; i < 10; ++i)
        appendInputPriority(entries, i, -double(i), 0.0, *description, 0);
    const QByteArray record = inputPriorityRecord(entries);
    ASSERT_EQ(record.size(), 66);
    EXPECT_EQ(inputPrioritiesFromRecord(record), entries.mid(0, 8));
}

TEST_F(InputPriority, EmptyListAndFreeSlots)
{
    // An empty list still gives a full-size record: type 8, length 0x42 = 66 and 64 zero bytes.
    const QByteArray empty = inputPriorityRecord({});
    EXPECT_EQ(empty, QByteArray::fromHex("0842") + QByteArray(64, '\0'));
    EXPECT_TRUE(inputPrioritiesFromRecord(empty).isEmpty());

    // Slot 0 free, slot 1 in use; an entry with only the mode bit is not in use.
    const QByteArray record =
        pyBytes(QStringLiteral("struct.pack('<BB', 8, 66) + %1 + %2 + %3 + bytes(40)")
                    .arg(entryPy(0, 0, 0, 0), entryPy(1100, 1, 4, 9000), entryPy(5, 2, 6, 7)));
    // A free slot is skipped and does not end the reading. The result is packed together, so the
    // entry from slot 1 gets index 0 and slot numbers are lost.
    EXPECT_EQ(inputPrioritiesFromRecord(record), InputPriorities{entry(1100, 1, 4, 9000)});

    // One byte less than the length in the header is an error here, whereas
    // inputPrioritiesFromBlocks passes over such a record.
    EXPECT_THROW(inputPrioritiesFromRecord(record.left(65)), SplitOffParseFailed);
}

TEST_F(InputPriority, RecordIsFoundInTheFirstBlock)
{
    const QByteArray a = inputPriorityRecord({entry(1, 1, 1, 1)});
    const QByteArray b = inputPriorityRecord({entry(2, 1, 2, 2), entry(3, 1, 3, 3)});
    // A record of another type, 3, whose length 5 again includes its header. The search has to
    // step over it by that length to reach what follows.
    const QByteArray other = QByteArray::fromHex("0305aabbcc");
    // Type 8, length 10: header and slot 0; replaces an earlier record whole.
    const QByteArray shortRecord =
        QByteArray::fromHex("080a") + inputPriorityRecord({entry(4, 1, 4, 4)}).mid(2, 8);
    // A block is a run of records, each starting with type and length. The walk ends at a zero
    // length, which could not move it forward, or at a record longer than the bytes left; whatever
    // was found before that point is kept.
    const struct
    {
        const char *name;
        QList<QByteArray> blocks;
        InputPriorities expected;
    } cases[] = {
        {"no block", {}, {}},
        {"empty block", {QByteArray()}, {}},
        {"only record", {a}, {entry(1, 1, 1, 1)}},
        {"after another record", {other + a}, {entry(1, 1, 1, 1)}},
        {"only the first block counts", {other, a}, {}},
        {"later record overwrites", {a + other + b}, {entry(2, 1, 2, 2), entry(3, 1, 3, 3)}},
        {"shorter later record replaces whole", {b + shortRecord}, {entry(4, 1, 4, 4)}},
        {"zero length ends the block", {QByteArray::fromHex("0300") + a}, {}},
        {"record beyond the block is ignored", {a + b.left(65)}, {entry(1, 1, 1, 1)}},
        {"truncated only record", {a.left(40)}, {}},
        {"two bytes left are not read", {other + QByteArray::fromHex("0842")}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inputPrioritiesFromBlocks(c.blocks), c.expected) << c.name;
}

TEST_F(InputPriority, MissingItemTypesNameTheirTag)
{
    for (const char *tag : {"aes-gain", "rariza-gain", "analog-gain", "fallback-threshold"}) {
        SCOPED_TRACE(tag);
        const auto d = descriptionFrom(priorityXml(tag));
        // Picks an input type that needs the missing item. For fallback-threshold the type is 1,
        // whose analog-gain is present, so the error can only come from the threshold.
        const int type = QByteArray(tag) == "aes-gain" ? 7 : QByteArray(tag) == "rariza-gain" ? 10 : 1;
        InputPriorities entries;
        try {
            appendInputPriority(entries, type, 0.0, 0.0, *d, 0);
            ADD_FAILURE() << "no error";
        } catch (const PresetDescriptionError &e) {
            EXPECT_STREQ(e.what(),
                         qPrintable(QStringLiteral("PresetDescriptionError in prio: No item type for tag %1")
                                        .arg(QLatin1String(tag))));
        }
        // A failed append must leave the list as it was, with no half-made entry.
        EXPECT_TRUE(entries.isEmpty());
        // Packed by hand because appendInputPriority refuses to make an entry with this
        // description. It shows that reading a stored entry needs the item as well.
        const InputPriorities stored{entry(0, 1, quint8(type), 0)};
        if (QByteArray(tag) == "fallback-threshold")
            EXPECT_THROW(inputPriorityThreshold(stored, *d, 0), PresetDescriptionError);
        else
            EXPECT_THROW(inputPriorityGain(stored, *d, 0), PresetDescriptionError);
    }
}

TEST_F(InputPriority, RefusedValuesAndIndexes)
{
    InputPriorities entries;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Codes that would wrap in 16 bits, values outside their item and types wider than the byte.
    EXPECT_THROW(appendInputPriority(entries, 3, -200.0, 0.0, *description, 0), IllegalItemData);
    // Code 1250 would fit in 16 bits, so here it is the item's maximum of 20 that refuses the
    // value.
    EXPECT_THROW(appendInputPriority(entries, 3, 25.0, 0.0, *description, 0), IllegalItemData);
    EXPECT_THROW(appendInputPriority(entries, 8, nan, 0.0, *description, 0), IllegalItemData);
    EXPECT_THROW(appendInputPriority(entries, 8, 0.0, 7000.0, *description, 0), IllegalItemData);
    // The reverse case: 6000 is within the item's range, but its code is larger than 65535 and
    // would wrap to 4464.
    EXPECT_THROW(appendInputPriority(entries, 8, 0.0, 6000.0, *description, 0),
                 IllegalItemData); // code 70000
    // Cut to one byte, 263 would become 7 and -1 would become 255, both of which select a gain
    // item, so the check has to come before the narrowing.
    EXPECT_THROW(appendInputPriority(entries, 263, 0.0, 0.0, *description, 0), Exception);
    EXPECT_THROW(appendInputPriority(entries, -1, 0.0, 0.0, *description, 0), Exception);
    EXPECT_TRUE(entries.isEmpty());

    appendInputPriority(entries, 8, 0.0, 0.0, *description, 0);
    // With one entry stored only index 0 exists: -1 lies before it, 1 equals the size and 8 is
    // past the last slot of a record.
    for (int index : {-1, 1, 8}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(inputPriorityType(entries, index), Exception);
        EXPECT_THROW(inputPriorityGain(entries, *description, index), Exception);
        EXPECT_THROW(inputPriorityThreshold(entries, *description, index), Exception);
    }
}
