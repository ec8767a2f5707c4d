#pragma once

// Identifiers of a device's vendor and type.

#include <QDebug>
#include <QHash>
#include <QMetaType>
#include <QtGlobal>

namespace Ost {

// Unsigned 8-bit vendor number; a type of its own so that debug output can name it. 255 stands for "no
// vendor" where a Part says so (the null model key).
class VendorId
{
public:
    constexpr VendorId(quint8 value = 0) : m_value(value) {}
    constexpr operator quint8() const { return m_value; }
    constexpr quint8 value() const { return m_value; }

private:
    quint8 m_value;
};

inline uint qHash(VendorId id, uint seed = 0)
{
    return ::qHash(id.value(), seed);
}

// Writes VendorId(0x0a) as one token.
QDebug operator<<(QDebug dbg, VendorId id);

// Unsigned 16-bit device type number; registered as "Ost::DeviceTypeId" for properties and signals.
using DeviceTypeId = quint16;

} // namespace Ost

Q_DECLARE_METATYPE(Ost::VendorId)
