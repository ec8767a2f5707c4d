// Stored preset texts deciphered with the program's key. Byte 0 even: the rest is a stored blob as read from a
// file. Byte 0 odd: the rest after byte 7 is a text that the program's own writer enciphers, bytes 1-6 are then
// XORed onto the blob's length and CRC fields and byte 7 cuts that many bytes off its end, so that damaged
// headers and truncations of valid blobs reach the checks behind the padding.

#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray key = Ost::presetKeyText();
    bool ok = false;
    if ((data[0] & 1) == 0) {
        Ost::decryptPreset(OstFuzz::bytes(data + 1, size - 1), key, &ok);
        return 0;
    }
    if (size < 8)
        return 0;
    const QByteArray plain = OstFuzz::bytes(data + 8, size - 8);
    QByteArray blob = Ost::encryptPreset(plain, key);
    for (int i = 0; i < 6; ++i)
        blob[i] = char(blob[i] ^ data[1 + i]);
    blob.chop(data[7]);
    const QByteArray back = Ost::decryptPreset(blob, key, &ok);
    // An untouched blob must come back whole.
    if (data[1] == 0 && data[2] == 0 && data[3] == 0 && data[4] == 0 && data[5] == 0 && data[6] == 0
        && data[7] == 0 && (!ok || back != plain))
        abort();
    return 0;
}
