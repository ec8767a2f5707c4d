/*
 * Checks the preset cipher against an independent implementation, the openssl command, and then by
 * round trips, altered bytes and malformed blobs. A blob is a 16-byte header holding length and
 * CRC, followed by AES-128-CBC data under the MD5 of the key text. Failures show up as an empty
 * result, a cleared ok flag and, in some cases, one logged warning, which WarningCatcher records
 * by taking over the Qt message handler. The last test covers replacing the key text and restoring
 * the built-in one.
 */
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStringList>
#include <QtConcurrent>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;

namespace {

const QByteArray kKey = "test key text";
const char kMismatch[] = "CRC mismatch. Preset is corrupted.";

// Collects the warnings logged while it lives.
class WarningCatcher
{
public:
    // The list is shared by all instances, so it is emptied here and each catcher starts counting
    // from zero.
    WarningCatcher()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handler);
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }
    int count(const QString &text) const { return s_messages.count(text); }

private:
    // Messages of other types are dropped, and nothing is passed on to the previous handler while
    // a catcher lives.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            s_messages << message;
    }
    // Static because Qt takes a plain function as handler, which has no object to store into.
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList WarningCatcher::s_messages;

// Repeatable letters: i = 0, 1, 2, 3, 4 give A, H, O, V, C. The pattern has a period of 26, so
// neighbouring 16-byte blocks differ and a mixed-up block order would show.
QByteArray text(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char('A' + (i * 7) % 26);
    return b;
}

} // namespace

TEST(PresetCipher, CrcIsT10Dif)
{
    // 0xD0DB is the published check value of this CRC for the digits 1 to 9.
    EXPECT_EQ(crc16T10Dif("123456789"), 0xD0DB);
    EXPECT_EQ(crc16T10Dif(QByteArray()), 0);
}

TEST(PresetCipher, BlobLayoutMatchesOpenssl)
{
    const QByteArray md5 = QCryptographicHash::hash(kKey, QCryptographicHash::Md5);
    // The lengths sit on both sides of the 16-byte block edges.
    for (int n : {0, 1, 15, 16, 17, 32, 1000}) {
        const QByteArray plain = text(n);
        const QByteArray blob = encryptPreset(plain, kKey);
        // 16 header bytes plus the padded data. Padding adds 1 to 16 bytes, so 15 bytes fill one
        // block (32 in total), while 16 bytes need a second one (48).
        ASSERT_EQ(blob.size(), 32 + 16 * (n / 16)) << n;
        const auto *b = reinterpret_cast<const uchar *>(blob.constData());
        EXPECT_EQ(qFromLittleEndian<quint32>(b), quint32(n));
        EXPECT_EQ(qFromLittleEndian<quint16>(b + 4), crc16T10Dif(plain));
        EXPECT_EQ(blob.mid(6, 10), QByteArray(10, '\0'));

        QProcess p;
        // openssl pads by default as well; the 32 hex zeros are a 16-byte zero IV.
        p.start("/usr/bin/openssl", {"enc", "-aes-128-cbc", "-K", QString::fromLatin1(md5.toHex()), "-iv",
                                     QString(32, '0')});
        ASSERT_TRUE(p.waitForStarted());
        p.write(plain);
        // openssl writes its last, padded block only after the end of its input, so the channel
        // must be closed before waiting.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(blob.mid(16).toHex(), p.readAllStandardOutput().toHex()) << n;
    }
    EXPECT_EQ(encryptPreset(QByteArray(), kKey).left(6), QByteArray(6, '\0'));
}

TEST(PresetCipher, RoundTripWithoutWarning)
{
    WarningCatcher warnings;
    for (int n : {0, 1, 15, 16, 17, 1000}) {
        bool ok = false;
        EXPECT_EQ(decryptPreset(encryptPreset(text(n), kKey), kKey, &ok), text(n)) << n;
        EXPECT_TRUE(ok) << n;
    }
    // Bytes beyond the last whole block, the length field and the reserved bytes are not consulted.
    QByteArray blob = encryptPreset(text(40), kKey);
    blob.append("xyz");
    // The low length byte goes from 40 to 127, yet 40 bytes must come back: the length of the text
    // follows from the padding.
    blob[0] = char(0x7F);
    blob[10] = char(0x55);
    bool ok = false;
    EXPECT_EQ(decryptPreset(blob, kKey, &ok), text(40));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('|').toStdString();
    // The built-in key text works like any other.
    EXPECT_EQ(decryptPreset(encryptPreset(text(20), presetKeyText()), presetKeyText()), text(20));
}

