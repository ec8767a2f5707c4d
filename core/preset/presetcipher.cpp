/*
 * Turns a preset text into its stored form and back, and supplies the two checksums. Encrypting
 * writes a header with length and CRC, then the AES-CBC blocks. Decrypting deciphers first and
 * compares the CRC last, because the CRC covers the plain text. Both directions derive the key
 * from the same text through a short-lived holder that wipes it afterwards.
 */
#include "core/preset/presetcipher.h"

#include "core/preset/aescipher.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QDebug>

#include <boost/crc.hpp>

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

namespace Ost {

namespace {

constexpr int kHeaderSize = 16;
constexpr int kCrcOffset = 4;

// Boost builds its table once behind a function-local static, which is thread-safe.
using CrcT10Dif = boost::crc_optimal<16, 0x8BB7, 0, 0, false, false>;
using CrcCcitt = boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>;

class PresetKey
{
public:
    // MD5 yields 16 bytes, exactly the length that Key16Bytes asks for.
    explicit PresetKey(const QByteArray &keyText)
        : m_digest(QCryptographicHash::hash(keyText, QCryptographicHash::Md5))
    {
    }
    ~PresetKey() { OPENSSL_cleanse(m_digest.data(), size_t(m_digest.size())); }
    // The pointer is valid only while this object lives, so callers keep the key as a named local,
    // declared before the cipher and thus destroyed after it.
    const quint8 *data() const { return reinterpret_cast<const quint8 *>(m_digest.constData()); }

private:
    QByteArray m_digest;
};

} // namespace

quint16 crc16Ccitt(const char *data, qsizetype size)
{
    CrcCcitt crc;
    crc.process_bytes(data, size_t(size));
    return crc.checksum();
}

quint16 crc16Ccitt(const QByteArray &data)
{
    return crc16Ccitt(data.constData(), data.size());
}

quint16 crc16T10Dif(const QByteArray &data)
{
    CrcT10Dif crc;
    crc.process_bytes(data.constData(), size_t(data.size()));
    return crc.checksum();
}

QByteArray encryptPreset(const QByteArray &plainText, const QByteArray &keyText)
{
    const int n = plainText.size();
    // PKCS #7 adds 1 to 16 bytes, so a text that fills its last block gains a whole one: 15 bytes
    // give 16, 16 give 32.
    const int cipherSize = 16 * (n / 16 + 1);
    // The header and the cipher text are written into buffers of their own sizes, then appended.
    uchar header[kHeaderSize] = {};
    qToLittleEndian<quint32>(quint32(n), header);
    qToLittleEndian<quint16>(crc16T10Dif(plainText), header + kCrcOffset);
    QByteArray blob;
    blob.reserve(kHeaderSize + cipherSize);
    blob.append(reinterpret_cast<const char *>(header), kHeaderSize);

    const PresetKey key(keyText);
    AesCipher cipher;
    cipher.init(AesCipher::CBC, AesCipher::Encrypt, key.data(), AesCipher::Key16Bytes);
    if (n > 0) {
        std::vector<quint8> cipherText(static_cast<std::size_t>(cipherSize));
        cipher.padEncrypt(reinterpret_cast<const quint8 *>(plainText.constData()), n, cipherText.data());
        blob.append(reinterpret_cast<const char *>(cipherText.data()), cipherSize);
    } else {
        // padEncrypt takes no empty input; the empty text enciphers as the first block of a block of 16s.
        quint8 padding[16];
        std::memset(padding, 16, sizeof padding);
        quint8 twoBlocks[32];
        // In CBC a block does not depend on those after it, so the first of the two output blocks
        // is the wanted one; the second enciphers the padding of the padding and is dropped.
        cipher.padEncrypt(padding, 16, twoBlocks);
        blob.append(reinterpret_cast<const char *>(twoBlocks), 16);
    }
    return blob;
}

QByteArray decryptPreset(const QByteArray &blob, const QByteArray &keyText, bool *ok)
{
    if (ok)
        *ok = false;
    // The CRC ends at byte 6; anything shorter cannot be compared.
    if (blob.size() < kCrcOffset + 2)
        return QByteArray();
    const quint16 storedCrc =
        qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(blob.constData()) + kCrcOffset);

    // Only whole blocks after the header count: a 50-byte blob gives 34 / 16 * 16 = 32. Below 32
    // bytes the result is 0 and deciphering is skipped.
    const int cipherSize = qMax(0, blob.size() - kHeaderSize) / 16 * 16;
    QByteArray plain;
    bool paddingValid = false;
    if (cipherSize > 0) {
        const PresetKey key(keyText);
        AesCipher cipher;
        cipher.init(AesCipher::CBC, AesCipher::Decrypt, key.data(), AesCipher::Key16Bytes);
        plain.resize(cipherSize);
        const int n = cipher.padDecrypt(reinterpret_cast<const quint8 *>(blob.constData()) + kHeaderSize,
                                        cipherSize, reinterpret_cast<quint8 *>(plain.data()));
        paddingValid = n >= 0;
        if (paddingValid) {
            plain.truncate(n);
        } else {
            // Wiped before clear(), which would release the deciphered bytes without erasing them.
            OPENSSL_cleanse(plain.data(), size_t(plain.size()));
            plain.clear();
        }
    }

    if (crc16T10Dif(plain) != storedCrc) {
        qWarning().noquote() << "CRC mismatch. Preset is corrupted.";
        return QByteArray();
    }
    if (ok)
        *ok = paddingValid;
    return plain;
}

} // namespace Ost
