/*
 * Pins down a header of twelve little-endian bytes followed by a payload, building it through
 * setters and comparing raw bytes, then parsing bytes and comparing getters. Flags are the centre
 * of it: they decide whether a message is final, whether an error code is read, and where the
 * first payload word starts. Most cases go through withPayload, which raises flags and appends
 * payload bytes exactly as given. The later tests cover in-place editing, debug text, conversion
 * into a numbered block message, and input shorter than the header.
 */
#include "core/device/protocol/basicheader.h"

#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

using Ost::BasicHeader;
using OstTest::pyBytes;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped literal yields
// shorter data instead of an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Nothing is derived from the flags here: a BLS case has to spell out its own leading length word
// in payloadHex.
BasicHeader withPayload(std::initializer_list<int> flags, const char *payloadHex)
{
    BasicHeader h;
    for (int f : flags)
        h.setFlag(f);
    h.appendBytes(hex(payloadHex));
    return h;
}

} // namespace

TEST(BasicHeader, FieldsLandWhereThePythonLayoutPutsThem)
{
    // A default header is not all zero, because the second byte already holds protocol version 1.
    EXPECT_EQ(BasicHeader().toByteArray(), hex("000100000000000000000000"));

    BasicHeader h;
    h.setType(0x0D);
    h.setFlag(BasicHeader::EXP);
    h.setFlag(BasicHeader::REQ);
    h.setFlag(BasicHeader::ANS);
    h.setUniqueId(0xA1B2C3D4);
    h.setSequenceNumber(0x1234);
    h.setComponent(254);
    h.setAnswer(0x77);
    h.appendBytes(hex("AABB"));
    // The expected bytes are written as a Python expression, not built with the setters. Its flag
    // word 0x106 is EXP (0x002) plus REQ (0x004) plus ANS (0x100).
    const QByteArray expected = pyBytes(QStringLiteral(
        "struct.pack('<BBHIHBB', 0x0D, 1, 0x106, 0xA1B2C3D4, 0x1234, 254, 0x77) + b'\\xaa\\xbb'"));
    EXPECT_EQ(h.toByteArray(), expected);

    // Parsing starts from the expected bytes, not from h, so a setter and a getter that share the
    // same wrong offset cannot cancel each other out.
    const BasicHeader parsed(expected);
    EXPECT_EQ(parsed.messageType(), 0x0D);
    EXPECT_EQ(parsed.protocolVersion(), 1);
    EXPECT_EQ(parsed.flags(), 0x106);
    EXPECT_EQ(parsed.uniqueId(), 0xA1B2C3D4u);
    EXPECT_EQ(parsed.sequenceNumber(), 0x1234);
    EXPECT_EQ(parsed.component(), 254);
    EXPECT_EQ(parsed.actionNumber(), 0x77);
    EXPECT_EQ(parsed.payload(), hex("AABB"));
    EXPECT_TRUE(parsed.isRequest());
    EXPECT_FALSE(parsed.isFinal());
}

TEST(BasicHeader, EveryFlagHasItsOwnBit)
{
    // The loop relies on RES and ANS being the first and last flag values, with the others
    // contiguous between them. Checking all 16 bits also catches a flag that disturbs a neighbour.
    for (int bit = BasicHeader::RES; bit <= BasicHeader::ANS; ++bit) {
        BasicHeader h;
        h.setFlag(bit);
        EXPECT_EQ(h.flags(), 1u << bit) << bit;
        for (int other = 0; other < 16; ++other)
            EXPECT_EQ(h.flag(other), other == bit) << bit << " " << other;
        h.setFlag(bit, false);
        EXPECT_EQ(h.flags(), 0) << bit;
    }
    BasicHeader bls;
    bls.setFlag(BasicHeader::BLS);
    // BLS is bit 4, so the word 0x0010 is stored low byte first as 10 00 at offset 2.
    EXPECT_EQ(bls.toByteArray().mid(2, 2), hex("1000"));
    EXPECT_TRUE(bls.isBlockStart());
    bls.clearFlags();
    EXPECT_EQ(bls.toByteArray(), BasicHeader().toByteArray());
}

