#pragma once

#include <QByteArray>

namespace Ost {

// CRC-16/T10-DIF (polynomial 0x8BB7, initial 0, no reflection, no final XOR); 0 for an empty text.
quint16 crc16T10Dif(const QByteArray &data);
// CRC-16/IBM-3740 (polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR); 0xFFFF for an empty text.
quint16 crc16Ccitt(const QByteArray &data);
quint16 crc16Ccitt(const char *data, qsizetype size);

// Stored form of a preset text: a 16-byte header {plain length u32 LE, CRC-16/T10-DIF u16 LE, 10 zero bytes}
// followed by the text padded as PKCS #7 and enciphered with AES-128-CBC, zero IV, key = MD5(keyText).
// The blob is a container that detects damage; it does not prove who wrote it. Reentrant.
QByteArray encryptPreset(const QByteArray &plainText, const QByteArray &keyText);

// Never throws. Returns the plain text, or an empty array for a damaged blob or a wrong key; a CRC that does not
// match what was deciphered logs "CRC mismatch. Preset is corrupted.". ok (when given) is set only for a blob of at
// least 32 bytes with valid padding and a matching CRC, so that a zero-filled blob is not taken for an empty preset.
QByteArray decryptPreset(const QByteArray &blob, const QByteArray &keyText, bool *ok = nullptr);

} // namespace Ost
