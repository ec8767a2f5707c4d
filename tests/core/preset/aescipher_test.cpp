/*
 * Checks the AES cipher in two ways: by the result codes of init, padEncrypt and padDecrypt, and
 * by comparing its bytes with those of the openssl command line. An object is set up by init for
 * one mode, one direction and one key, and the pad calls then work on whole buffers. Keys, vectors
 * and texts come from pattern, so a failure repeats with the same bytes, and u8 hands them over as
 * the pointers the cipher takes. The padding and comparison tests start /usr/bin/openssl and fail
 * where it is absent.
 */
#include "core/preset/aescipher.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Ost;

namespace {

// Enciphers with the openssl command line, the independent reference for modes, key sizes and padding.
QByteArray opensslEnc(const QString &cipher, const QByteArray &key, const QByteArray &iv, const QByteArray &plain,
                      bool decrypt = false, bool noPad = false)
{
    // With -K the key is given raw in hex, so openssl derives nothing from a password and writes
    // no salt header: its output is the bare ciphertext.
    QStringList args{"enc", "-" + cipher, "-K", QString::fromLatin1(key.toHex())};
    if (!iv.isEmpty())
        args << "-iv" << QString::fromLatin1(iv.toHex());
    if (decrypt)
        args << "-d";
    // Without padding openssl accepts only whole blocks, so the plain text must then be a multiple
    // of 16 bytes.
    if (noPad)
        args << "-nopad";
    QProcess p;
    p.start("/usr/bin/openssl", args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(plain);
    // Ends openssl's input; without this it would wait for more and waitForFinished would run into
    // its timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

// Bytes that depend only on position and salt: pattern(3, 1) is 16, 53, 90. As 37 is odd, no value
// repeats within 256 bytes.
QByteArray pattern(int n, int salt)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 37 + salt * 11 + 5) & 0xFF);
    return b;
}

// The pointer is borrowed from b and holds only while b lives unchanged.
const quint8 *u8(const QByteArray &b)
{
    return reinterpret_cast<const quint8 *>(b.constData());
}

} // namespace

TEST(AesCipher, InitResultCodes)
{
    const QByteArray key = pattern(32, 1);
    struct Case
    {
        int mode, direction, keyLength;
        bool nullKey;
        int expected;
    };
    // Key lengths are codes 0 to 2, not byte counts. The last row is wrong in every argument and
    // still expects -1, so the mode is judged before the others.
    const Case cases[] = {
        {1, 0, 0, false, 0}, {0, 1, 2, false, 0}, {2, 0, 1, false, 0}, {3, 0, 0, false, -1}, {-1, 0, 0, false, -1},
        {1, 2, 0, false, -2}, {1, -1, 0, false, -2}, {1, 0, 3, false, -3}, {1, 0, -1, false, -3},
        {1, 0, 0, true, -4}, {3, 2, 3, true, -1},
    };
    for (const Case &c : cases) {
        AesCipher aes;
        EXPECT_EQ(aes.init(c.mode, c.direction, c.nullKey ? nullptr : u8(key), c.keyLength), c.expected)
            << c.mode << " " << c.direction << " " << c.keyLength << " " << c.nullKey;
        EXPECT_EQ(aes.isReady(), c.expected == 0);
    }
    // A failed init takes back the readiness of an earlier one.
    AesCipher aes;
    ASSERT_EQ(aes.init(1, 0, u8(key), 0), 0);
    EXPECT_EQ(aes.init(1, 0, nullptr, 0), -4);
    EXPECT_FALSE(aes.isReady());
    quint8 out[32];
    EXPECT_EQ(aes.padEncrypt(u8(key), 5, out), -5);
}

TEST(AesCipher, PadResultCodes)
{
    const QByteArray key = pattern(16, 2);
    const QByteArray block = pattern(32, 3);
    quint8 out[64];
    AesCipher none;
    EXPECT_EQ(none.padEncrypt(u8(block), 16, out), -5);
    EXPECT_EQ(none.padDecrypt(u8(block), 16, out), -5);

    AesCipher enc, dec, cfb;
    ASSERT_EQ(enc.init(AesCipher::CBC, AesCipher::Encrypt, u8(key), AesCipher::Key16Bytes), 0);
    ASSERT_EQ(dec.init(AesCipher::CBC, AesCipher::Decrypt, u8(key), AesCipher::Key16Bytes), 0);
    ASSERT_EQ(cfb.init(AesCipher::CFB1, AesCipher::Encrypt, u8(key), AesCipher::Key16Bytes), 0);
    // padEncrypt answers -5 both for a cipher not set up and for one set to decrypt, while
    // padDecrypt tells the two apart with -5 and -6.
    EXPECT_EQ(dec.padEncrypt(u8(block), 16, out), -5);
    EXPECT_EQ(enc.padDecrypt(u8(block), 16, out), -6);
    // A null input or a length of zero or less is nothing to do and gives 0, not an error.
    EXPECT_EQ(enc.padEncrypt(nullptr, 16, out), 0);
    EXPECT_EQ(enc.padEncrypt(u8(block), 0, out), 0);
    EXPECT_EQ(dec.padDecrypt(nullptr, 16, out), 0);
    EXPECT_EQ(dec.padDecrypt(u8(block), -16, out), 0);
    // CFB1 passes init, but the padding call refuses that mode.
    EXPECT_EQ(cfb.padEncrypt(u8(block), 16, out), -1);
    // A length that is not a multiple of 16 gives the same -7 as a bad padding.
    EXPECT_EQ(dec.padDecrypt(u8(block), 17, out), -7);
    EXPECT_EQ(dec.padDecrypt(u8(block), 8, out), -7);
}

