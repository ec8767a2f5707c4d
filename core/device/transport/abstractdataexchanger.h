#pragma once

#include "core/device/protocol/devicecommand.h"

#include <QByteArray>
#include <QObject>

namespace Ost {

class AbstractDEProtocol;

// What a protocol engine uses of the transport that created it. The engine passes itself; the transport finds
// the device (address or port) by looking the engine up among its own. A transport lists this as its second
// base, after DeviceCommunicator.
class AbstractDataExchanger
{
public:
    // Sends one complete datagram to the engine's device; true when the transport took it.
    virtual bool sendData(AbstractDEProtocol *engine, const QByteArray &datagram) = 0;
    // Whether the transport can send for this engine now (port open, socket valid).
    virtual bool isReady(AbstractDEProtocol *engine) = 0;
    virtual void reportCmdSent(const DeviceCommand &cmd) = 0;
    virtual void reportCmdTimedOut(const DeviceCommand &cmd) = 0;
    // The device's answer could not be taken (larger than the command takes, or broken): the command ends at
    // once and is not resent, and its request fails as unusable, not as timed out, so that no one asks again.
    // A transport that tells no difference reports a time-out.
    virtual void reportCmdRefused(const DeviceCommand &cmd) { reportCmdTimedOut(cmd); }
    // Called before a command starts, so that the transport can choose its route.
    virtual void prepareSend(AbstractDEProtocol *engine, const DeviceCommand &cmd) = 0;
    virtual ~AbstractDataExchanger();
};

} // namespace Ost

Q_DECLARE_INTERFACE(Ost::AbstractDataExchanger, "AbstractDataExchanger")
