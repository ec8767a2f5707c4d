/*
 * Puts an eight-byte UDP-like header on outgoing payloads, and verifies and strips it on incoming
 * SLIP frames. sendPacket builds a frame with makeFrame and hands it to the serial port object.
 * Frames coming from that object reach onFrameReceived, which runs them through checkFrame and
 * emits the payloads that pass. Both directions use the same checksum function, so a change to it
 * alters what is sent as well as what is accepted.
 */
#include "core/device/transport/slipudpport.h"

#include <QDebug>
#include <QtEndian>

namespace Ost {

SlipUdpPort::SlipUdpPort(const QString &portLocation, quint16 localPort, QObject *parent)
    : QObject(parent), m_port(new SlipPort(portLocation, this)), m_localPort(localPort)
{
    connect(m_port, &SlipPort::packetReceived, this, &SlipUdpPort::onFrameReceived);
    connect(m_port, &SlipPort::error, this, &SlipUdpPort::error);
}

quint16 SlipUdpPort::checksum(const QByteArray &bytes)
{
    quint32 sum = 0;
    const int n = bytes.size();
    for (int i = 0; i < n; i += 2) {
        const quint32 high = quint8(bytes.at(i));
        const quint32 low = i + 1 < n ? quint8(bytes.at(i + 1)) : 0;
        sum += (high << 8) | low;
        // Folding the carry after each word keeps the sum within 16 bits: 0xFFFF + 0x0002 gives
        // 0x10001, which folds to 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum == 0 ? 0xFFFF : quint16(sum);
}

QByteArray SlipUdpPort::makeFrame(const QByteArray &payload, quint16 sourcePort, quint16 destinationPort)
{
    QByteArray frame(HeaderSize, '\0');
    qToBigEndian(sourcePort, frame.data());
    qToBigEndian(destinationPort, frame.data() + 2);
    qToBigEndian(quint16(payload.size() + HeaderSize), frame.data() + 4);
    frame += payload;
    // The checksum field must still hold zeros here. Ports 1 and 2 with no payload add up to 1 + 2
    // + 8 = 0x000B, so 0xFFF4 is stored.
    const quint16 sum = checksum(frame);
    // A complement of 0 would read as "not checked".
    qToBigEndian(sum == 0xFFFF ? quint16(0xFFFF) : quint16(~sum), frame.data() + 6);
    return frame;
}

void SlipUdpPort::sendPacket(const QByteArray &payload, quint16 destinationPort)
{
    m_port->writeFrame(makeFrame(payload, m_localPort, destinationPort));
}

std::optional<SlipUdpPort::Packet> SlipUdpPort::checkFrame(const QByteArray &frame, quint16 localPort)
{
    // Guards the fixed-offset reads below, which reach up to byte 7.
    if (frame.size() < HeaderSize)
        return std::nullopt;
    const char *d = frame.constData();
    const quint16 destination = qFromBigEndian<quint16>(d + 2);
    if (destination != localPort) {
        qDebug() << "Ignoring packet on port" << destination;
        return std::nullopt;
    }
    const quint16 length = qFromBigEndian<quint16>(d + 4);
    if (length != frame.size()) {
        qDebug() << "Ignoring packet with wrong length header:" << length << ", actual size is"
                 << frame.size();
        return std::nullopt;
    }
    if (qFromBigEndian<quint16>(d + 6) != 0) {
        // The sum takes in the stored complement, so an intact frame adds up to 0xFFFF, as 0x000B
        // + 0xFFF4 does.
        const quint16 sum = checksum(frame);
        if (sum != 0xFFFF) {
            qDebug().noquote() << "Bad UDP checksum (" << QStringLiteral("0x%1").arg(sum, 0, 16)
                               << "), dropping packet.";
            return std::nullopt;
        }
    }
    return Packet{frame.mid(HeaderSize), qFromBigEndian<quint16>(d)};
}

void SlipUdpPort::setSenderLog(SenderLogLimit *limit, const QString &sender)
{
    m_senderLog = limit;
    m_logSender = sender;
}

void SlipUdpPort::onFrameReceived(const QByteArray &frame)
{
    // Frames are what the line's device sent, or noise: limited until the exchanger knows better.
    const SenderLogScope scope(m_senderLog, m_logSender, SenderLogScope::LimitAlways);
    if (const std::optional<Packet> packet = checkFrame(frame, m_localPort))
        Q_EMIT packetReceived(packet->payload, packet->remotePort);
}

} // namespace Ost
