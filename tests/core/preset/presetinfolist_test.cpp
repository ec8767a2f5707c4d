/*
 * Checks how preset lists are read from and written to two fixed record formats of 32 and 26
 * bytes, and how the lists answer questions afterwards. Expected bytes come from Python struct
 * expressions built by rec32 and rec26, so the layout is stated independently of the C++ code. A
 * PresetInfoList holds one list per component; lookups use the first unless told otherwise, while
 * states, uniformity and the reported minimum are drawn from the lists together.
 */
#include "core/preset/devicedata.h"
#include "core/preset/exception.h"
#include "core/preset/presetinfolist.h"

#include "tests/core/preset/pybytes.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>

using namespace Ost;
using OstTest::pyBytes;
using Index = PresetInfoList::Index;
using Entry = PresetInfoList::Entry;

namespace {

// flags, bank, index, base bank, base index, value, name
QString rec32(int flags, int bank, int index, int baseBank, int baseIndex, int value, const QString &name)
{
    // The "<" means little-endian without gaps: 5 single bytes, 4 for the value and 23 for the
    // name make 32. The name is a Python expression, so callers bring the quotes; struct fills
    // short names with zeros.
    return QStringLiteral("struct.pack('<BBBBBi23s', %1, %2, %3, %4, %5, %6, %7)")
        .arg(flags)
        .arg(bank)
        .arg(index)
        .arg(baseBank)
        .arg(baseIndex)
        .arg(value)
        .arg(name);
}

// index, flags, base index, name
QString rec26(int index, int flags, int baseIndex, const QString &name)
{
    // 3 single bytes and the name make 26. This format has no room for banks or a value.
    return QStringLiteral("struct.pack('<BBB23s', %1, %2, %3, %4)")
        .arg(index)
        .arg(flags)
        .arg(baseIndex)
        .arg(name);
}

// The default value of -1 is also what decoding a 26-byte record yields. Note that the parameters
// come in another order than the fields of Entry.
Entry entry(Index index, const QString &name, int state = 0, Index base = {}, qint32 value = -1)
{
    return Entry{index, base, name, state, value};
}

} // namespace

TEST(PresetInfoList, Decodes32ByteRecords)
{
    const QByteArray data =
        pyBytes(rec32(6, 1, 5, 2, 7, -5, QStringLiteral("b'Main hall'")) + " + " +
                rec32(3, 0, 9, 0, 0, 123456, QStringLiteral("'Bühne'.encode('latin-1')")) + " + " +
                rec32(0, 0, 1, 0, 0, 0, QStringLiteral("b'X'*23")));
    ASSERT_EQ(data.size(), 96);
    PresetInfoList pil;
    // Three records, and 10 as the minimum reported at the end of this test.
    pil.addFromBinary32(data, 3, 10);
    ASSERT_EQ(pil.listSize(0), 3);
    const PresetInfoList::ComponentList list = pil.componentList(0);
    // The record stores the bank before the index, while Index takes number, up flag, bank.
    EXPECT_EQ(list[0].index, (Index{5, 0, 1}));
    EXPECT_EQ(list[0].base, (Index{7, 0, 2}));
    // Bit 0 of the flags is the up flag and the state sits above it: 6 gives up 0 and state 2, and
    // 3 in the next record gives up 1 and state 1.
    EXPECT_EQ(list[0].state, 2);
    EXPECT_EQ(list[0].value, -5);
    EXPECT_EQ(list[0].name, QStringLiteral("Main hall"));
    EXPECT_EQ(list[1].index, (Index{9, 1, 0}));
    EXPECT_EQ(list[1].state, 1);
    EXPECT_EQ(list[1].value, 123456);
    EXPECT_EQ(list[1].name, QString::fromUtf8("Bühne"));
    EXPECT_EQ(list[2].state, 0);
    // A name that fills its field has no closing zero, so reading must stop at 23 characters.
    EXPECT_EQ(list[2].name, QString(23, QLatin1Char('X')));
    EXPECT_EQ(pil.reportedMinimum(), 10);
}

