/*
 * Pins down how a connection behaves as a plain value: equality, use as a set key, its text form
 * and the trip through a variant. Network addresses and serial port locations are built from
 * literals, and no port is opened.
 */
#include "core/device/transport/connectioninfo.h"

#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>

using Ost::ConnectionInfo;

TEST(ConnectionInfo, ComparesByAddressAndPortLocation)
{
    const QHostAddress a(QStringLiteral("10.0.0.5"));
    const ConnectionInfo ttyA = ConnectionInfo::fromPortLocation(QStringLiteral("/tmp/t/ttyA"));
    EXPECT_EQ(ConnectionInfo(), ConnectionInfo());
    EXPECT_EQ(ConnectionInfo(a), ConnectionInfo(a));
    EXPECT_NE(ConnectionInfo(a), ConnectionInfo(QHostAddress(QStringLiteral("10.0.0.6"))));
    EXPECT_NE(ConnectionInfo(a), ConnectionInfo());
    EXPECT_NE(ttyA, ConnectionInfo());
    EXPECT_NE(ttyA, ConnectionInfo::fromPortLocation(QStringLiteral("/tmp/t/ttyB")));
    // Same address, different ports.
    ConnectionInfo both = ttyA;
    EXPECT_EQ(both, ConnectionInfo::fromPortLocation(QStringLiteral("/tmp/t/ttyA")));

    // Four elements go in and the address twice, so three stay. This holds only if equal
    // connections also hash alike.
    QSet<ConnectionInfo> set{ConnectionInfo(a), ttyA, ConnectionInfo(a), ConnectionInfo()};
    EXPECT_EQ(set.size(), 3);
}

TEST(ConnectionInfo, PortFromAPortInfoIsItsSystemLocation)
{
    // A port info of a non-existent device still carries its location.
    const QSerialPortInfo info(QStringLiteral("ttyS0"));
    const ConnectionInfo fromInfo(info);
    // Compared with what the port info itself reports, because the form of a system location
    // depends on the platform and may be empty.
    EXPECT_EQ(fromInfo.portLocation(), info.systemLocation());
    EXPECT_EQ(fromInfo.hasSerialPort(), !info.systemLocation().isEmpty());
    EXPECT_TRUE(fromInfo.address().isNull());
    EXPECT_FALSE(ConnectionInfo(QSerialPortInfo()).hasSerialPort());
}

TEST(ConnectionInfo, Text)
{
    EXPECT_EQ(ConnectionInfo().toString(), QString());
    EXPECT_EQ(ConnectionInfo(QHostAddress(QStringLiteral("192.168.1.20"))).toString(),
              QStringLiteral("192.168.1.20"));
    // The text of a port drops the directory: "/dev/ttyUSB1" becomes "ttyUSB1", while "COM3" has
    // none and stays whole.
    EXPECT_EQ(ConnectionInfo::fromPortLocation(QStringLiteral("/dev/ttyUSB1")).toString(),
              QStringLiteral("ttyUSB1"));
    EXPECT_EQ(ConnectionInfo::fromPortLocation(QStringLiteral("COM3")).toString(), QStringLiteral("COM3"));
}

TEST(ConnectionInfo, TravelsInAVariant)
{
    const ConnectionInfo tty = ConnectionInfo::fromPortLocation(QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(QVariant::fromValue(tty).value<ConnectionInfo>(), tty);
}
