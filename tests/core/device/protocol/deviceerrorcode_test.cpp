/*
 * Pins down how a DeviceErrorCode is built from an integer or from an answer payload, and how it
 * reads back as a code, a name and single detail bits. The low 16 bits select the name, the next 8
 * are the detail bits, and the top byte only travels along in value(). The two ways in differ: the
 * constructor keeps 16 bits, fromPayload all 32.
 */
#include "core/device/protocol/deviceerrorcode.h"

#include <gtest/gtest.h>

using Ost::DeviceErrorCode;

TEST(DeviceErrorCode, NamesByTheLowSixteenBits)
{
    const std::pair<quint32, const char *> cases[] = {
        {1, "BAD_REQUEST"},
        {2, "UNKNOWN_RESOURCE"},
        {3, "BUSY"},
        {4, "OUT_OF_RESOURCE"},
        {5, "INTERNAL"},
        {6, "INCONSISTENT_BOOTLOADER"},
        {7, "SYNC_LOST"},
        {0xFFFF, "(no error code)"},
        {0, "UNKNOWN (0)"},
        {8, "UNKNOWN (8)"},
        {0xFFFE, "UNKNOWN (65534)"},
        {0xAB010003, "BUSY"},
    };
    for (const auto &[value, name] : cases) {
        // The word goes in least significant byte first, so 0xAB010003 becomes 03 00 01 AB and is
        // still named after 0x0003.
        QByteArray payload(4, '\0');
        for (int i = 0; i < 4; ++i)
            payload[i] = char(value >> (8 * i));
        const DeviceErrorCode code = DeviceErrorCode::fromPayload(payload);
        EXPECT_EQ(code.value(), value);
        EXPECT_EQ(code.toString(), QString::fromLatin1(name)) << value;
    }
}

TEST(DeviceErrorCode, ConstructorDropsTheDetailBits)
{
    EXPECT_EQ(DeviceErrorCode(-1).value(), 0xFFFFu);
    EXPECT_EQ(DeviceErrorCode().toString(), QStringLiteral("(no error code)"));
    const DeviceErrorCode busy(0x10003);
    EXPECT_EQ(busy.value(), 3u);
    EXPECT_EQ(busy.toString(), QStringLiteral("BUSY"));
    for (int n = 0; n < 8; ++n)
        EXPECT_FALSE(busy.detailBit(n)) << n;
}

TEST(DeviceErrorCode, PayloadKeepsTheWholeWord)
{
    // Three bytes are too few for the word; a partial read would give 0x010003 and the name BUSY.
    EXPECT_EQ(DeviceErrorCode::fromPayload(QByteArray::fromHex("030001")).toString(),
              QStringLiteral("(no error code)"));
    EXPECT_EQ(DeviceErrorCode::fromPayload(QByteArray::fromHex("FFFF0000")).toString(),
              QStringLiteral("(no error code)"));

    const DeviceErrorCode takeOver = DeviceErrorCode::fromPayload(QByteArray::fromHex("03000100"));
    // 03 00 01 00 is 0x00010003, so bit 16 shows up as detail bit 0.
    EXPECT_EQ(takeOver.code(), 3);
    EXPECT_TRUE(takeOver.detailBit(0));
    EXPECT_FALSE(takeOver.detailBit(1));

    // Each detail bit is one bit of the third byte; the fourth byte is carried, not read.
    for (int n = 0; n < 8; ++n) {
        QByteArray payload = QByteArray::fromHex("0500FF00");
        payload[2] = char(1 << n);
        payload[3] = char(0xFF);
        const DeviceErrorCode code = DeviceErrorCode::fromPayload(payload);
        for (int m = 0; m < 8; ++m)
            EXPECT_EQ(code.detailBit(m), m == n) << n << " " << m;
    }
    EXPECT_FALSE(DeviceErrorCode::fromPayload(QByteArray::fromHex("03000000")).detailBit(8));
}
