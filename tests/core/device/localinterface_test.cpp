#include "core/device/localinterface.h"

#include <QNetworkInterface>

#include <gtest/gtest.h>

TEST(HasLocalInterface, AddressesOfUpInterfacesAreLocal)
{
    EXPECT_FALSE(Ost::hasLocalInterface(QHostAddress()));
    // Loopback cannot broadcast, but the address exists.
    EXPECT_TRUE(Ost::hasLocalInterface(QHostAddress(QHostAddress::LocalHost)));
    // Linux routes all of 127.0.0.0/8 to lo, but lo carries only 127.0.0.1.
    EXPECT_FALSE(Ost::hasLocalInterface(QHostAddress(QStringLiteral("127.0.0.2"))));
    // TEST-NET-3, never configured on a machine.
    EXPECT_FALSE(Ost::hasLocalInterface(QHostAddress(QStringLiteral("203.0.113.77"))));

    for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces()) {
        if (!itf.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &e : itf.addressEntries())
            EXPECT_TRUE(Ost::hasLocalInterface(e.ip()))
                << itf.name().toStdString() << " " << e.ip().toString().toStdString();
    }
}
