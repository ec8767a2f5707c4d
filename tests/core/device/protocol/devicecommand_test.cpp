/*
 * Checks a device command as a value: its defaults, what counts as equal, its text form and the
 * stamping of an action number into its header. A command ties a connection, a header that may be
 * null and a payload together with time-outs and a local address that do not affect its identity.
 */
#include "core/device/protocol/devicecommand.h"

#include "core/device/protocol/basicheader.h"

#include <gtest/gtest.h>

using Ost::BasicHeader;
using Ost::ConnectionInfo;
using Ost::DeviceCommand;

namespace {

// Each call makes a new header object, so commands that compare equal here do so by header content
// and not by sharing a pointer.
Ost::AbstractHeaderPtr header(quint16 seq, quint8 component, bool request = false)
{
    auto h = QSharedPointer<BasicHeader>::create();
    h->setType(6);
    h->setSequenceNumber(seq);
    h->setComponent(component);
    h->setFlag(BasicHeader::REQ, request);
    return h;
}

const ConnectionInfo ip(QHostAddress(QStringLiteral("192.168.1.20")));

} // namespace

TEST(DeviceCommand, BuiltAndDefaultMade)
{
    const DeviceCommand cmd(ip, header(1, 0), QByteArray("abc"));
    // A command built with a connection starts with 500 for both time-outs, while a default-made
    // one has 0.
    EXPECT_EQ(cmd.commandTimeout(), 500);
    EXPECT_EQ(cmd.blockTimeout(), 500);
    EXPECT_TRUE(cmd.localAddress().isNull());
    EXPECT_EQ(cmd.payload(), QByteArray("abc"));

    const DeviceCommand none;
    EXPECT_EQ(none.commandTimeout(), 0);
    EXPECT_EQ(none.blockTimeout(), 0);
    EXPECT_TRUE(none.connection().address().isNull());
    EXPECT_FALSE(none.header());
    // Without a header both numbers are -1, a value outside the 16-bit sequence range and the
    // 8-bit component range, so it cannot be mistaken for a real one.
    EXPECT_EQ(none.sequenceNumber(), -1);
    EXPECT_EQ(none.component(), -1);
    EXPECT_EQ(none, DeviceCommand());
}

TEST(DeviceCommand, EqualityIgnoresTimeoutsAndLocalAddress)
{
    const DeviceCommand base(ip, header(5, 1), QByteArray::fromHex("0102"));
    // Changes that only concern how the command is sent must not make it a different command.
    DeviceCommand retimed = base;
    retimed.setCommandTimeout(20000);
    retimed.setBlockTimeout(1);
    retimed.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(base, retimed);
    // Only sequence number and component of the header count.
    EXPECT_EQ(base, DeviceCommand(ip, header(5, 1, true), QByteArray::fromHex("0102")));

    // Each entry departs from base in one respect: payload, sequence number, component, header
    // presence, address, or kind of connection.
    const DeviceCommand differing[] = {
        DeviceCommand(ip, header(5, 1), QByteArray::fromHex("0103")),
        DeviceCommand(ip, header(6, 1), QByteArray::fromHex("0102")),
        DeviceCommand(ip, header(5, 2), QByteArray::fromHex("0102")),
        DeviceCommand(ip, nullptr, QByteArray::fromHex("0102")),
        DeviceCommand(ConnectionInfo(QHostAddress(QStringLiteral("192.168.1.21"))), header(5, 1),
                      QByteArray::fromHex("0102")),
        DeviceCommand(ConnectionInfo::fromPortLocation(QStringLiteral("/dev/ttyUSB0")), header(5, 1),
                      QByteArray::fromHex("0102")),
    };
    for (const DeviceCommand &other : differing)
        EXPECT_NE(base, other) << other.toString().toStdString();
}

TEST(DeviceCommand, Text)
{
    auto h = QSharedPointer<BasicHeader>::create();
    h->setType(2);
    h->setFlag(BasicHeader::EXP);
    h->setSequenceNumber(0x1F);
    EXPECT_EQ(DeviceCommand(ip, h).toString(),
              QStringLiteral("DeviceCommand(192.168.1.20, BH(type=0x2 (EXP), seq=0x1f, uid=0x0, cpnt=0))"));
    // A port is shown by the last part of its path only, so /tmp/x/ttyA becomes ttyA.
    EXPECT_EQ(DeviceCommand(ConnectionInfo::fromPortLocation(QStringLiteral("/tmp/x/ttyA")), h).toString(),
              QStringLiteral("DeviceCommand(ttyA, BH(type=0x2 (EXP), seq=0x1f, uid=0x0, cpnt=0))"));
}

TEST(DeviceCommand, StampsOnlyAVersionTwoHeader)
{
    auto h = QSharedPointer<BasicHeader>::create();
    DeviceCommand cmd(ip, h);
    // Stamping writes through to h, so the command holds the caller's header and not a copy. It
    // sets the number and also raises ANS.
    cmd.stampActionNumber(0x5A);
    EXPECT_TRUE(h->flag(BasicHeader::ANS));
    EXPECT_EQ(h->actionNumber(), 0x5A);

    DeviceCommand headerless(ip, nullptr);
    headerless.stampActionNumber(1); // nothing to stamp, no crash
    EXPECT_FALSE(headerless.header());
}
