// The packet-handling steps every demo device shares: message word, CRT check, answer header, preset keys,
// the device-data answer and the live mode's timers.

#include "logic/demo/mockhandling.h"

#include "core/device/devices/mockdevice.h"

#include "tests/core/device/support/logcapture.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using Ost::BasicHeader;
using Ost::PresetInfoList;

namespace {

// struct.pack('<BBHIHBB', type, 1, flags, 0, 0x1234, 3, 0) + payload
QByteArray handlingHeader(quint8 type, quint16 flags, const QByteArray &payload)
{
    // Starts with zeros, so bytes 4 to 7, where an answer carries the device id, need no line of
    // their own.
    QByteArray h(12, '\0');
    h[0] = char(type);
    h[1] = 1;
    // The flags are stored low byte first: 0x0006 becomes 06 00.
    h[2] = char(flags & 0xFF);
    h[3] = char(flags >> 8);
    h[8] = 0x34;
    h[9] = 0x12;
    h[10] = 3;
    return h + payload;
}

// Returns 0 when f runs through, otherwise the code of the MockDeviceError. Other exceptions are
// not caught and fail the test.
int refusedCode(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Ost::MockDeviceError &e) {
        return e.errorCode().code();
    }
    return 0;
}

} // namespace

TEST(MockHandling, MessageWordAfterTheBlockLengthOrRefused)
{
    struct Case
    {
        const char *name;
        quint16 flags;
        QByteArray payload;
        int code;
        quint32 word;
    };
    // With flag 0x0010 a four-byte block length precedes the message, so the minimum rises from 4
    // to 8 bytes, and 7 bytes are refused. The word is read low byte first: 01 02 03 04 gives
    // 0x04030201.
    const Case cases[] = {
        {"3 bytes", 0x0004, QByteArray::fromHex("010203"), 1, 0},
        {"4 bytes", 0x0004, QByteArray::fromHex("01020304"), 0, 0x04030201},
        {"7 bytes with BLS", 0x0010, QByteArray::fromHex("10000000010203"), 1, 0},
        {"8 bytes with BLS", 0x0010, QByteArray::fromHex("1000000001020304"), 0, 0x04030201},
    };
    for (const Case &c : cases) {
        // A new capture for each case keeps the counts from adding up.
        OstTest::LogCapture log;
        const BasicHeader h(handlingHeader(6, c.flags, c.payload));
        // Stays 0 when the call throws, which is the value the refused cases expect.
        quint32 word = 0;
        EXPECT_EQ(refusedCode([&] { word = Tav::mockMessageWord(h); }), c.code) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(log.count("Received packet contains no msg"), c.code ? 1 : 0) << c.name;
    }
}

TEST(MockHandling, CrtBitsOutsideTheTypesSetAreRefused)
{
    struct Case
    {
        quint8 crt;
        quint8 allowed;
        int code;
    } cases[] = {{0x00, 0x00, 0}, {0x01, 0x01, 0}, {0x02, 0x01, 1}, {0x22, 0x02, 1}, {0x04, 0x00, 1}};
    // A single bit outside the allowed set is enough: 0x22 with 0x02 allowed leaves 0x20 and is
    // refused, although the other bit is permitted.
    for (const Case &c : cases) {
        OstTest::LogCapture log;
        EXPECT_EQ(refusedCode([&] { Tav::checkMockCrtFlags(c.crt, c.allowed); }), c.code) << int(c.crt);
        EXPECT_EQ(log.count("Received packet contains unsupported CRT flags"), c.code ? 1 : 0);
    }
    OstTest::LogCapture log;
    EXPECT_EQ(refusedCode([] { Tav::checkMockCrtFlags(0x05, 0x01, true); }), 1);
    // The log shows the complete CRT value in binary, including bit 0, which was allowed.
    EXPECT_EQ(log.count("0b101"), 1);
}

TEST(MockHandling, AnswerHeaderKeepsTheCommandAndStampsTheDevice)
{
    // flags EXP|REQ, payload kept
    const BasicHeader h(handlingHeader(4, 0x0006, QByteArray::fromHex("00000500")));
    // The answer keeps type, sequence 0x1234 and payload. The flags change from 0x0006 to 0x0005,
    // and the device id fills bytes 4 to 7 low byte first, so 0x0154D3A0 reads a0 d3 54 01.
    const auto a = Tav::mockAnswerHeader(h, 0x0154D3A0);
    // struct.pack('<BBHIHBB', 4, 1, 0x05, 0x0154D3A0, 0x1234, 3, 0) + payload
    EXPECT_EQ(a->toByteArray().toHex(), QByteArray("04010500a0d3540134120300"
                                                   "00000500"));
    // Replaces the type byte and the payload and leaves the rest of the header as it was stamped.
    Tav::setMockAnswerMessage(*a, 13, QByteArray::fromHex("aabb"));
    EXPECT_EQ(a->toByteArray().toHex(), QByteArray("0d010500a0d3540134120300"
                                                   "aabb"));
}