TEST(BasicHeader, FinalErrorAndRequestFollowTheirFlags)
{
    struct Case
    {
        std::initializer_list<int> flags;
        bool final, error, request, blockStart;
    };
    // EXP or WAI alone makes a message non-final; RES is not required for final, as the row
    // without flags shows. ERR does not change finality, so an error response still ends the
    // exchange.
    const Case cases[] = {
        {{}, true, false, false, false},
        {{BasicHeader::RES}, true, false, false, false},
        {{BasicHeader::WAI}, false, false, false, false},
        {{BasicHeader::EXP}, false, false, false, false},
        {{BasicHeader::RES, BasicHeader::ERR}, true, true, false, false},
        {{BasicHeader::REQ, BasicHeader::BLS}, true, false, true, true},
    };
    for (const Case &c : cases) {
        const BasicHeader h = withPayload(c.flags, "");
        EXPECT_EQ(h.isFinal(), c.final) << h.toString().toStdString();
        EXPECT_EQ(h.isError(), c.error) << h.toString().toStdString();
        EXPECT_EQ(h.isRequest(), c.request) << h.toString().toStdString();
        EXPECT_EQ(h.isBlockStart(), c.blockStart) << h.toString().toStdString();
    }
}

TEST(BasicHeader, ErrorCodeOnlyWithErrAndFourBytes)
{
    struct Case
    {
        std::initializer_list<int> flags;
        const char *payload;
        quint32 value;
    };
    // 0xFFFF stands for "no error code": it comes back without ERR, or when fewer than four
    // payload bytes exist. The third row shows that the code is a full 32-bit word (0x10003 keeps
    // its upper half) and that bytes after it are ignored. With BLS the code is still the first
    // word, 5 here.
    const Case cases[] = {
        {{BasicHeader::ERR}, "0300", 0xFFFF},
        {{BasicHeader::ERR}, "03000000", 3},
        {{BasicHeader::ERR}, "030001007F", 0x10003},
        {{BasicHeader::ERR, BasicHeader::BLS}, "05000000AABBCCDD", 5},
        {{}, "03000000", 0xFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withPayload(c.flags, c.payload).errorCode().value(), c.value) << c.payload;

    // setError does two things, raising ERR and adding the code as four little-endian bytes, so
    // that errorCode can read it back.
    BasicHeader h;
    h.setError(7);
    EXPECT_TRUE(h.isError());
    EXPECT_EQ(h.payload(), hex("07000000"));
    EXPECT_EQ(h.errorCode().toString(), QStringLiteral("SYNC_LOST"));
}

TEST(BasicHeader, PayloadWordSkipsTheLengthOfABlockStart)
{
    struct Case
    {
        std::initializer_list<int> flags;
        const char *payload;
        std::optional<quint32> word;
    };
    // With BLS the first four bytes are a length, so 10000000 2A000000 gives 42 and at least eight
    // bytes are needed. Without BLS the first word counts, and the last row gives 1, not 2. A
    // partial word gives nullopt, which keeps it distinct from a real zero.
    const Case cases[] = {
        {{BasicHeader::BLS}, "100000002A000000", 42u},
        {{BasicHeader::BLS}, "100000002A00", std::nullopt},
        {{BasicHeader::BLS}, "10000000", std::nullopt},
        {{}, "2A000000", 42u},
        {{}, "2A0000", std::nullopt},
        {{}, "", std::nullopt},
        {{BasicHeader::RES}, "0100000002000000", 1u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withPayload(c.flags, c.payload).payloadWord(), c.word) << c.payload;
}

TEST(BasicHeader, PayloadEditing)
{
    BasicHeader h = withPayload({}, "AABB");
    // The length goes in front of the existing payload: 1000 is 0x3E8, stored as E8 03 00 00
    // before AA BB.
    h.insertLength(1000);
    EXPECT_EQ(h.payload(), hex("E8030000AABB"));

    h.clearPayload();
    EXPECT_EQ(h.toByteArray().size(), 12);
    const char raw[] = {1, 2, 3};
    h.append(raw, 3);
    EXPECT_EQ(h.payload(), hex("010203"));

    BasicHeader z;
    z.setTypeWithZeroWord(9);
    // The zero word is payload, so the message grows from 12 to 16 bytes.
    EXPECT_EQ(z.toByteArray(), hex("090100000000000000000000") + hex("00000000"));
}

TEST(BasicHeader, DebugText)
{
    BasicHeader h;
    h.setType(6);
    h.setFlag(BasicHeader::RES);
    h.setFlag(BasicHeader::ERR);
    h.setSequenceNumber(0x12);
    h.setUniqueId(7);
    h.setComponent(254);
    EXPECT_EQ(h.toString(), QStringLiteral("BH(type=0x6 (RES|ERR), seq=0x12, uid=0x7, cpnt=254)"));

    BasicHeader all;
    all.setType(0xAB);
    for (int bit = BasicHeader::RES; bit <= BasicHeader::ANS; ++bit)
        all.setFlag(bit);
    all.setUniqueId(0xDEADBEEF);
    all.setSequenceNumber(0xFFFF);
    EXPECT_EQ(all.toString(),
              QStringLiteral(
                  "BH(type=0xab (RES|EXP|REQ|ERR|BLS|BLO|WAI|NTF|ANS), seq=0xffff, uid=0xdeadbeef, cpnt=0)"));
    EXPECT_EQ(BasicHeader().toString(), QStringLiteral("BH(type=0x0 (), seq=0x0, uid=0x0, cpnt=0)"));
}

TEST(BasicHeader, BlockMessageKeepsTheCommandFlagsButEndsARead)
{
    struct Case
    {
        std::initializer_list<int> flags;
        quint16 blockNo, nBlocks;
        quint16 expectedFlags;
    };
    // Flag sums: 0x33 is RES 1, EXP 2, BLS 0x10 and BLO 0x20; 0x27 is RES, EXP, REQ 4 and BLO. In
    // the third row block 3 of 3 together with REQ drops EXP, leaving 0x25, so isFinal can end the
    // read.
    const Case cases[] = {
        // A write's block: RES, BLO and EXP join BLS.
        {{BasicHeader::EXP, BasicHeader::BLS}, 0, 3, 0x33},
        // A read's block request expects more until the final acknowledgement.
        {{BasicHeader::EXP, BasicHeader::REQ}, 2, 3, 0x27},
        {{BasicHeader::EXP, BasicHeader::REQ}, 3, 3, 0x25},
        // Without REQ the final number does not end it.
        {{BasicHeader::EXP}, 3, 3, 0x23},
    };
    for (const Case &c : cases) {
        BasicHeader h = withPayload(c.flags, "DEADBEEF");
        h.setType(6);
        h.setSequenceNumber(0x42);
        h.makeBlockMessage({c.blockNo, c.nBlocks}, hex("0102"));
        // The old payload DEADBEEF must be gone: block number and block count, 16 bits each,
        // followed by the new data, replace it.
        const QByteArray expected = pyBytes(
            QStringLiteral("struct.pack('<BBHIHBBHH', 6, 1, %1, 0, 0x42, 0, 0, %2, %3) + b'\\x01\\x02'")
                .arg(c.expectedFlags)
                .arg(c.blockNo)
                .arg(c.nBlocks));
        EXPECT_EQ(h.toByteArray().toHex(), expected.toHex()) << c.blockNo;
    }
}

TEST(BasicHeader, ShortDatagramReadsNothingPastItsEnd)
{
    for (int size = 0; size < 12; ++size) {
        const QByteArray bytes(size, char(0xFF));
        const BasicHeader h(bytes);
        quint32 expectedUid = 0;
        // Bytes that are present still count: a six-byte datagram holds two of the four id bytes
        // and yields 0xFFFF, with the missing upper bytes read as zero.
        for (int i = 4; i < std::min(size, 8); ++i)
            expectedUid |= 0xFFu << (8 * (i - 4));
        EXPECT_EQ(h.uniqueId(), expectedUid) << size;
        EXPECT_EQ(h.component(), size > 10 ? 0xFF : 0) << size;
        EXPECT_TRUE(h.payload().isEmpty()) << size;
        EXPECT_FALSE(h.payloadWord().has_value()) << size;
        // Reading must not pad, so the short input comes back unchanged.
        EXPECT_EQ(h.toByteArray(), bytes);
        // A setter pads to the full header.
        BasicHeader padded(bytes);
        padded.setComponent(3);
        EXPECT_EQ(padded.toByteArray().size(), 12) << size;
        // Only bytes before offset 10 are compared, since setComponent overwrites the one at 10
        // when size is 11.
        EXPECT_EQ(padded.toByteArray().left(std::min(size, 10)), bytes.left(10)) << size;
        EXPECT_EQ(padded.component(), 3) << size;
    }
}