TEST(PresetInfoList, Decodes26ByteRecordsWithAndWithoutStrip)
{
    const QByteArray data = pyBytes(rec26(4, 1, 2, QStringLiteral("b'User'")) + " + " +
                                    rec26(5, 0, 0, QStringLiteral("b'Factory'")));
    PresetInfoList kept, stripped;
    kept.addFromBinary26(data, 2, 1, false);
    // Stripping clears the up flag and the base, but leaves number and name alone.
    stripped.addFromBinary26(data, 2, 1, true);
    const Entry k = kept.componentList(0).at(0);
    EXPECT_EQ(k.index, (Index{4, 1, 0}));
    EXPECT_EQ(k.base, (Index{2, 0, 0}));
    EXPECT_EQ(k.state, 0);
    EXPECT_EQ(k.value, -1);
    EXPECT_EQ(k.name, QStringLiteral("User"));
    const Entry s = stripped.componentList(0).at(0);
    EXPECT_EQ(s.index, (Index{4, 0, 0}));
    EXPECT_EQ(s.base, Index());
    EXPECT_EQ(stripped.nameAt(1), QStringLiteral("Factory"));
}

TEST(PresetInfoList, ShortDataThrowsWithoutOverflow)
{
    // The size needed is clamped, not wrapped: INT_MAX records of 32 bytes are reported as
    // 2147483647 bytes. A count of -1 is reported as 0 bytes and still refused, although 64 are
    // there.
    const struct
    {
        int size, count, recordSize;
        const char *message;
    } cases[] = {
        {40, 2, 32, "Failed parsing binary data: Tried reading 64 bytes, but only 40 bytes left"},
        {25, 1, 26, "Failed parsing binary data: Tried reading 26 bytes, but only 25 bytes left"},
        {64, INT_MAX, 32,
         "Failed parsing binary data: Tried reading 2147483647 bytes, but only 64 bytes left"},
        {64, -1, 32, "Failed parsing binary data: Tried reading 0 bytes, but only 64 bytes left"},
    };
    for (const auto &c : cases) {
        PresetInfoList pil;
        try {
            if (c.recordSize == 32)
                pil.addFromBinary32(QByteArray(c.size, '\0'), c.count, 0);
            else
                pil.addFromBinary26(QByteArray(c.size, '\0'), c.count, 0, false);
            ADD_FAILURE() << "accepted count " << c.count;
        } catch (const SplitOffParseFailed &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A failed call must leave no half-filled component behind.
        EXPECT_EQ(pil.componentCount(), 0);
    }
    PresetInfoList empty;
    // A count of 0 is valid and adds a component with an empty list.
    empty.addFromBinary32(QByteArray(), 0, 3);
    EXPECT_EQ(empty.componentCount(), 1);
    EXPECT_EQ(empty.listSize(0), 0);
}

TEST(PresetInfoList, EncodesBothRecordFormats)
{
    PresetInfoList pil;
    pil.addComponentList({entry({3, 1, 0}, QStringLiteral("a"), 1, {2, 0, 0}, 77),
                          entry({4, 0, 1}, QStringLiteral("in bank 1"), 2),
                          entry({5, 0, 0}, QStringLiteral("based on bank 1"), 0, {1, 0, 1}),
                          entry({6, 2, 0}, QString::fromUtf8("€ sign"), 0, {}, -2)},
                         0);
    // Flags are the state times 2 plus the up flag: state 1 with up gives 3, state 2 without gives
    // 4. An up value of 2 is written as a plain 1, and the euro sign, which Latin-1 lacks, becomes
    // a question mark.
    EXPECT_EQ(pil.toBinary32(), pyBytes(rec32(3, 0, 3, 0, 2, 77, QStringLiteral("b'a'")) + " + " +
                                        rec32(4, 1, 4, 0, 0, -1, QStringLiteral("b'in bank 1'")) + " + " +
                                        rec32(0, 0, 5, 1, 1, -1, QStringLiteral("b'based on bank 1'")) +
                                        " + " + rec32(1, 0, 6, 0, 0, -2, QStringLiteral("b'? sign'"))));
    // Without a bank field, entries whose own index or base lies in bank 1 are left out, so two of
    // the four remain. The state is lost too: the first entry has flags 1 instead of 3.
    EXPECT_EQ(pil.toBinary26(), pyBytes(rec26(3, 1, 2, QStringLiteral("b'a'")) + " + " +
                                        rec26(6, 1, 0, QStringLiteral("b'? sign'"))));
}

TEST(PresetInfoList, NamesSurviveUpTo23Characters)
{
    const QString name23(23, QLatin1Char('n'));
    const QString name30 = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    PresetInfoList pil;
    pil.addComponentList({entry({0, 0, 0}, name23), entry({1, 0, 0}, name30)}, 0);
    PresetInfoList back;
    back.addFromBinary32(pil.toBinary32(), 2, 0);
    EXPECT_EQ(back.nameAt(0), name23);
    // Longer names are cut, here after "w", the 23rd letter.
    EXPECT_EQ(back.nameAt(1), name30.left(23));
    PresetInfoList back26;
    back26.addFromBinary26(pil.toBinary26(), 2, 0, false);
    EXPECT_EQ(back26.nameAt(1), name30.left(23));
}

TEST(PresetInfoList, IndexOrderEqualityHashAndDebugText)
{
    // The up flag weighs more than the bank, and the bank more than the number.
    EXPECT_TRUE((Index{5, 0, 1}) < (Index{0, 1, 0}));
    EXPECT_TRUE((Index{9, 0, 0}) < (Index{0, 0, 1}));
    EXPECT_FALSE((Index{0, 0, 1}) < (Index{9, 0, 0}));
    // Ordering sees up only as set or not set, equality compares its value. A container sorted by
    // < would therefore take these two as one key.
    const Index up1{3, 1, 0}, up2{3, 2, 0};
    EXPECT_NE(up1, up2);
    EXPECT_FALSE(up1 < up2);
    EXPECT_FALSE(up2 < up1);
    EXPECT_TRUE((Index{200, 0, 0}) < (Index{201, 0, 0})); // unsigned bytes
    // Number plus 256 times the bank: 1 + 512 = 513. An up flag that is set adds 0x10000 whatever
    // its value, and the seed is XORed in.
    EXPECT_EQ(qHash(Index{1, 0, 2}, 0), 513u);
    EXPECT_EQ(qHash(Index{1, 7, 2}, 0), 513u + 0x10000u);
    EXPECT_EQ(qHash(Index{1, 0, 2}, 0xFF), 513u ^ 0xFFu);

    QString text;
    // The temporary ends with the statement, so the text is complete before it is compared;
    // trimming removes the space QDebug adds after a value.
    QDebug(&text) << Index{5, 1, 2} << Index{0, 0, 0};
    EXPECT_EQ(text.trimmed(),
              QStringLiteral("PIL::Index(5, up=true, bank=2) PIL::Index(0, up=false, bank=0)"));
}

TEST(PresetInfoList, QuestionsAboutTheFirstList)
{
    PresetInfoList pil;
    EXPECT_EQ(pil.nameOf(Index{}), QString());
    EXPECT_EQ(pil.positionOf(Index{}), -1);
    // With no component at all, the state reads as 1 and the list counts as uniform.
    EXPECT_EQ(pil.stateAt(0), 1);
    EXPECT_TRUE(pil.isUniform());
    EXPECT_EQ(pil.reportedMinimum(), -1);

    pil.addComponentList({entry({1, 0, 0}, QStringLiteral("Base")),
                          entry({2, 1, 0}, QStringLiteral("User"), 0, {1, 0, 0}),
                          entry({3, 0, 0}, QStringLiteral("Orphan"), 0, {9, 0, 0})},
                         4);
    EXPECT_EQ(pil.nameOf(Index{2, 1, 0}), QStringLiteral("User"));
    // The up flag is part of the key, so number 2 without it isn't found.
    EXPECT_EQ(pil.nameOf(Index{2, 0, 0}), QString());
    EXPECT_EQ(pil.positionOf(Index{3, 0, 0}), 2);
    // The base is looked up in the same list. The orphan refers to number 9, which isn't there,
    // and gets an empty name.
    EXPECT_EQ(pil.baseNameAt(1), QStringLiteral("Base"));
    EXPECT_EQ(pil.baseNameAt(2), QString());
    EXPECT_TRUE(pil.containsName(QStringLiteral("User")));
    EXPECT_FALSE(pil.containsName(QStringLiteral("user")));
    EXPECT_EQ(pil.indexAt(1), (Index{2, 1, 0}));
    // Positions outside the list read as defaults.
    EXPECT_EQ(pil.nameAt(3), QString());
    EXPECT_EQ(pil.indexAt(-1), Index());
    EXPECT_EQ(pil.indexAt(0, 5), Index());
    EXPECT_EQ(pil.listSize(1), 0);
}

TEST(PresetInfoList, StatesAndUniformityOverComponents)
{
    PresetInfoList pil;
    pil.addComponentList({entry({1, 0, 0}, QStringLiteral("a"), 1), entry({2, 0, 0}, QStringLiteral("b"), 1),
                          entry({3, 0, 0}, QStringLiteral("c"), 0)},
                         4);
    pil.addComponentList({entry({1, 0, 0}, QStringLiteral("a"), 1), entry({2, 0, 0}, QStringLiteral("b"), 0)},
                         2);
    // States don't combine by size: 1 and 1 stay 1, 1 and 0 give 0, but 2 and 1 give 2 further
    // down.
    EXPECT_EQ(pil.stateAt(0), 1);
    EXPECT_EQ(pil.stateAt(1), 0);
    EXPECT_EQ(pil.stateAt(2), 2); // beyond the shorter list
    EXPECT_FALSE(pil.isUniform());
    EXPECT_EQ(pil.indexAt(1, 1), (Index{2, 0, 0}));
    pil.addComponentList({}, -1);
    // Minima of 4, 2 and -1 report -1, whereas -2 and 4 below report 4, so this is neither simply
    // the smallest nor the largest.
    EXPECT_EQ(pil.reportedMinimum(), -1);

    PresetInfoList same;
    same.addComponentList({entry({1, 0, 0}, QStringLiteral("a"), 2, {4, 0, 0}, 1)}, -2);
    same.addComponentList({entry({1, 0, 0}, QStringLiteral("a"), 1, {}, 9)}, 4);
    EXPECT_TRUE(same.isUniform()); // base, state and value are not compared
    EXPECT_EQ(same.stateAt(0), 2);
    EXPECT_EQ(same.reportedMinimum(), 4);

    // The same number and name in another bank is enough to break uniformity.
    PresetInfoList other;
    other.addComponentList({entry({1, 0, 0}, QStringLiteral("a"))}, 0);
    other.addComponentList({entry({1, 0, 1}, QStringLiteral("a"))}, 0);
    EXPECT_FALSE(other.isUniform());
}

TEST(PresetInfoList, UpFlagsFromType22)
{
    for (int type : {21, 22}) {
        QByteArray raw(DeviceData::EntrySize, '\0');
        // The type occupies the first two bytes of an entry, low byte first. The boundary lies
        // between 21 and 22.
        qToLittleEndian<quint16>(quint16(type), raw.data());
        DeviceData d;
        d.appendEntry(raw);
        EXPECT_EQ(presetListCarriesUpFlags(d), type > 21);
    }
}
