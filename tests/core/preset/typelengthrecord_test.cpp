// The one walk over type-length records: the first record of a type, and the replacement in place.

#include "core/preset/exception.h"
#include "core/preset/typelengthrecord.h"

#include <gtest/gtest.h>

namespace {

// struct.pack('<BBH', 4, 4, 0x1122) + struct.pack('<BBI', 2, 6, 0xAABBCCDD) + struct.pack('<BBB', 7, 3, 9)
const QByteArray kBlock = QByteArray::fromHex("040422110206ddccbbaa070309");

// Both outcomes of a replacement are covered: a block rewritten without moving its neighbours, and
// a thrown error that leaves the block as it was.
TEST(ExtensionRecords, ReplaceInPlaceAndItsThreeFailures)
{
    QByteArray block = kBlock;
    // The length byte counts the two header bytes too, so 02 06 carries four payload bytes. The
    // stored type 2 record at offset 4 is also 6 long, so the sizes agree and the type 7 record
    // stays at offset 10.
    Ost::replaceExtensionRecord(block, QByteArray::fromHex("020601020304"));
    EXPECT_EQ(block, QByteArray::fromHex("040422110206010203040703"
                                         "09"));

    struct Case
    {
        const char *name;
        QByteArray block;
        QByteArray record;
        const char *message;
    };
    // The last block holds a type 2 record claiming 6 bytes at offset 4, where 3 remain. The new
    // record is 6 long as well, so the size check cannot hide the incomplete one.
    const Case cases[] = {
        {"absent type", kBlock, QByteArray::fromHex("0903000000"),
         "Failed to replace extension: not available."},
        {"length 0 ends the walk", QByteArray::fromHex("0100020401"), QByteArray::fromHex("020401"),
         "Failed to replace extension: not available."},
        {"other length", kBlock, QByteArray::fromHex("0205010203"),
         "Failed to replace extension: size mismatch."},
        {"record past the block", QByteArray::fromHex("04042211020601"), QByteArray::fromHex("020601020304"),
         "Failed to replace extension: current value incomplete."},
    };
    for (const Case &c : cases) {
        QByteArray b = c.block;
        try {
            Ost::replaceExtensionRecord(b, c.record);
            ADD_FAILURE() << c.name;
        } catch (const Ost::ExtensionReplaceFailed &e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        // A failed replacement must not leave a partial write behind.
        EXPECT_EQ(b, c.block) << c.name;
    }
}

TEST(ExtensionRecords, FirstRecordOfATypeFollowsTheScanRules)
{
    struct Case
    {
        const char *name;
        QByteArray block;
        int type;
        int offset;
        int length;
    };
    // A record running past the block is still reported with its claimed length, here 9 with 4
    // bytes left, so callers must check the end themselves. With length 1, the walk steps from
    // offset 0 to 1 and reads 01 04 as the next header.
    const Case cases[] = {
        {"first of two",
         QByteArray::fromHex("0204aabb"
                             "0204ccdd"),
         2, 0, 4},
        {"after another type", kBlock, 7, 10, 3},
        {"runs past the block", QByteArray::fromHex("0404221102090102"), 2, 4, 9},
        {"length 1 advances by one", QByteArray::fromHex("0901040000"), 1, 1, 4},
        {"length 0 ends the walk", QByteArray::fromHex("0100020400"), 2, -1, 0},
        {"fewer than three bytes left",
         QByteArray::fromHex("04042211"
                             "02"),
         2, -1, 0},
        {"empty", QByteArray(), 2, -1, 0},
    };
    for (const Case &c : cases) {
        const Ost::TypeLengthPosition p = Ost::findTypeLengthRecord(c.block, c.type);
        EXPECT_EQ(p.offset, c.offset) << c.name;
        EXPECT_EQ(p.length, p.offset < 0 ? 0 : c.length) << c.name;
    }
}

} // namespace
