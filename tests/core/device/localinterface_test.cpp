#include "core/device/localinterface.h"

#include <QNetworkInterface>

#include <gtest/gtest.h>

namespace {

// The first address of an interface that is up, running and can broadcast, null when the machine has none.
QHostAddress broadcastCapableAddress()
{
    const auto wanted =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces()) {
        if ((itf.flags() & wanted) != wanted)
            continue;
        for (const QNetworkAddressEntry &e : itf.addressEntries())
            return e.ip();
    }
    return {};
}

} // namespace

TEST(HasLocalInterface, NullAndForeignAddressesAreNotLocal)
{
    EXPECT_FALSE(Ost::hasLocalInterface(QHostAddress()));
    // Loopback is up and running but cannot broadcast.
    EXPECT_FALSE(Ost::hasLocalInterface(QHostAddress(QHostAddress::LocalHost)));
    // TEST-NET-3, never configured on a machine.
    EXPECT_FALSE(Ost::hasLocalInterface(QHostAddress(QStringLiteral("203.0.113.77"))));
}

TEST(HasLocalInterface, AddressOfABroadcastInterfaceIsLocal)
{
    const QHostAddress address = broadcastCapableAddress();
    if (address.isNull())
        GTEST_SKIP() << "no interface that is up, running and can broadcast";
    EXPECT_TRUE(Ost::hasLocalInterface(address)) << address.toString().toStdString();
}
