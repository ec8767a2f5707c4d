#pragma once

#include "core/device/protocol/abstractheader.h"
#include "core/device/transport/connectioninfo.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>
#include <QString>

namespace Ost {

// One message to one device, the data a block transfer carries after it, and its time-outs.
class DeviceCommand
{
public:
    static constexpr int DefaultTimeoutMs = 500;

    // Null addresses, no header, no payload, both time-outs 0.
    DeviceCommand() = default;
    // Local address null, both time-outs 500 ms.
    DeviceCommand(const ConnectionInfo &connection, AbstractHeaderPtr header, const QByteArray &payload = {});

    ConnectionInfo connection() const { return m_connection; }
    void setConnection(const ConnectionInfo &connection) { m_connection = connection; }
    // The interface to send from; null lets the transport choose by the target address.
    QHostAddress localAddress() const { return m_localAddress; }
    void setLocalAddress(const QHostAddress &address) { m_localAddress = address; }
    AbstractHeaderPtr header() const { return m_header; }
    void setHeader(AbstractHeaderPtr header) { m_header = std::move(header); }
    QByteArray payload() const { return m_payload; }
    void setPayload(const QByteArray &payload) { m_payload = payload; }
    // Milliseconds the V1 engine waits for an answer, and while a block transfer runs.
    int commandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int ms) { m_commandTimeout = ms; }
    int blockTimeout() const { return m_blockTimeout; }
    void setBlockTimeout(int ms) { m_blockTimeout = ms; }
    // The most bytes a block transfer of the answer may announce. Unless a request bounds it closer, more than
    // a device's whole flash of 16 MBit holds: no answer of any command is larger.
    static constexpr qint64 DefaultMaxAnswerSize = qint64(4) << 20;
    qint64 maxAnswerSize() const { return m_maxAnswerSize; }
    void setMaxAnswerSize(qint64 bytes) { m_maxAnswerSize = bytes; }

    // The header's, or -1 without a header.
    int sequenceNumber() const;
    int component() const;

    // Only on a V2 header: sets "ANS" and its action number. The header is shared, so the stamp is seen by
    // every copy of the command.
    void stampActionNumber(quint8 actionNumber);

    // Connection, sequence number, component and payload; local address and time-outs do not count.
    bool operator==(const DeviceCommand &other) const;
    bool operator!=(const DeviceCommand &other) const { return !(*this == other); }

    QString toString() const;

private:
    ConnectionInfo m_connection;
    QHostAddress m_localAddress;
    AbstractHeaderPtr m_header;
    QByteArray m_payload;
    int m_commandTimeout = 0;
    int m_blockTimeout = 0;
    qint64 m_maxAnswerSize = DefaultMaxAnswerSize;
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::DeviceCommand)
