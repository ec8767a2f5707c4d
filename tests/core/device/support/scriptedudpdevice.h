#pragma once

// The scripted device behind a real UDP socket on loopback: it answers polls, commands and block transfers in
// both protocol versions, can fall silent, change its unique id and send messages of its own. Hostile ones
// announce a new unique id at every poll, or mix the protocol versions. It records the
// live-command groups it receives, can hold their answers until the test releases them, and sends
// live-command notifications. Its port is the exchanger's device port, so tests run side by side, and the
// exchanger takes datagrams from that port alone. A test that needs other answers sets `script`.

#include "core/device/devices/livecmd.h"
#include "core/device/protocol/protocolversion.h"
#include "tests/core/device/support/scripteddevice.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

#include <functional>

namespace OstTest {

class ScriptedUdpDevice : public QObject
{
    Q_OBJECT
public:
    static constexpr int V1BlockSize = 504;

    // A port of 0 takes any free one; a second device on another loopback address binds the first's port, so
    // that one exchanger polls both.
    explicit ScriptedUdpDevice(int version = Ost::V2, quint32 uniqueId = 0x1234,
                               const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")),
                               quint16 port = 0)
        : m_messages(uniqueId), m_version(version)
    {
        m_socket.bind(address, port);
        connect(&m_socket, &QUdpSocket::readyRead, this, &ScriptedUdpDevice::readPending);
    }

    quint16 port() const { return m_socket.localPort(); }
    QHostAddress address() const { return m_socket.localAddress(); }
    // Builds the device's messages and serves its V2 commands (read data, rejections, silent types, writes).
    ScriptedDevice &messages() { return m_messages; }
    quint32 uniqueId() const { return m_messages.uniqueId(); }
    void setUniqueId(quint32 id) { m_messages.setUniqueId(id); }
    int version() const { return m_version; }
    // A firmware update that changes the version: from now on the device speaks only the new one.
    void setVersion(int version) { m_version = version; }
    // Byte 10 of the V1 ping answer: the highest version the device claims.
    void setPingVersion(quint8 version) { m_pingVersion = version; }
    // A silent device hears everything and answers nothing.
    void setSilent(bool silent) { m_silent = silent; }
    // Each V2 poll answer takes the next of these ids in turn (and the device goes on under it); none: the
    // id stays.
    void setAnnouncedIds(const QList<quint32> &ids) { m_announcedIds = ids; }
    // How a V2 device mixes in the other protocol version.
    enum class Mixing
    {
        None,
        V1Answers,      // a V1 response of its own follows every V2 answer
        AlternatePolls, // every other poll is answered by a V1 ping answer that announces version 0
        BothVersions    // every poll is answered by such a V1 ping answer first, then in V2
    };
    void setMixing(Mixing mixing) { m_mixing = mixing; }
    // V1: what the device hands out when the program reads by block transfer; what it got by the last write.
    void setReadData(const QByteArray &data) { m_readData = data; }
    QByteArray writtenData() const { return m_written; }
    QList<QByteArray> received() const { return m_received; }

    // Sends a datagram of the device's own to the program (the peer it last heard from).
    void send(const QByteArray &datagram) { m_socket.writeDatagram(datagram, m_peer, m_peerPort); }
    // A V2 poll answer that echoes the sequence number, as if it answered that poll.
    void sendPollAnswer(quint16 sequence) { send(m_messages.pollAnswer(sequence)); }

    // V2 live-command groups of the program, decoded, in the order they arrived.
    QList<Ost::LiveCmdGroup> liveCmdGroups() const { return m_liveCmdGroups; }
    // While held, live-command messages get no answer until the test answers or rejects them.
    void setHoldLiveCmds(bool hold) { m_holdLiveCmds = hold; }
    int heldCount() const { return m_held.size(); }
    // Answers or rejects the oldest held message; false when none is held.
    bool answerNextHeld()
    {
        if (m_held.isEmpty())
            return false;
        send(m_messages.answer(m_held.takeFirst()));
        return true;
    }
    bool rejectNextHeld(quint32 code)
    {
        if (m_held.isEmpty())
            return false;
        send(m_messages.rejection(m_held.takeFirst(), code));
        return true;
    }
    // A monitoring message (type 10) of one component.
    void sendMonitoring(quint8 component, const QByteArray &payload)
    {
        Ost::BasicHeader h;
        h.setType(MonitoringType);
        h.setUniqueId(m_messages.uniqueId());
        h.setComponent(component);
        h.setFlag(Ost::BasicHeader::NTF);
        h.appendBytes(payload);
        send(h.toByteArray());
    }
    // A live-command notification of the device's own.
    void sendLiveCmds(const Ost::LiveCmdGroup &group)
    {
        send(m_messages.notification(LiveCmdsType, 0, group.toBytes()));
    }