TEST(MockHandling, MessageForAHandlerChecksTheCrtOfItsType)
{
    // Stands in for a handler's rule: type 4 may carry CRT bit 0, other types no bit.
    const auto allowed = [](int type) -> quint8 { return type == 4 ? 0x01 : 0x00; };
    // flags EXP|REQ, CRT 0x01
    const BasicHeader h(handlingHeader(4, 0x0006, QByteArray::fromHex("01000500")));
    // The CRT is the lowest byte of the word 0x00050001, so 0x01 is checked against what the
    // callback allows for type 4.
    const auto [word, type, request, payload, answer] = Tav::mockMessageFor(h, 0x0154D3A0, allowed);
    EXPECT_EQ(word, 0x00050001u);
    EXPECT_EQ(type, 4);
    EXPECT_TRUE(request);
    EXPECT_EQ(payload.toHex(), QByteArray("01000500"));
    EXPECT_EQ(answer->toByteArray().toHex(), QByteArray("04010500a0d3540134120300"
                                                        "01000500"));
    // The same CRT on a type that allows none.
    OstTest::LogCapture log;
    const BasicHeader other(handlingHeader(6, 0x0006, QByteArray::fromHex("01000500")));
    EXPECT_EQ(refusedCode([&] { Tav::mockMessageFor(other, 0x0154D3A0, allowed); }), 1);
    EXPECT_EQ(log.count("Received packet contains unsupported CRT flags"), 1);
}

TEST(MockHandling, PresetKeysOfTheMessageWord)
{
    using Index = PresetInfoList::Index;
    struct Case
    {
        const char *name;
        quint32 word;
        int type;
        Index key;
    };
    // A key lists index, up flag and bank. For the store 0x02070001, byte 2 gives index 7, bit 0
    // gives up 1 and byte 3 gives bank 2. A delete ignores byte 3, so 0x09050000 yields bank 0 and
    // not 9.
    const Case cases[] = {
        {"store up", 0x02070001, 6, {7, 1, 2}},
        {"store at 255 forces up 0", 0x03FF0001, 6, {255, 0, 3}},
        {"delete keeps up, bank 0", 0x02FF0001, 5, {255, 1, 0}},
        {"delete", 0x09050000, 5, {5, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Tav::mockStoredPresetIndex(c.word, c.type), c.key) << c.name;
    // Bit 1 of byte 1 is the recall's up flag.
    EXPECT_EQ(Tav::mockRecallIndex(0x00040A00), (Index{4, 1, 0}));
    // Byte 1 is 0x08 here and 0x0A above. They differ in bit 1, so up changes from 1 to 0 while
    // byte 2 gives index 4 in both.
    EXPECT_EQ(Tav::mockRecallIndex(0x00040800), (Index{4, 0, 0}));
}

TEST(MockHandling, DeviceDataAnswerIsTwoZerosEntryAndBlock)
{
    QByteArray entry(Ost::DeviceData::EntrySize, '\x11');
    // Two entries and two blocks are supplied, so the test can tell that the answer takes just the
    // first of each.
    const Ost::DeviceData data = Ost::DeviceData::fromEntries({entry, QByteArray(68, '\x22')});
    EXPECT_EQ(Tav::mockDeviceDataAnswer(data, Ost::DdeList(QVector<QByteArray>{"ab", "cd"})),
              QByteArray(2, '\0') + entry + "ab");
    // With an empty list the answer ends after the entry.
    EXPECT_EQ(Tav::mockDeviceDataAnswer(data, Ost::DdeList()), QByteArray(2, '\0') + entry);
}

TEST(MockHandling, LiveModeTimersAndTheirFloor)
{
    QTimer timeout, monitoring;
    timeout.setSingleShot(true);
    // Fewer than 5 bytes carry no period: refused, nothing started.
    EXPECT_EQ(
        refusedCode([&] { Tav::handleMockLiveMode(QByteArray::fromHex("00001027"), timeout, monitoring); }),
        1);
    EXPECT_FALSE(timeout.isActive());
    EXPECT_FALSE(monitoring.isActive());
    {
        OstTest::LogCapture log;
        // Bytes 2 and 3 hold the time-out low byte first, 10 27 = 0x2710 = 10000 ms. Byte 4 is the
        // period in hundredths of a second, so 5 becomes a 50 ms interval.
        Tav::handleMockLiveMode(QByteArray::fromHex("0000102705"), timeout, monitoring);
        EXPECT_EQ(log.count("Connection, monitoring period: 5 cs, timeout: 10000 ms"), 1);
    }
    EXPECT_TRUE(timeout.isActive());
    EXPECT_EQ(timeout.interval(), 10000);
    EXPECT_TRUE(monitoring.isActive());
    EXPECT_EQ(monitoring.interval(), 50);
    {
        // Within the time-out: no connection line; period 0 stops the meters.
        OstTest::LogCapture log;
        // Bytes 20 03 are 0x0320 = 800 ms and byte 4 is 0. The time-out timer still runs from the
        // first call, so this counts as a renewal, and the bytes after the fifth have no effect
        // here.
        Tav::handleMockLiveMode(QByteArray::fromHex("00002003000000ff"), timeout, monitoring);
        EXPECT_EQ(log.count("Connection, monitoring period:"), 0);
    }
    EXPECT_EQ(timeout.interval(), 800);
    EXPECT_FALSE(monitoring.isActive());
    // The previous call stopped this timer. It is started again so that the check below really
    // shows endMockLiveMode stopping it.
    monitoring.start(50);
    OstTest::LogCapture log;
    Tav::endMockLiveMode(monitoring);
    EXPECT_FALSE(monitoring.isActive());
    EXPECT_EQ(log.count("Mock: Live Mode connection timed out"), 1);
}
