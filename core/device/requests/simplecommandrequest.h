#pragma once

#include "core/device/requests/devicerequest.h"

#include <QPointer>

#include <functional>

namespace Ost {

// A device request whose commands come from one factory operation, called once per command factory.
class SimpleCommandRequest : public DeviceRequest
{
    Q_OBJECT
public:
    using CommandFunction = std::function<QList<DeviceCommand>(AbstractDeviceCommandFactory *)>;

    SimpleCommandRequest(Device *device, CommandFunction function);

    // An object whose lifetime a user wants to follow with this request (e.g. a follow-up read).
    QObject *companion() const { return m_companion; }
    void setCompanion(QObject *companion) { m_companion = companion; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    CommandFunction m_function;
    int m_receivedAnswers = 0;
    QPointer<QObject> m_companion;
};

} // namespace Ost
