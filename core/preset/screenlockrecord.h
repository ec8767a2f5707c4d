#pragma once

// The screen-lock record (item 0x0E0A, 14 bytes) that locks, unlocks or sets the PIN of a device's front
// panel: item code, a flag byte, three zero bytes and, when a PIN is set, the first 8 bytes of the SHA-256
// digest of the PIN's four digits followed by the salt; zero otherwise. Devices check that digest, so the
// salt is part of the record format, not a secret. The record carries no digits and is never logged.

#include <QByteArray>
#include <QString>

namespace Ost {

struct ScreenLockRecord
{
    static constexpr int Size = 14;
    static constexpr quint8 Tag = 0x0A;
    static constexpr int DigestOffset = 6;
    static constexpr int DigestSize = 8;
    // The text the devices append to the digits before hashing.
    static const char PinSalt[];

    enum Flags : quint8
    {
        Unlock = 0x02,
        RemovePin = 0x03,
        SetPin = 0x05,
        Lock = 0x0A,
        SetPinAndLock = 0x0F,
    };

    // The record with the flag byte and no digest.
    static QByteArray build(quint8 flags);
    // The record that sets the PIN (flag SetPin, or SetPinAndLock when the screen locks at once).
    static QByteArray withPin(const QString &digits, bool lockScreen);
};

} // namespace Ost
