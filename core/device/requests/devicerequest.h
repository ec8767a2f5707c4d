#pragma once

#include "core/device/requests/basicrequest.h"

#include <QHostAddress>

namespace Ost {

class AbstractDeviceCommandFactory;
class Device;

// A request bound to one device: its commands come from each of the device's command factories. It fails with
// Aborted when the device is deleted while it runs, and never touches the device afterwards.
class DeviceRequest : public BasicRequest
{
    Q_OBJECT
public:
    explicit DeviceRequest(Device *device);

    // Null once the device is deleted.
    Device *device() const;
    // Pins the local interface the commands leave from to the one the transport uses for the device now.
    void fixLocalIp();
    QHostAddress localAddress() const { return m_localAddress; }
    void setLocalAddress(const QHostAddress &address) { m_localAddress = address; }
    int expectedAnswers() const { return m_expectedAnswers; }

    // Factories that build nothing end the request with a deferred ProcessingError, a device deleted since
    // construction with Aborted.
    void send() override;

protected:
    virtual QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) = 0;

private:
    QPointer<Device> m_device;
    QHostAddress m_localAddress;
    int m_expectedAnswers = 0;
};

} // namespace Ost
