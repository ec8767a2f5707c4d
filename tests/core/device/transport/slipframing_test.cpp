/*
 * Exercises SLIP framing in three layers: the decoder and encoder on plain bytes, the eight byte
 * header and its checksum through static functions, and a whole port over a pseudo terminal pair.
 * SerialDevice builds frames of the same layout with its own code, so the port is not merely
 * compared with itself. A refused frame shows as an empty result together with the exact warning
 * that LogCapture collected.
 */
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/slipdecoder.h"
#include "core/device/transport/slipudpport.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/serialdevice.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Ost::SlipDecoder;
using Ost::SlipUdpPort;
using OstTest::LogCapture;
using OstTest::SerialDevice;

namespace {

// fromHex skips characters that are not hex digits, so the literals can be grouped by field with
// spaces.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A frame for the host's port 5002 with its checksum.
QByteArray hostFrame(const QByteArray &payload)
{
    return SerialDevice::frame(payload);
}

} // namespace

TEST(SlipDecoder, Frames)
{
    // The bytes are 1389 138A 0008 D8E4. None of them is END (C0) or ESC (DB), so the header can
    // stand between ENDs unescaped.
    const QByteArray header = hostFrame({});
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QList<QByteArray> frames;
    };
    const QByteArray big(SlipDecoder::MaxFrameSize + 1, 'x');
    // Eight decoded bytes are the shortest frame returned. An ESC does not count as a byte: DB 41
    // gives 41, and DB C0 drops the ESC and still ends the frame.
    const Case cases[] = {
        {"ends only", hex("C0C0C0"), {}},
        {"header only", '\xC0' + header + '\xC0', {header}},
        {"before the first END", header + '\xC0', {header}},
        {"shorter than a header", hex("C001020304050607C0"), {}},
        {"ESC before another byte", hex("C0 0102DB41 0506070809 C0"), {hex("0102410506070809")}},
        {"ESC END", hex("C0 0102030405060708 DBC0"), {hex("0102030405060708")}},
        {"escaped END and ESC", hex("C0 DBDC DBDD 030405060708 C0"), {hex("C0DB030405060708")}},
        {"garbage between frames", '\xC0' + header + hex("C0 0102 C0") + header + '\xC0', {header, header}},
        {"over 65535 bytes, then the next one", '\xC0' + big + '\xC0' + header + '\xC0', {header}},
        {"65535 bytes",
         '\xC0' + big.left(SlipDecoder::MaxFrameSize) + '\xC0',
         {big.left(SlipDecoder::MaxFrameSize)}},
    };
    for (const Case &c : cases) {
        SlipDecoder decoder;
        EXPECT_EQ(decoder.feed(c.bytes), c.frames) << c.name;
        // Byte by byte, as a serial port may deliver them.
        SlipDecoder slow;
        QList<QByteArray> frames;
        // An ESC and the byte after it arrive in separate calls here, so the decoder must keep its
        // escape state and its partial frame between feeds.
        for (const char b : c.bytes)
            frames += slow.feed(QByteArray(1, b));
        EXPECT_EQ(frames, c.frames) << c.name;
    }
    const QByteArray payload = hex("00C0DB01DBDCC0");
    // DB DC inside a payload is plain data: its DB becomes DB DD and the DC stays, or decoding
    // would turn the pair into C0.
    EXPECT_EQ(SlipDecoder::encode(payload), hex("C0 00DBDCDBDD01DBDDDCDBDC C0"));
    EXPECT_EQ(SlipDecoder().feed(SlipDecoder::encode(hostFrame(payload))),
              QList<QByteArray>{hostFrame(payload)});
}

TEST(SlipUdpPort, Checksum)
{
    // The odd last byte is padded with a zero on its right: 0x6162 + 0x6300 = 0xC462.
    EXPECT_EQ(SlipUdpPort::checksum("abc"), 0xC462);
    EXPECT_EQ(SlipUdpPort::checksum(QByteArray()), 0xFFFF);
    EXPECT_EQ(SlipUdpPort::checksum(hex("FFFF")), 0xFFFF);
    // A frame whose complement would be 0 carries 0xFFFF, and still checks.
    const QByteArray frame = SlipUdpPort::makeFrame(hex("D8E2"), 5002, 5001);
    // D8E2 + 138A + 1389 and the length 000A add up to FFFF, whose complement is 0. In this field
    // 0 means that there is no checksum.
    EXPECT_EQ(frame.mid(6, 2), hex("FFFF"));
    EXPECT_EQ(SlipUdpPort::checksum(frame), 0xFFFF);
    // Built the same way as the device's frames, independently.
    EXPECT_EQ(SlipUdpPort::makeFrame(hex("0102030405"), 5001, 5002), SerialDevice::frame(hex("0102030405")));
}

