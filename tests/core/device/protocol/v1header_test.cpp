/*
 * Checks the V1 wire format in both directions: command records with and without routing prefix,
 * response headers read from received bytes, the CRC, and the sorting of raw datagrams by kind.
 * Commands are built from a tV1Record and compared with bytes packed in Python, while responses
 * and datagrams start out as bytes. The record makers draw from one counter, so their test
 * compares differences between sequence numbers and no absolute values.
 */
#include "core/device/protocol/v1header.h"

#include "core/preset/presetcipher.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

using Ost::DatagramKind;
using Ost::ResponseHeader;
using Ost::tV1Record;
using Ost::V1CommandHeader;
using OstTest::pyBytes;

namespace {

// Leaves the four parameter bytes at their defaults, which serialize as 255, and takes the
// sequence number from the caller so that the expected bytes can be fixed.
tV1Record record(quint16 type, quint16 status, quint16 value, quint16 seq)
{
    tV1Record r;
    r.type = type;
    r.status = status;
    r.value = value;
    r.sequenceNumber = seq;
    return r;
}

} // namespace

TEST(V1CommandHeader, WireFormWithAndWithoutRoutingPrefix)
{
    const tV1Record r = record(0x2D, 5, 0, 7);
    const QByteArray bare =
        pyBytes(QStringLiteral("struct.pack('<HHBBBBHH', 0x2D, 5, 255, 255, 255, 255, 0, 7)"));
    // Component 254 goes out without a prefix, 12 bytes in all; component 1 puts DB DA 01 00 in
    // front and makes it 16.
    EXPECT_EQ(V1CommandHeader(r, 254).toByteArray().toHex(), bare.toHex());
    EXPECT_EQ(V1CommandHeader(r, 1).toByteArray().toHex(), (QByteArray::fromHex("DBDA0100") + bare).toHex());

    const V1CommandHeader h(record(0x2D, 5, 0x1F4, 7), 1);
    EXPECT_EQ(h.toString(), QStringLiteral("V1Command(type=0x2d, status=0b101, value=0x1f4, seqNumber=0x7)"));
    EXPECT_EQ(h.protocolVersion(), 0);
    // Status 5 is 0b101: bit 0 marks the request and bit 2 the block start. The four parameter
    // bytes of 255, read as one word, are the 0xFFFFFFFF of uniqueId().
    EXPECT_TRUE(h.isRequest());
    EXPECT_TRUE(h.isBlockStart());
    EXPECT_FALSE(h.isFinal());
    EXPECT_TRUE(h.isError());
    EXPECT_EQ(h.uniqueId(), 0xFFFFFFFFu);
    EXPECT_EQ(h.component(), 1);
    EXPECT_EQ(h.messageType(), 0x2D);
    EXPECT_EQ(h.sequenceNumber(), 7);
    EXPECT_TRUE(h.payload().isEmpty());
    EXPECT_EQ(h.errorCode().code(), 0xFFFF);
}

TEST(V1CommandHeader, RecordMakersShareOneCounter)
{
    const tV1Record write = Ost::makeV1Record(0x31, true, false);
    const tV1Record read = Ost::makeV1Record(0x32, true, true);
    const tV1Record ping = Ost::makePingRecord();
    // The subtraction yields an int, so a wrap from 65535 to 0 would give -65535; the cast turns
    // that back into 1.
    EXPECT_EQ(quint16(read.sequenceNumber - write.sequenceNumber), 1);
    EXPECT_EQ(quint16(ping.sequenceNumber - read.sequenceNumber), 1);
    // The last argument of makeV1Record decides bit 0: false gives 0b100, true 0b101.
    EXPECT_EQ(write.status, 0b100);
    EXPECT_EQ(read.status, 0b101);
    EXPECT_EQ(
        ping.toBytes().toHex(),
        pyBytes(QStringLiteral("struct.pack('<HHIHH', 0, 0, 0xFFFFFFFF, 0, %1)").arg(ping.sequenceNumber))
            .toHex());
}

