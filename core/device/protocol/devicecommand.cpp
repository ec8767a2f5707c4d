/*
 * Holds the parts of a command that look into its header, which is shared between copies and may
 * be missing.
 */
#include "core/device/protocol/devicecommand.h"

#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/protocolversion.h"

namespace Ost {

DeviceCommand::DeviceCommand(const ConnectionInfo &connection, AbstractHeaderPtr header,
                             const QByteArray &payload)
    : m_connection(connection), m_header(std::move(header)), m_payload(payload),
      m_commandTimeout(DefaultTimeoutMs), m_blockTimeout(DefaultTimeoutMs)
{
}

int DeviceCommand::sequenceNumber() const
{
    // The header's number is 16 bits wide and not negative, so -1 cannot be mistaken for a real
    // one.
    return m_header ? int(m_header->sequenceNumber()) : -1;
}

int DeviceCommand::component() const
{
    return m_header ? int(m_header->component()) : -1;
}

void DeviceCommand::stampActionNumber(quint8 actionNumber)
{
    // Other headers are left as they are, so callers may stamp any command without testing its
    // version.
    if (!m_header || m_header->protocolVersion() != V2)
        return;
    if (auto *basic = dynamic_cast<BasicHeader *>(m_header.data()))
        basic->setAnswer(actionNumber);
}

bool DeviceCommand::operator==(const DeviceCommand &other) const
{
    // Headers are compared by their values and not by pointer; two commands without a header both
    // give -1 and match there.
    return m_connection == other.m_connection && sequenceNumber() == other.sequenceNumber() &&
           component() == other.component() && m_payload == other.m_payload;
}

QString DeviceCommand::toString() const
{
    return QStringLiteral("DeviceCommand(%1, %2)")
        .arg(m_connection.toString(), m_header ? m_header->toString() : QString());
}

} // namespace Ost
