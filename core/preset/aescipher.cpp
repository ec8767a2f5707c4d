/*
 * Encrypts and decrypts buffers with AES through OpenSSL, adding and checking the block padding
 * itself. init() checks its arguments and stores mode, direction, key and vector; padEncrypt() and
 * padDecrypt() test that state, then hand whole blocks to crypt(), which sets up a new cipher
 * context for each call. Nothing carries over between pad calls, so equal input under one init()
 * gives equal output.
 */
#include "core/preset/aescipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace Ost {

namespace {

constexpr int kBlock = 16;

const EVP_CIPHER *evpCipher(int mode, int keyLength)
{
    switch (mode) {
    case AesCipher::ECB:
        return keyLength == 0 ? EVP_aes_128_ecb() : keyLength == 1 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case AesCipher::CBC:
        return keyLength == 0 ? EVP_aes_128_cbc() : keyLength == 1 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

AesCipher::AesCipher() = default;

AesCipher::~AesCipher()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

int AesCipher::init(int mode, int direction, const quint8 *key, int keyLength, const quint8 *iv)
{
    m_ready = false;
    if (mode < ECB || mode > CFB1)
        return -1;
    if (direction < Encrypt || direction > Decrypt)
        return -2;
    if (keyLength < Key16Bytes || keyLength > Key32Bytes)
        return -3;
    if (!key)
        return -4;

    m_mode = mode;
    m_direction = direction;
    m_keyLength = keyLength;
    // Clears all 32 bytes first: after a 32-byte key, a 16-byte one would otherwise leave half of
    // the old key behind it.
    OPENSSL_cleanse(m_key.data(), m_key.size());
    std::memcpy(m_key.data(), key, size_t(16 + 8 * keyLength));
    if (iv)
        std::memcpy(m_iv.data(), iv, m_iv.size());
    else
        m_iv.fill(0);
    m_ready = true;
    return 0;
}

bool AesCipher::crypt(bool encrypt, const quint8 *input, int length, quint8 *output) const
{
    // Padding is ours: EVP only chains whole blocks.
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    if (EVP_CipherInit_ex(ctx.get(), evpCipher(m_mode, m_keyLength), nullptr, m_key.data(), m_iv.data(),
                          encrypt ? 1 : 0) != 1)
        return false;
    // With padding on, EVP holds back the last block when decrypting, and written would fall short
    // of length.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), output, &written, input, length) != 1 || written != length)
        return false;
    return true;
}

int AesCipher::padEncrypt(const quint8 *input, int length, quint8 *output)
{
    if (!m_ready || m_direction != Encrypt)
        return -5;
    if (!input || length < 1)
        return 0;
    if (m_mode != ECB && m_mode != CBC)
        return -1;

    // At least one pad byte is added: 20 bytes give full 16, total 32 and pad 12, while 16 bytes
    // give total 32 and a whole block of 16s.
    const int full = length / kBlock * kBlock;
    const int total = full + kBlock;
    const int pad = total - length;
    // The tail block is padded in the output itself, so that one pass chains across it.
    if (input != output)
        std::memmove(output, input, size_t(length));
    std::memset(output + length, pad, size_t(pad));
    if (!crypt(true, output, total, output))
        return -1;
    return total;
}

int AesCipher::padDecrypt(const quint8 *input, int length, quint8 *output)
{
    if (!m_ready)
        return -5;
    if (m_direction != Decrypt)
        return -6;
    if (!input || length < 1)
        return 0;
    if (m_mode != ECB && m_mode != CBC)
        return -1;
    if (length % kBlock != 0)
        return -7;

    if (!crypt(false, input, length, output))
        return -1;
    const int pad = output[length - 1];
    if (pad < 1 || pad > kBlock)
        return -7;
    // The last byte is the count itself, so the loop stops before it: with length 32 and pad 12,
    // bytes 20 to 30 are compared and 20 is returned.
    for (int i = length - pad; i < length - 1; ++i) {
        if (output[i] != pad)
            return -7;
    }
    return length - pad;
}

} // namespace Ost
