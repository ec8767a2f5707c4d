#pragma once

#include <QHostAddress>
#include <QMetaType>
#include <QSerialPortInfo>
#include <QString>

namespace Ost {

// Where a device is reached: an IP address, or a serial port named by its system location (Qt gives
// pseudo-terminals null port infos, so the location string is the key, not the port info).
class ConnectionInfo
{
public:
    ConnectionInfo() = default;
    explicit ConnectionInfo(const QHostAddress &address);
    explicit ConnectionInfo(const QSerialPortInfo &port);
    // A serial port by its path ("/dev/ttyUSB0", a socat link).
    static ConnectionInfo fromPortLocation(const QString &systemLocation);

    QHostAddress address() const { return m_address; }
    QString portLocation() const { return m_portLocation; }
    bool hasSerialPort() const { return !m_portLocation.isEmpty(); }
    // The port's name (last path component of its location) when set, else the address text.
    QString portName() const;
    QString toString() const;

    bool operator==(const ConnectionInfo &other) const;
    bool operator!=(const ConnectionInfo &other) const { return !(*this == other); }

private:
    QHostAddress m_address;
    QString m_portLocation;
};

uint qHash(const ConnectionInfo &info, uint seed = 0);

} // namespace Ost

Q_DECLARE_METATYPE(Ost::ConnectionInfo)