TEST(AesCipher, BadPaddingIsRefused)
{
    const QByteArray key = pattern(16, 4);
    const QByteArray iv = pattern(16, 5);
    // Plain last blocks with wrong paddings, enciphered by openssl without padding of its own.
    QByteArray zeroPad(16, 'a');
    // A pad byte counts the padding and must be 1 to 16, so 0 and 17 lie just outside.
    zeroPad[15] = 0;
    QByteArray overLong(16, 'a');
    overLong[15] = 17;
    // Sixteen bytes of 4 end in a valid padding of 4, at positions 12 to 15; changing position 13
    // breaks it inside.
    QByteArray unequal(16, 4);
    unequal[13] = 5;
    // The first pad byte is checked too, in a short padding and in a whole pad block.
    QByteArray firstWrong(16, 4);
    firstWrong[12] = 3;
    QByteArray wholeBlockFirstWrong(16, 16);
    wholeBlockFirstWrong[0] = 15;
    for (const QByteArray &last : {zeroPad, overLong, unequal, firstWrong, wholeBlockFirstWrong}) {
        // A good block goes first, and 16 + 16 bytes without padding stay 32, so only the last
        // block can cause the refusal.
        const QByteArray cipher = opensslEnc("aes-128-cbc", key, iv, pattern(16, 6) + last, false, true);
        ASSERT_EQ(cipher.size(), 32);
        AesCipher dec;
        ASSERT_EQ(dec.init(AesCipher::CBC, AesCipher::Decrypt, u8(key), AesCipher::Key16Bytes, u8(iv)), 0);
        quint8 out[32];
        EXPECT_EQ(dec.padDecrypt(u8(cipher), 32, out), -7) << last.toHex().constData();
    }
}

TEST(AesCipher, MatchesOpensslForEveryKeySizeAndMode)
{
    struct Case
    {
        const char *name;
        int mode, keyLength;
    };
    const Case cases[] = {
        {"aes-128-cbc", AesCipher::CBC, AesCipher::Key16Bytes}, {"aes-192-cbc", AesCipher::CBC, AesCipher::Key24Bytes},
        {"aes-256-cbc", AesCipher::CBC, AesCipher::Key32Bytes}, {"aes-128-ecb", AesCipher::ECB, AesCipher::Key16Bytes},
        {"aes-256-ecb", AesCipher::ECB, AesCipher::Key32Bytes},
    };
    for (const Case &c : cases) {
        const QByteArray key = pattern(16 + 8 * c.keyLength, c.keyLength);
        const QByteArray iv = pattern(16, 9);
        // Our cipher gets the vector in ECB too, while openssl gets none: the results agree only
        // if ECB ignores it.
        const QByteArray opensslIv = c.mode == AesCipher::ECB ? QByteArray() : iv;
        for (int n : {1, 15, 16, 17, 47, 100}) {
            const QByteArray plain = pattern(n, n);
            const QByteArray expected = opensslEnc(c.name, key, opensslIv, plain);
            AesCipher enc;
            ASSERT_EQ(enc.init(c.mode, AesCipher::Encrypt, u8(key), c.keyLength, u8(iv)), 0);
            // Padding adds 1 to 16 bytes, a whole block when the text already fills its last one:
            // 15 gives 16, 16 gives 32, 100 gives 112.
            QByteArray cipher(16 * (n / 16 + 1), '\0');
            // Twice: each call starts again from the initialisation vector.
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(enc.padEncrypt(u8(plain), n, reinterpret_cast<quint8 *>(cipher.data())), cipher.size());
                EXPECT_EQ(cipher.toHex(), expected.toHex()) << c.name << " n=" << n;
            }

            AesCipher dec;
            ASSERT_EQ(dec.init(c.mode, AesCipher::Decrypt, u8(key), c.keyLength, u8(iv)), 0);
            QByteArray back(cipher.size(), '\0');
            ASSERT_EQ(dec.padDecrypt(u8(cipher), cipher.size(), reinterpret_cast<quint8 *>(back.data())), n);
            EXPECT_EQ(back.left(n), plain) << c.name << " n=" << n;
        }
    }
}