TEST(PresetCipher, WrongKeyGivesEmptyWithWarning)
{
    WarningCatcher warnings;
    // Starts as true so that the call itself has to clear it.
    bool ok = true;
    EXPECT_TRUE(decryptPreset(encryptPreset(text(50), kKey), "other key", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(warnings.count(kMismatch), 1);
}

TEST(PresetCipher, EveryAlteredByteIsDetected)
{
    const QByteArray blob = encryptPreset(text(40), kKey);
    // Bytes 4 and 5 are the stored CRC; the text still deciphers, but no longer matches it.
    for (int i : {4, 5}) {
        QByteArray bad = blob;
        bad[i] = char(bad[i] ^ 0x01);
        WarningCatcher warnings;
        bool ok = true;
        EXPECT_TRUE(decryptPreset(bad, kKey, &ok).isEmpty()) << i;
        EXPECT_FALSE(ok);
        EXPECT_EQ(warnings.count(kMismatch), 1) << i;
    }
    // The data starts at 16. The other header bytes are skipped because deciphering doesn't
    // consult them.
    for (int i = 16; i < blob.size(); ++i) {
        QByteArray bad = blob;
        // In CBC a changed byte garbles its own block and flips the same bit in the next one, so
        // the damage always reaches the text or its padding.
        bad[i] = char(bad[i] ^ 0x80);
        WarningCatcher warnings;
        bool ok = true;
        EXPECT_TRUE(decryptPreset(bad, kKey, &ok).isEmpty()) << i;
        EXPECT_FALSE(ok) << i;
        EXPECT_EQ(warnings.count(kMismatch), 1) << i;
    }
}

TEST(PresetCipher, ShortDamagedAndZeroFilledBlobsAreNotOk)
{
    // Either leaves the number of warnings unchecked.
    enum Warns { No, Yes, Either };
    struct Case
    {
        QByteArray blob;
        Warns warns;
    };
    QByteArray shortWithCrc(10, '\0');
    // A stored CRC of 1 with no data behind it: the empty text has CRC 0, hence the warning.
    shortWithCrc[4] = 1;
    const QByteArray headerOnly = encryptPreset(text(3), kKey).left(16);
    // 31 bytes leave 15 after the header, which is no whole block.
    const QByteArray oneBlockShort = encryptPreset(text(3), kKey).left(31);
    // Stored CRC 0 and a last block whose padding byte is 0: deciphers to nothing, so no warning.
    const QByteArray md5 = QCryptographicHash::hash(kKey, QCryptographicHash::Md5);
    QProcess p;
    // Without padding the 16 zeros are enciphered as they are. Deciphered, they end in 0, which is
    // no valid padding length, as those run from 1 to 16.
    p.start("/usr/bin/openssl", {"enc", "-aes-128-cbc", "-nopad", "-K", QString::fromLatin1(md5.toHex()), "-iv",
                                 QString(32, '0')});
    ASSERT_TRUE(p.waitForStarted());
    p.write(QByteArray(16, '\0'));
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    const QByteArray badPadding = QByteArray(16, '\0') + p.readAllStandardOutput();
    ASSERT_EQ(badPadding.size(), 32);
    const Case cases[] = {
        {QByteArray(), No},
        {QByteArray(5, char(0xFF)), No}, // too short to hold a CRC: nothing read beyond its end
        {QByteArray(6, '\0'), No},
        {shortWithCrc, Yes},
        {headerOnly, Yes},
        {oneBlockShort, Yes},
        {badPadding, No},
        // Zero-filled: CRC 0; whether the deciphered zeros look padded depends on the key.
        {QByteArray(32, '\0'), Either},
        {QByteArray(64, '\0'), Either},
    };
    for (const Case &c : cases) {
        WarningCatcher warnings;
        bool ok = true;
        EXPECT_TRUE(decryptPreset(c.blob, kKey, &ok).isEmpty()) << c.blob.toHex().constData();
        EXPECT_FALSE(ok) << c.blob.toHex().constData();
        if (c.warns != Either) {
            EXPECT_EQ(warnings.count(kMismatch), c.warns == Yes ? 1 : 0) << c.blob.toHex().constData();
        }
    }
    // Without ok the call is the same.
    EXPECT_TRUE(decryptPreset(QByteArray(32, '\0'), kKey).isEmpty());
}

TEST(PresetCipher, ConcurrentCallsAreIndependent)
{
    QVector<int> lengths;
    // Lengths from 0 to 819 in steps of 13, so the calls differ in block count and in padding.
    for (int i = 0; i < 64; ++i)
        lengths << i * 13;
    const std::function<bool(int)> roundTrip = [](int n) {
        bool ok = false;
        return decryptPreset(encryptPreset(text(n), kKey), kKey, &ok) == text(n) && ok;
    };
    const QVector<bool> same = QtConcurrent::blockingMapped<QVector<bool>>(lengths, roundTrip);
    EXPECT_FALSE(same.contains(false));
}

TEST(PresetKey, BuiltinDefaultCanBeReplacedAndRestored)
{
    const QByteArray builtin = presetKeyText();
    EXPECT_FALSE(builtin.isEmpty());
    // The key text outlives the test, so it must be restored below. The checks in between don't
    // abort the test, so that call runs even if one fails.
    setPresetKeyText("replaced");
    EXPECT_EQ(presetKeyText(), QByteArray("replaced"));
    setPresetKeyText(QByteArray());
    EXPECT_EQ(presetKeyText(), builtin);
}