TEST(SlipUdpPort, FrameCheck)
{
    LogCapture log;
    const QByteArray payload = Ost::BasicHeader().toByteArray();
    const QByteArray good = hostFrame(payload);
    QByteArray unchecked = good;
    unchecked[6] = unchecked[7] = 0;
    unchecked[12] = 7;
    QByteArray badSum = good;
    // Byte 12 is the high byte of a 16 bit word, so the sum goes from 0xFFFF to 0x106FF, which
    // folds to the 0x700 in the warning.
    badSum[12] = 7;
    QByteArray wrongLength = good;
    // The length goes from 20 to 21, which spoils the checksum too. The expected warning shows
    // that the length is checked first.
    wrongLength[5] = char(wrongLength[5] + 1);
    // Unchecked, so that only the length can refuse it.
    QByteArray shortLength = unchecked;
    shortLength[5] = char(shortLength[5] - 1);

    struct Case
    {
        const char *name;
        QByteArray frame;
        std::optional<QByteArray> payload;
        const char *log;
    };
    const Case cases[] = {
        {"checked", good, payload, nullptr},
        {"header only", hostFrame({}), QByteArray(), nullptr},
        {"checksum 0 is not checked", unchecked, unchecked.mid(8), nullptr},
        {"another port", SerialDevice::frame(payload, 5001, 5001), std::nullopt,
         "Ignoring packet on port 5001"},
        {"wrong length", wrongLength, std::nullopt,
         "Ignoring packet with wrong length header: 21 , actual size is 20"},
        {"length smaller than the frame", shortLength, std::nullopt,
         "Ignoring packet with wrong length header: 19 , actual size is 20"},
        {"bad checksum", badSum, std::nullopt, "Bad UDP checksum ( 0x700 ), dropping packet."},
    };
    for (const Case &c : cases) {
        log.clear();
        const auto packet = SlipUdpPort::checkFrame(c.frame, 5002);
        ASSERT_EQ(packet.has_value(), c.payload.has_value()) << c.name;
        if (packet) {
            EXPECT_EQ(packet->payload, *c.payload) << c.name;
            EXPECT_EQ(packet->remotePort, 5001) << c.name;
        } else {
            EXPECT_EQ(log.all(), QStringList{QString::fromLatin1(c.log)}) << c.name;
        }
    }
}

TEST(SlipUdpPort, OverAPseudoTerminalPair)
{
    OstTest::PtyPair ptys;
    ASSERT_TRUE(ptys.ready());
    SerialDevice device(ptys.b());
    ASSERT_TRUE(device.isOpen());
    device.silent = true;
    SlipUdpPort port(ptys.a(), 5002);
    ASSERT_TRUE(port.isOpen());

    QSignalSpy frames(&device, &SerialDevice::frameReceived);
    port.sendPacket(Ost::BasicHeader().toByteArray(), 5001);
    ASSERT_TRUE(frames.wait(20000));
    // Source port 5002, destination 5001, length 20, then the checksum: 138A + 1389 + 0014 + 0001
    // = 2728, complement D8D7.
    EXPECT_EQ(device.rawReceived.toHex(), hex("C0138A1389 0014D8D7 0001 00000000000000000000 C0").toHex());

    QSignalSpy packets(&port, &SlipUdpPort::packetReceived);
    // The two loose bytes are too short for a frame and are dropped at the next END. The payload
    // is an END and an ESC, so it crosses the line escaped.
    device.sendRaw(hex("0102") + SerialDevice::slip(SerialDevice::frame(hex("C0DB"))));
    ASSERT_TRUE(packets.wait(20000));
    EXPECT_EQ(packets.at(0).at(0).toByteArray(), hex("C0DB"));
    EXPECT_EQ(packets.at(0).at(1).value<quint16>(), 5001);
}

TEST(SlipUdpPort, PathThatCannotBeOpened)
{
    LogCapture log;
    SlipUdpPort port(QStringLiteral("/nonexistent/ttyX"), 5002);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(log.count(QStringLiteral("Open failed: DeviceNotFoundError")), 1);
}
