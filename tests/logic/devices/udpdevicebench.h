#pragma once

// A real directly connected device on a real UDP exchanger on loopback, the scripted UDP device its peer.
// The engine keeps its own connection time-out and waits, so that a busy machine does not drop the line
// under a case; one that tests a time-out would shorten them for itself.

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/requests/devicedatarequests.h"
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
        exchanger.setWatchlist({udp.address()});
        QSignalSpy discovered(&exchanger, &Ost::IpDataExchanger::newProtocolStarted);
        exchanger.init();
        EXPECT_TRUE(discovered.wait(GuardMs));
        device = std::make_unique<Ost::DirectlyConnectedDevice>(&exchanger, Ost::ConnectionInfo(loopback()),
                                                                Uid, Ost::V2);
    }
    ~UdpDeviceBench()
    {
        device.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QHostAddress loopback() { return QHostAddress(QStringLiteral("127.0.0.1")); }

    // Waits for the request's end (the wait a guard only); true when it finished, false when it failed.
    static bool finishes(Ost::AbstractRequest *request)
    {
        if (!request)
            return false;
        bool finished = false, failed = false;
        // Cut when the wait ends, should the request outlive it.
        QObject context;
        QObject::connect(request, &Ost::AbstractRequest::finished, &context,
                         [&finished] { finished = true; });
        QObject::connect(request, &Ost::AbstractRequest::failed, &context, [&failed] { failed = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished || failed; }, GuardMs));
        return finished;
    }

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
        return changed.wait(GuardMs);
    }

    static constexpr quint8 DeviceDataMsg = 2;
    // How long a wait for a signal may take before the case fails: a guard, not a timing.
    static constexpr int GuardMs = 30000;

    ScriptedUdpDevice udp;
    Ost::IpDataExchanger exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
};

} // namespace OstTest
