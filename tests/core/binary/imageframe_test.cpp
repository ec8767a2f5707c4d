// The image container, its views, the header, name fields and the image CRC.

#include "core/binary/fileblock.h"
#include "core/binary/genericbinaryfile.h"
#include "core/binary/kyr/records.h"
#include "core/preset/presetcipher.h"

#include "tests/core/binary/failuretext.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::failureOf;
using OstTest::pyBytes;

// Pins down the lowest layer of the binary images with hand-made byte arrays: the CRC, the minimum
// length of the header, the resolving of stored addresses and the fixed-size name field. Refusals
// are compared by their text through failureOf, which gives an empty string when the call goes
// through. The pointer and name tests lay an ImageSpan over a local QByteArray, so a write through
// the span shows up in that array, which has to outlive it.
TEST(ImageCrc, MatchesPythonCrcHqx)
{
    const QByteArray texts[] = {QByteArray(), QByteArray("abc"), QByteArray("123456789"),
                                QByteArray::fromHex("00ff8000017f")};
    for (const QByteArray &t : texts) {
        // crc_hqx with start value 0xFFFF is the oracle. The bytes travel as hex, so zero and high
        // bytes reach Python unchanged.
        const QByteArray oracle = pyBytes(
            QStringLiteral("struct.pack('<H', __import__('binascii').crc_hqx(bytes.fromhex('%1'), 0xFFFF))")
                .arg(QString::fromLatin1(t.toHex())));
        EXPECT_EQ(qFromLittleEndian<quint16>(oracle.constData()), crc16Ccitt(t)) << t.toHex().constData();
    }
    EXPECT_EQ(crc16Ccitt(QByteArray("abc")), 0x514A);
    EXPECT_EQ(crc16Ccitt(QByteArray()), 0xFFFF);
    EXPECT_EQ(crc16Ccitt(QByteArray("123456789")), 0x29B1);
    // Only the leading bytes count.
    EXPECT_EQ(imageCrc(QByteArray("abcdef"), 3), 0x514A);
    // With no bytes to read, the start value 0xFFFF comes back.
    EXPECT_EQ(imageCrc(QByteArray("abc"), 0), 0xFFFF);
}

TEST(GenericBinaryFile, HeaderNeedsSixtyBytes)
{
    // The limit is inclusive: 59 bytes fail, exactly 60 pass.
    EXPECT_EQ(failureOf([] { GenericBinaryFile(59).fileBlock(); }), "Filesize too small (59, expected >60)");
    EXPECT_EQ(failureOf([] { GenericBinaryFile(QByteArray()).fileBlock(); }),
              "Filesize too small (0, expected >60)");
    EXPECT_EQ(failureOf([] { GenericBinaryFile(60).fileBlock(); }), QString());
    // The image keeps a copy of its bytes.
    QByteArray source(64, '\0');
    GenericBinaryFile image(source);
    source[0] = 7;
    EXPECT_EQ(image.bytes(), QByteArray(64, '\0'));
}

TEST(StructViews, PointersResolveAgainstTheBaseAddressAndTheImageEnd)
{
    // Base 0x1000, device block pointer 0x103C: the device block sits right after the header.
    QByteArray bytes(60 + KyrBin::tDevice::size, '\0');
    // The first word of the image is its base address. A stored address minus this base gives the
    // byte position, here 0x103C - 0x1000 = 60.
    qToLittleEndian<quint32>(0x1000, bytes.data());
    qToLittleEndian<quint32>(0x103C, bytes.data() + tFile::DeviceBlockOffset);
    const Ost::ExtendedBinaryFile<KyrBin::AddressSchemer, KyrBin::DeviceBlock> image(bytes);
    EXPECT_EQ(image.deviceBlock().position(), 60);

    // A device record ending exactly at the end is taken; one byte further is refused.
    qToLittleEndian<quint32>(0x103D, bytes.data() + tFile::DeviceBlockOffset);
    const Ost::ExtendedBinaryFile<KyrBin::AddressSchemer, KyrBin::DeviceBlock> shifted(bytes);
    EXPECT_EQ(failureOf([&] { shifted.deviceBlock(); }), "pointer<tDevice> out of bounds");
    // Below the base.
    qToLittleEndian<quint32>(0x0FFF, bytes.data() + tFile::DeviceBlockOffset);
    const Ost::ExtendedBinaryFile<KyrBin::AddressSchemer, KyrBin::DeviceBlock> below(bytes);
    EXPECT_EQ(failureOf([&] { below.deviceBlock(); }), "pointer<tDevice> out of bounds");

    // With base 0 an address equals its position. The buffer has 60 + 52 = 112 bytes: three floats
    // at 100 end at 112, at 101 they would end at 113. Biquad 1 of an array at 88 starts at 100
    // and, being 12 bytes long, also ends at 112.
    const ImageSpan span{reinterpret_cast<uchar *>(bytes.data()), bytes.size(), 0};
    EXPECT_EQ(resolveArrayPointer<float>(span, 100, 3), 100);
    EXPECT_EQ(failureOf([&] { resolveArrayPointer<float>(span, 101, 3); }),
              "arrayPointer<float> out of bounds");
    EXPECT_EQ(resolvePointer<tBiquad>(span, 88, 1), 100);
    EXPECT_EQ(failureOf([&] { resolvePointer<tBiquad>(span, 89, 1); }), "pointer<tBiquad> out of bounds");
}

TEST(NameFields, LatinOneZeroTerminatedInTwentyFourBytes)
{
    QByteArray bytes(24, 'x');
    const ImageSpan span{reinterpret_cast<uchar *>(bytes.data()), bytes.size(), 0};
    EXPECT_EQ(failureOf([&] { readNameField(span, 0); }), "Name misses 0 termination");

    // A long name is cut to 23 characters so that the last byte stays 0.
    writeNameField(span, 0, QString(30, QLatin1Char('A')));
    EXPECT_EQ(bytes, QByteArray(23, 'A') + QByteArray(1, '\0'));
    EXPECT_EQ(readNameField(span, 0), QString(23, QLatin1Char('A')));

    // In Latin-1 the ü is the single byte 0xFC. The 19 bytes after the name are cleared, so
    // nothing of the longer name stays behind.
    writeNameField(span, 0, QString::fromUtf8("Bühne"));
    EXPECT_EQ(bytes, QByteArray("B\xFChne") + QByteArray(19, '\0'));
    EXPECT_EQ(readNameField(span, 0), QString::fromUtf8("Bühne"));

    writeNameField(span, 0, QString());
    EXPECT_EQ(bytes, QByteArray(24, '\0'));
    EXPECT_EQ(readNameField(span, 0), QString());

    // 24 bytes from position 1 would end at 25, one past the buffer.
    EXPECT_EQ(failureOf([&] { readNameField(span, 1); }), "arrayPointer<char> out of bounds");
}
