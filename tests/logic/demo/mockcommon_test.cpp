#include "logic/demo/mockcommon.h"

#include <gtest/gtest.h>

namespace {

TEST(MockExtensionRecords, WrittenRecordKeepsTheStoredHead)
{
    const QByteArray stored = QByteArray::fromHex("0206ddccbbaa");
    // A shorter record with a wrong length byte, then nothing else of type 2.
    EXPECT_EQ(Tav::writtenExtensionRecord(QByteArray::fromHex("0404ffff"
                                                              "020411220000"),
                                          stored),
              QByteArray::fromHex("020611220000"));
    // A longer one is cut to the stored size.
    EXPECT_EQ(Tav::writtenExtensionRecord(QByteArray::fromHex("0208010203040506"), stored),
              QByteArray::fromHex("020601020304"));
    // Past the end of what was written: not used.
    EXPECT_TRUE(Tav::writtenExtensionRecord(QByteArray::fromHex("02080102"), stored).isEmpty());
    EXPECT_TRUE(Tav::writtenExtensionRecord(QByteArray::fromHex("0404ffff"), stored).isEmpty());
}

TEST(MockName, TwentyTwoCharactersReadTwentyThreeRefused)
{
    QByteArray entry(32, '\0');
    entry.replace(7, 22, QByteArray(22, 'a'));
    EXPECT_EQ(Tav::readMockName(entry.constData()), QByteArray(22, 'a'));
    entry.replace(7, 23, QByteArray(23, 'b'));
    try {
        Tav::readMockName(entry.constData());
        ADD_FAILURE();
    } catch (const Ost::TreeImportFailure &e) {
        EXPECT_STREQ(e.what(), "Name misses 0 termination");
    }
}

TEST(MockPresetIndices, UpFlagThenIndexStableOverBanks)
{
    using Index = Ost::PresetInfoList::Index;
    QList<Index> list{{5, 1, 0}, {3, 0, 2}, {3, 0, 1}, {1, 0, 0}, {2, 1, 0}};
    Tav::sortPresetIndices(list);
    const QList<Index> expected{{1, 0, 0}, {3, 0, 2}, {3, 0, 1}, {2, 1, 0}, {5, 1, 0}};
    EXPECT_EQ(list, expected);
}

} // namespace
