#pragma once

#include "core/device/requests/basicrequest.h"

#include <QHostAddress>

namespace Ost {

class AbstractDeviceCommandFactory;
class Device;

// A request bound to one device: its commands come from each of the device's command factories.
class DeviceRequest : public BasicRequest
{
    Q_OBJECT
public:
    explicit DeviceRequest(Device *device);

    Device *device() const { return m_device; }
    // Pins the local interface the commands leave from to the one the transport uses for the device now.
    void fixLocalIp();
    QHostAddress localAddress() const { return m_localAddress; }
    void setLocalAddress(const QHostAddress &address) { m_localAddress = address; }
    int expectedAnswers() const { return m_expectedAnswers; }

    // Factories that build nothing end the request with a deferred ProcessingError.
    void send() override;

protected:
    virtual QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) = 0;

private:
    Device *m_device;
    QHostAddress m_localAddress;
    int m_expectedAnswers = 0;
};

} // namespace Ost
