#pragma once

#include <QtGlobal>

#include <array>

namespace Ost {

// AES (128-, 192- or 256-bit keys) in ECB or CBC mode with PKCS #7 padding, on OpenSSL's EVP interface.
// Made ready by init() for one direction; every pad call then starts afresh from the initialisation vector.
// One object per thread: the object is not shared, but any number of objects may be used at once.
class AesCipher
{
public:
    enum Mode { ECB = 0, CBC = 1, CFB1 = 2 };
    enum Direction { Encrypt = 0, Decrypt = 1 };
    enum KeyLength { Key16Bytes = 0, Key24Bytes = 1, Key32Bytes = 2 };

    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher &) = delete;
    AesCipher &operator=(const AesCipher &) = delete;

    // Returns 0 on success, -1 bad mode, -2 bad direction, -3 bad key length code, -4 null key.
    // iv points to 16 bytes or is null for an all-zero vector. Any failure leaves the object not ready.
    int init(int mode, int direction, const quint8 *key, int keyLength, const quint8 *iv = nullptr);

    bool isReady() const { return m_ready; }

    // Enciphers length bytes with 1 to 16 pad bytes into output, which must hold 16 * (length / 16 + 1) bytes;
    // returns that count. 0 for no input, -5 when not ready or set up for decryption, -1 for a mode without padding.
    int padEncrypt(const quint8 *input, int length, quint8 *output);

    // Deciphers length bytes (a multiple of 16) into output, which must hold length bytes, and strips the padding;
    // returns the number of plain bytes. 0 for no input, -5 when not ready, -6 when set up for encryption,
    // -7 for a length that is no multiple of 16 or a bad padding, -1 for a mode without padding.
    int padDecrypt(const quint8 *input, int length, quint8 *output);

private:
    bool crypt(bool encrypt, const quint8 *input, int length, quint8 *output) const;

    bool m_ready = false;
    int m_mode = CBC;
    int m_direction = Encrypt;
    int m_keyLength = Key16Bytes;
    std::array<quint8, 32> m_key{};
    std::array<quint8, 16> m_iv{};
};

} // namespace Ost
