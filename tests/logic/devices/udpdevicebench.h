#pragma once

// A real directly connected device on a real UDP exchanger on loopback, the scripted UDP device its peer.

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/ipdataexchanger.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace OstTest {

class UdpDeviceBench
{
public:
    static constexpr quint32 Uid = 0x1234;

    UdpDeviceBench()
        : udp(Ost::V2, Uid, loopback()), exchanger(loopback(), Ost::V2, nullptr, udp.port(), 40),
          device(nullptr)
    {
        exchanger.setEngineTimings({400, 40});
        exchanger.setWatchlist({udp.address()});
        QSignalSpy discovered(&exchanger, &Ost::IpDataExchanger::newProtocolStarted);
        exchanger.init();
        EXPECT_TRUE(discovered.wait());
        device = std::make_unique<Ost::DirectlyConnectedDevice>(&exchanger, Ost::ConnectionInfo(loopback()),
                                                                Uid, Ost::V2);
    }
    ~UdpDeviceBench()
    {
        device.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QHostAddress loopback() { return QHostAddress(QStringLiteral("127.0.0.1")); }

    // The device sends a device-data notification; true once the device reported a change.
    bool notify(const QByteArray &payload)
    {
        QSignalSpy changed(device.get(), &Ost::Device::deviceDataChanged);
        Ost::BasicHeader h;
        h.setType(DeviceDataMsg);
        h.setUniqueId(Uid);
        h.setFlag(Ost::BasicHeader::NTF);
        h.appendBytes(payload);
        udp.send(h.toByteArray());
        return changed.wait(2000);
    }

    static constexpr quint8 DeviceDataMsg = 2;

    ScriptedUdpDevice udp;
    Ost::IpDataExchanger exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
};

} // namespace OstTest
