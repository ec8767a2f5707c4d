/*
 * Runs one factory operation as a request: the stored function builds each factory's commands, and
 * the request finishes when as many answers have come in. A V2 answer may also carry a
 * notification, which is passed to the device first.
 */
#include "core/device/requests/simplecommandrequest.h"

#include "core/device/devices/device.h"
#include "core/device/protocol/protocolversion.h"

namespace Ost {

namespace {

// Bit 7 of an answer's payload word: the answer also carries a notification.
constexpr quint32 AncillaryNotificationBit = 1u << 7;

} // namespace

SimpleCommandRequest::SimpleCommandRequest(Device *device, CommandFunction function)
    : DeviceRequest(device), m_function(std::move(function))
{
}

QList<DeviceCommand> SimpleCommandRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    // An empty function yields no commands, which send() turns into a ProcessingError; calling it
    // would throw.
    return m_function ? m_function(factory) : QList<DeviceCommand>();
}

void SimpleCommandRequest::handleResponse(const AbstractHeaderPtr &header, const QByteArray &)
{
    if (header->protocolVersion() == V2 && device()) {
        const std::optional<quint32> word = header->payloadWord();
        // A word of 0x81 has bit 7 set and is forwarded, 0x01 is not; either way the answer
        // counts.
        if (word && (*word & AncillaryNotificationBit))
            device()->handleAncillaryNotification(header);
    }
    if (++m_receivedAnswers >= expectedAnswers())
        finish();
}

} // namespace Ost