TEST(ResponseHeader, StatusBitsAndFields)
{
    // Type, status, unique id and sequence number take ten bytes, so the payload is the last two,
    // 01 02. No field names a component, and component() reads 255.
    const QByteArray bytes =
        pyBytes(QStringLiteral("struct.pack('<HHIHBB', 0x2D, 0xC000, 0xA1B2C3D4, 0x99, 1, 2)"));
    const ResponseHeader ok(bytes);
    EXPECT_TRUE(ok.isFinal());
    EXPECT_FALSE(ok.isError());
    EXPECT_EQ(ok.uniqueId(), 0xA1B2C3D4u);
    EXPECT_EQ(ok.sequenceNumber(), 0x99);
    EXPECT_EQ(ok.messageType(), 0x2D);
    EXPECT_EQ(ok.payload(), QByteArray::fromHex("0102"));
    EXPECT_EQ(ok.component(), 255);
    EXPECT_EQ(ok.toByteArray(), bytes);
    EXPECT_EQ(ok.toString(),
              QStringLiteral("V1Response(type=0x2d, status=0b1100000000000000, uniqueId=0xa1b2c3d4, "
                             "seqNumber=0x99)"));

    struct Case
    {
        quint16 status;
        bool final;
        bool error;
    };
    // Bit 15 makes a response final. An error is one with bit 14 clear, as in 0x8000, or with bit
    // 13 set, as in 0xE000, where bit 14 does not help. 0x4000 is neither final nor an error.
    const Case cases[] = {
        {0xC000, true, false}, {0xE000, true, true}, {0x8000, true, true}, {0x4000, false, false}};
    for (const Case &c : cases) {
        QByteArray b = bytes;
        // The status sits at offsets 2 and 3, low byte first.
        b[2] = char(c.status & 0xFF);
        b[3] = char(c.status >> 8);
        EXPECT_EQ(ResponseHeader(b).isFinal(), c.final) << std::hex << c.status;
        EXPECT_EQ(ResponseHeader(b).isError(), c.error) << std::hex << c.status;
    }
    // A short datagram reads zeros past its end.
    EXPECT_EQ(ResponseHeader(QByteArray::fromHex("2D00")).uniqueId(), 0u);
}

TEST(V1Datagram, CrcCheckValue)
{
    // The customary check string: 0x29B1 belongs to polynomial 0x1021 with start value 0xFFFF,
    // whereas a start value of 0 would give 0x31C3.
    EXPECT_EQ(Ost::crc16Ccitt(QByteArray("123456789")), 0x29B1);
}

TEST(V1Datagram, Classification)
{
    // Ten bytes are packed and their CRC is appended low byte first, which makes the 12 bytes of a
    // command record. wrongCrc differs in one bit of the last byte, so only the CRC can tell the
    // two apart.
    QByteArray command = pyBytes(QStringLiteral("struct.pack('<HHIH', 0x2D, 5, 0xFFFFFFFF, 0)"));
    const quint16 crc = Ost::crc16Ccitt(command);
    command += char(crc & 0xFF);
    command += char(crc >> 8);
    QByteArray wrongCrc = command;
    wrongCrc[11] = char(wrongCrc[11] ^ 1);
    const QByteArray marker = QByteArray::fromHex("DEADBABE0815FF");

    struct Case
    {
        const char *name;
        QByteArray bytes;
        DatagramKind kind;
    };
    // Several rows stand on either side of a length limit: a V2 header and a block-transfer
    // response need 12 bytes and fail at 11, and the 7-byte block marker needs at least one byte
    // after it.
    const Case cases[] = {
        {"V2 header", QByteArray::fromHex("000100000000000000000000"), DatagramKind::V2Message},
        {"V2 byte, 11 bytes", QByteArray::fromHex("0001000000000000000000"), DatagramKind::Invalid},
        {"response 0xC000", QByteArray::fromHex("2D0000C0040302010700AABB"), DatagramKind::ResponseHeader},
        {"response of 14 bytes", QByteArray::fromHex("2D0000C0040302010700AABBCCDD"),
         DatagramKind::ResponseHeader},
        {"block-transfer response", QByteArray::fromHex("DCFE03000000000000000080"),
         DatagramKind::BlockTxResponse},
        {"block-transfer response, 11 bytes", QByteArray::fromHex("DCFE030000000000000000"),
         DatagramKind::Invalid},
        {"block data, 10 bytes", marker + QByteArray::fromHex("0042"), DatagramKind::BlockData},
        {"block marker alone", marker + QByteArray::fromHex("00"), DatagramKind::BlockData},
        {"7 bytes", marker, DatagramKind::Invalid},
        {"10 bytes", QByteArray(10, '\x11'), DatagramKind::Invalid},
        {"command with its CRC", command, DatagramKind::CommandHeader},
        {"command with a wrong CRC", wrongCrc, DatagramKind::Invalid},
        {"empty", QByteArray(), DatagramKind::Invalid},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Ost::classifyDatagram(c.bytes), c.kind) << c.name;
    // Picks rows by index, so the 12-byte and the 11-byte V2 datagrams have to stay first in the
    // table.
    EXPECT_TRUE(Ost::isBasicHeaderDatagram(cases[0].bytes));
    EXPECT_FALSE(Ost::isBasicHeaderDatagram(cases[1].bytes));
}
