/*
 * Builds the fixed-size byte record for the front panel: withPin() starts from build() and fills
 * in the hashed digits.
 */
#include "core/preset/screenlockrecord.h"

#include <QCryptographicHash>

namespace Ost {

const char ScreenLockRecord::PinSalt[] = "mopvel";

QByteArray ScreenLockRecord::build(quint8 flags)
{
    QByteArray record(Size, '\0');
    record[0] = char(Tag);
    record[1] = char(Size);
    record[2] = char(flags);
    return record;
}

QByteArray ScreenLockRecord::withPin(const QString &digits, bool lockScreen)
{
    QByteArray record = build(lockScreen ? SetPinAndLock : SetPin);
    const QByteArray digest =
        QCryptographicHash::hash(digits.toLatin1() + QByteArray(PinSalt), QCryptographicHash::Sha256);
    // Replaces as many bytes as it inserts, 6 + 8 = 14, so the record keeps its Size.
    record.replace(DigestOffset, DigestSize, digest.left(DigestSize));
    return record;
}

} // namespace Ost
