/*
 * Pins the 27-byte layout of tV2CusConLiveCommandMsg by packing it with toBytes and reading it
 * back with fromBytes. The first byte holds the flags, the id fills bytes 2 to 24 padded with
 * zeros, and ctlIndex and ctlType follow at 25 and 26. One test compares against fixed bytes, the
 * other covers an id that is too long and input that is too short.
 */
#include "core/device/devices/v2cusconlivecommandmsg.h"

#include <gtest/gtest.h>

namespace {

using Ost::tV2CusConLiveCommandMsg;

TEST(V2CusConLiveCommandMsg, LayoutOfTheHead)
{
    tV2CusConLiveCommandMsg m;
    m.flags = tV2CusConLiveCommandMsg::FlagBypassed;
    m.id = "ctl";
    m.ctlIndex = 3;
    m.ctlType = 7;
    // struct.pack('<BB23sBB', 1, 0, b'ctl', 3, 7)
    const QByteArray expected = QByteArray::fromHex("010063746c00000000000000000000000000000000000000000307");
    EXPECT_EQ(m.toBytes(), expected);

    tV2CusConLiveCommandMsg back;
    // Offset 2 skips the xx in front.
    ASSERT_TRUE(tV2CusConLiveCommandMsg::fromBytes(QByteArray("xx") + expected, &back, 2));
    EXPECT_EQ(back.id, QByteArray("ctl"));
    EXPECT_EQ(back.ctlIndex, 3);
    EXPECT_EQ(back.ctlType, 7);
    EXPECT_TRUE(back.bypassed());
    EXPECT_FALSE(back.wholeController());
}

TEST(V2CusConLiveCommandMsg, LongIdCutTo23AndShortInputRefused)
{
    tV2CusConLiveCommandMsg m;
    m.flags = tV2CusConLiveCommandMsg::FlagWholeController;
    m.id = QByteArray(30, 'a');
    m.ctlIndex = m.ctlType = tV2CusConLiveCommandMsg::WholeController;
    const QByteArray bytes = m.toBytes();
    ASSERT_EQ(bytes.size(), 27);
    EXPECT_EQ(bytes.mid(2, 23), QByteArray(23, 'a'));
    EXPECT_EQ(quint8(bytes[25]), 0xFF);

    tV2CusConLiveCommandMsg back;
    ASSERT_TRUE(tV2CusConLiveCommandMsg::fromBytes(bytes, &back));
    EXPECT_EQ(back.id, QByteArray(23, 'a'));
    EXPECT_TRUE(back.wholeController());

    tV2CusConLiveCommandMsg untouched;
    EXPECT_FALSE(tV2CusConLiveCommandMsg::fromBytes(bytes.left(26), &untouched));
    // 27 bytes read from offset 1 leave only 26, one short of a whole record.
    EXPECT_FALSE(tV2CusConLiveCommandMsg::fromBytes(bytes, &untouched, 1));
    EXPECT_TRUE(untouched.id.isEmpty());
}

} // namespace
