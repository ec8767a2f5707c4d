/*
 * Keeps the error word whole and splits it into code and detail bits on reading.
 */
#include "core/device/protocol/deviceerrorcode.h"

#include <QtEndian>

namespace Ost {

// -1 becomes 0xFFFF, which is NoErrorCode, and 0x10003 becomes 3. Detail bits thus enter through
// fromPayload alone.
DeviceErrorCode::DeviceErrorCode(qint64 value) : m_value(quint32(value) & 0xFFFFu) {}

DeviceErrorCode DeviceErrorCode::fromPayload(const QByteArray &payload)
{
    DeviceErrorCode code;
    if (payload.size() >= 4)
        code.m_value = qFromLittleEndian<quint32>(payload.constData());
    return code;
}

bool DeviceErrorCode::detailBit(int n) const
{
    if (n < 0 || n > 7)
        return false;
    // For the word 0x00050003 the code is Busy, and detail bits 0 and 2 are set.
    return (m_value >> (16 + n)) & 1u;
}

QString DeviceErrorCode::toString() const
{
    switch (code()) {
    case BadRequest:
        return QStringLiteral("BAD_REQUEST");
    case UnknownResource:
        return QStringLiteral("UNKNOWN_RESOURCE");
    case Busy:
        return QStringLiteral("BUSY");
    case OutOfResource:
        return QStringLiteral("OUT_OF_RESOURCE");
    case Internal:
        return QStringLiteral("INTERNAL");
    case InconsistentBootloader:
        return QStringLiteral("INCONSISTENT_BOOTLOADER");
    case SyncLost:
        return QStringLiteral("SYNC_LOST");
    case NoErrorCode:
        return QStringLiteral("(no error code)");
    }
    // Reached by codes outside the enum: 8 gives "UNKNOWN (8)".
    return QStringLiteral("UNKNOWN (%1)").arg(code());
}

} // namespace Ost
