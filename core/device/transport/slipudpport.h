#pragma once

#include "core/device/transport/slipport.h"
#include "core/log/senderloglimit.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>

#include <optional>

namespace Ost {

// SLIP frames with a UDP-like header: source port, destination port, length and a one's-complement checksum,
// 16 bits each and big-endian, no pseudo-header. Adds the header to what it sends and checks it on what it
// gets.
class SlipUdpPort : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeaderSize = 8;

    SlipUdpPort(const QString &portLocation, quint16 localPort, QObject *parent = nullptr);

    bool isOpen() const { return m_port->isOpen(); }
    void close() { m_port->close(); }
    quint16 localPort() const { return m_localPort; }
    void sendPacket(const QByteArray &payload, quint16 destinationPort);
    // What the line's frames make the program log counts against the sender under the limit (see
    // SenderLogScope): whatever is on the line, a broken device or a wrong baud rate, must not log without
    // bound. None by default.
    void setSenderLog(SenderLogLimit *limit, const QString &sender);

    // RFC 1071 one's-complement sum of 16-bit big-endian words, an odd last byte as the high byte; 0 reads
    // 0xFFFF.
    static quint16 checksum(const QByteArray &bytes);
    static QByteArray makeFrame(const QByteArray &payload, quint16 sourcePort, quint16 destinationPort);
    struct Packet
    {
        QByteArray payload;
        quint16 remotePort = 0;
    };
    // The payload of a frame for the local port with the right length and checksum (0 is not checked).
    static std::optional<Packet> checkFrame(const QByteArray &frame, quint16 localPort);

Q_SIGNALS:
    void packetReceived(QByteArray payload, quint16 remotePort);
    void error(QSerialPort::SerialPortError error);

private:
    void onFrameReceived(const QByteArray &frame);

    SlipPort *m_port;
    quint16 m_localPort;
    QPointer<SenderLogLimit> m_senderLog;
    QString m_logSender;
};

} // namespace Ost