    // Called first for each datagram; true when it answered, so that the device's own answer is skipped.
    std::function<bool(const QByteArray &)> script;

Q_SIGNALS:
    void datagramReceived(QByteArray datagram);
    void liveCmdsReceived(Ost::LiveCmdGroup group);
    void pollAnswered();

private:
    void readPending()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray datagram(int(qMax<qint64>(0, m_socket.pendingDatagramSize())), '\0');
            const qint64 n = m_socket.readDatagram(datagram.data(), datagram.size(), &m_peer, &m_peerPort);
            if (n < 0)
                continue;
            datagram.resize(int(n));
            m_received << datagram;
            Q_EMIT datagramReceived(datagram);
            if (m_silent || (script && script(datagram)))
                continue;
            if (m_version == Ost::V2 && isLiveCmds(datagram)) {
                const Ost::LiveCmdGroup group =
                    Ost::LiveCmdGroup::fromBytes(Ost::BasicHeader(datagram).payload());
                m_liveCmdGroups << group;
                if (m_holdLiveCmds)
                    m_held << datagram;
                else
                    onV2(datagram);
                Q_EMIT liveCmdsReceived(group);
                continue;
            }
            if (Ost::isBasicHeaderDatagram(datagram))
                onV2(datagram);
            else
                onV1(datagram);
        }
    }

    static constexpr quint8 LiveCmdsType = 1;
    static constexpr quint8 MonitoringType = 10;

    static bool isLiveCmds(const QByteArray &datagram)
    {
        if (!Ost::isBasicHeaderDatagram(datagram))
            return false;
        const Ost::BasicHeader h(datagram);
        return h.messageType() == LiveCmdsType && !h.flag(Ost::BasicHeader::RES);
    }

    void onV2(const QByteArray &datagram)
    {
        if (m_version != Ost::V2)
            return;
        const Ost::BasicHeader h(datagram);
        if (h.messageType() == 0 && !h.flag(Ost::BasicHeader::RES)) {
            if (m_mixing == Mixing::BothVersions)
                send(m_messages.v1PingAnswer(ScriptedDevice::le16(0) + QByteArray(10, '\0'), 0));
            if (m_mixing == Mixing::AlternatePolls && (m_polls++ & 1)) {
                send(m_messages.v1PingAnswer(ScriptedDevice::le16(0) + QByteArray(10, '\0'), 0));
            } else {
                if (!m_announcedIds.isEmpty())
                    m_messages.setUniqueId(m_announcedIds.at(m_nextId++ % m_announcedIds.size()));
                sendV2(m_messages.answer(datagram, {}, QByteArray(4, '\0')));
            }
            Q_EMIT pollAnswered();
            return;
        }
        for (const QByteArray &answer : m_messages.serve(datagram))
            sendV2(answer);
    }

    void sendV2(const QByteArray &answer)
    {
        send(answer);
        // A V1 response to a command never sent (type 0x2D, "answered").
        if (m_mixing == Mixing::V1Answers)
            send(m_messages.v1Response(ScriptedDevice::le16(0x2D) + QByteArray(10, '\0')));
    }

    void onV1(const QByteArray &datagram)
    {
        // A V2 device answers a V1 ping, naming its version.
        if (m_version == Ost::V2 && datagram.size() == 12 &&
            qFromLittleEndian<quint32>(datagram.constData()) == 0) {
            send(m_messages.v1PingAnswer(datagram, Ost::V2));
            Q_EMIT pollAnswered();
            return;
        }
        if (m_version != Ost::V1)
            return;
        switch (Ost::classifyDatagram(datagram)) {
        case Ost::DatagramKind::BlockTxResponse: {
            // The program acknowledges a read: the lowest block still missing, or the final response.
            const quint64 missing = ScriptedDevice::v1Missing(datagram);
            if (missing == 0) {
                send(m_messages.v1Response(m_v1Cmd));
                return;
            }
            int i = 0;
            while (!((missing >> i) & 1u))
                ++i;
            send(ScriptedDevice::v1Block(i, m_readData.mid(i * V1BlockSize, V1BlockSize)));
            return;
        }
        case Ost::DatagramKind::BlockData: {
            const int i = quint8(datagram.at(7));
            if (i < 64 && (m_v1Missing >> i) & 1u) {
                const QByteArray data = datagram.mid(8);
                if (m_written.size() < i * V1BlockSize + data.size())
                    m_written.resize(i * V1BlockSize + data.size());
                std::copy(data.cbegin(), data.cend(), m_written.begin() + i * V1BlockSize);
                m_v1Missing &= ~(quint64(1) << i);
            }
            send(ScriptedDevice::v1BlockTx(m_v1Missing));
            if (m_v1Missing == 0)
                send(m_messages.v1Response(m_v1Cmd));
            return;
        }
        default:
            break;
        }
        if (datagram.size() != 12 && datagram.size() != 16)
            return;
        const QByteArray record = datagram.right(12);
        const quint16 type = qFromLittleEndian<quint16>(record.constData());
        const quint16 status = qFromLittleEndian<quint16>(record.constData() + 2);
        if (type == 0 && status == 0) {
            send(m_messages.v1PingAnswer(record, m_pingVersion));
            Q_EMIT pollAnswered();
            return;
        }
        m_v1Cmd = record;
        if (!(status & (1u << Ost::tV1Record::DataFollows))) {
            send(m_messages.v1Response(record));
            return;
        }
        const bool read = status & (1u << Ost::tV1Record::Request);
        const int size = read ? m_readData.size() : qFromLittleEndian<quint16>(record.constData() + 8);
        const int blocks = (size + V1BlockSize - 1) / V1BlockSize;
        m_v1Missing = blocks >= 64 ? ~quint64(0) : (quint64(1) << blocks) - 1;
        if (!read)
            m_written.clear();
        send(ScriptedDevice::v1BlockTx(m_v1Missing));
        if (!read && m_v1Missing == 0)
            send(m_messages.v1Response(record));
    }

    QUdpSocket m_socket;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    ScriptedDevice m_messages;
    int m_version;
    quint8 m_pingVersion = 0;
    bool m_silent = false;
    QList<quint32> m_announcedIds;
    int m_nextId = 0;
    Mixing m_mixing = Mixing::None;
    int m_polls = 0;
    QByteArray m_readData;
    QByteArray m_written;
    QList<QByteArray> m_received;
    QByteArray m_v1Cmd;
    QList<Ost::LiveCmdGroup> m_liveCmdGroups;
    bool m_holdLiveCmds = false;
    QList<QByteArray> m_held;
    quint64 m_v1Missing = 0;
};

} // namespace OstTest
