/*
 * Identifies a connection by network address or serial port location. Each way of construction
 * fills one and leaves the other empty, while equality and hash cover both.
 */
#include "core/device/transport/connectioninfo.h"

#include <QHash>

namespace Ost {

ConnectionInfo::ConnectionInfo(const QHostAddress &address) : m_address(address) {}

ConnectionInfo::ConnectionInfo(const QSerialPortInfo &port) : m_portLocation(port.systemLocation()) {}

ConnectionInfo ConnectionInfo::fromPortLocation(const QString &systemLocation)
{
    ConnectionInfo info;
    info.m_portLocation = systemLocation;
    return info;
}

QString ConnectionInfo::portName() const
{
    // "/dev/ttyUSB0" gives "ttyUSB0"; without a slash lastIndexOf() is -1, so mid(0) keeps the
    // whole text.
    return m_portLocation.mid(m_portLocation.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ConnectionInfo::toString() const
{
    return hasSerialPort() ? portName() : m_address.toString();
}

bool ConnectionInfo::operator==(const ConnectionInfo &other) const
{
    return m_address == other.m_address && m_portLocation == other.m_portLocation;
}

// Hashes the same two fields operator== compares, since QHash needs equal keys to hash alike.
uint qHash(const ConnectionInfo &info, uint seed)
{
    return qHash(info.address(), seed) ^ qHash(info.portLocation(), seed);
}

} // namespace Ost
