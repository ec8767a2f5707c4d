#pragma once

// Messages for demo devices laid out as struct.pack('<BBHIHBB', type, 1, flags, uid, seq, component,
// action) + payload, handed to the packet handler directly or through the device's communicator.

#include "core/device/devices/mockdevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/connectioninfo.h"
#include "core/preset/exception.h"

#include <QEventLoop>
#include <QTimer>

namespace OstTest {

constexpr quint16 kMockReq = 0x0006;        // EXP|REQ
constexpr quint16 kMockWrite = 0x0002;      // EXP
constexpr quint16 kMockBlockWrite = 0x0012; // EXP|BLS

inline QByteArray mockMessage(quint8 type, quint16 flags, const QByteArray &payload)
{
    QByteArray h(12, '\0');
    h[0] = char(type);
    h[1] = 1;
    h[2] = char(flags & 0xFF);
    h[3] = char(flags >> 8);
    h[8] = 0x34;
    h[9] = 0x12;
    return h + payload;
}

inline Ost::DeviceCommand mockCommand(const QByteArray &message, const QByteArray &block = {})
{
    return Ost::DeviceCommand(Ost::ConnectionInfo(), QSharedPointer<Ost::BasicHeader>::create(message),
                              block);
}

// The error code the handler refuses with: 0 when it answers, 5 for another core exception.
inline int mockRefusal(Ost::MockDevice &dev, const QByteArray &message, const QByteArray &block = {})
{
    try {
        dev.handlePacket(mockCommand(message, block));
    } catch (const Ost::MockDeviceError &e) {
        return e.errorCode().code();
    } catch (const Ost::Exception &) {
        return 5;
    }
    return 0;
}

struct MockAnswer
{
    bool answered = false;
    Ost::AbstractHeaderPtr header;
    QByteArray data;
};

inline MockAnswer mockExchange(Ost::MockDevice &dev, const QByteArray &message, const QByteArray &block = {})
{
    MockAnswer a;
    const Ost::DeviceCommand cmd = mockCommand(message, block);
    QEventLoop loop;
    QObject::connect(dev.communicator(), &Ost::DeviceCommunicator::receivedResponse, &loop,
                     [&](Ost::DeviceCommand c, Ost::AbstractHeaderPtr h, QByteArray d) {
                         if (c != cmd)
                             return;
                         a = {true, h, d};
                         loop.quit();
                     });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    dev.communicator()->queueCmd(cmd);
    loop.exec();
    return a;
}

} // namespace OstTest
