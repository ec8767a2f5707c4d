#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace Ost {

// The 32-bit error word of a rejected V2 request: bits 0-15 the code, bits 16-23 detail bits, 24-31 carried
// along.
class DeviceErrorCode
{
public:
    enum Code : quint16
    {
        BadRequest = 1,
        UnknownResource = 2,
        Busy = 3,
        OutOfResource = 4,
        Internal = 5,
        InconsistentBootloader = 6,
        SyncLost = 7,
        NoErrorCode = 0xFFFF
    };

    // Keeps the low 16 bits only, so -1 is "no error code".
    explicit DeviceErrorCode(qint64 value = -1);

    // The first four payload bytes, little-endian and whole; "no error code" when shorter.
    static DeviceErrorCode fromPayload(const QByteArray &payload);

    quint16 code() const { return quint16(m_value & 0xFFFF); }
    quint32 value() const { return m_value; }
    // Bit n (0 to 7) of the detail byte.
    bool detailBit(int n) const;
    QString toString() const;

    bool operator==(const DeviceErrorCode &other) const { return m_value == other.m_value; }
    bool operator!=(const DeviceErrorCode &other) const { return m_value != other.m_value; }

private:
    quint32 m_value;
};

} // namespace Ost
