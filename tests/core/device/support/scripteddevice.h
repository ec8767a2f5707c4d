#pragma once

// The device side of the V2 wire protocol as the tests play it: answers, waits, block starts, blocks and
// block requests for a command, built byte by byte as a device would send them. Transports of later issues
// put the same messages behind a real socket.

#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v1header.h"

#include <QByteArray>
#include <QSet>
#include <QHash>
#include <QList>
#include <QtEndian>

namespace OstTest {

class ScriptedDevice
{
public:
    // The component of the program's polls, and so of their answers.
    static constexpr quint8 PollComponent = 254;

    explicit ScriptedDevice(quint32 uniqueId = 0x1234) : m_uniqueId(uniqueId) {}

    quint32 uniqueId() const { return m_uniqueId; }
    void setUniqueId(quint32 id) { m_uniqueId = id; }

    // An answer to the message (its type, sequence number and component), with the flags and payload given.
    QByteArray answer(const QByteArray &to, std::initializer_list<int> flags = {},
                      const QByteArray &payload = {}) const
    {
        const Ost::BasicHeader command(to);
        Ost::BasicHeader h;
        h.setType(quint8(command.messageType()));
        h.setSequenceNumber(command.sequenceNumber());
        h.setComponent(command.component());
        h.setUniqueId(m_uniqueId);
        h.setFlag(Ost::BasicHeader::RES);
        for (int f : flags)
            h.setFlag(f);
        h.appendBytes(payload);
        return h.toByteArray();
    }
    // A V2 poll answer of the device's id that echoes the poll's sequence number.
    QByteArray pollAnswer(quint16 sequence = 0) const
    {
        Ost::BasicHeader poll;
        poll.setSequenceNumber(sequence);
        poll.setComponent(PollComponent);
        return answer(poll.toByteArray(), {}, QByteArray(4, '\0'));
    }
    // "WAI" for the given number of wait units.
    QByteArray wait(const QByteArray &to, quint16 units, quint8 waitFlags = 0) const
    {
        return answer(to, {Ost::BasicHeader::WAI},
                      QByteArray(1, char(waitFlags)) + QByteArray(1, '\0') + le16(units));
    }
    // The device opens a transfer to the program.
    QByteArray blockStart(const QByteArray &to, quint32 total) const
    {
        return answer(to, {Ost::BasicHeader::EXP, Ost::BasicHeader::BLS}, le32(total));
    }
    QByteArray block(const QByteArray &to, quint16 blockNo, quint16 nBlocks, const QByteArray &data) const
    {
        return answer(to, {Ost::BasicHeader::EXP, Ost::BasicHeader::BLO},
                      le16(blockNo) + le16(nBlocks) + data);
    }
    // The device asks for a block of a transfer to it.
    QByteArray blockRequest(const QByteArray &to, quint16 blockNo, quint16 nBlocks) const
    {
        return answer(to, {Ost::BasicHeader::EXP, Ost::BasicHeader::BLO}, le16(blockNo) + le16(nBlocks));
    }
    QByteArray rejection(const QByteArray &to, quint32 code) const
    {
        return answer(to, {Ost::BasicHeader::ERR}, le32(code));
    }
    // A message of the device's own (no "RES"), e.g. a notification with its action number.
    QByteArray notification(quint8 type, quint8 actionNumber, const QByteArray &payload = {}) const
    {
        Ost::BasicHeader h;
        h.setType(type);
        h.setUniqueId(m_uniqueId);
        h.setFlag(Ost::BasicHeader::NTF);
        h.setAnswer(actionNumber);
        h.appendBytes(payload);
        return h.toByteArray();
    }

    // What the device does with the program's messages (serve): data it sends for a request of a message
    // type, payloads of its plain answers, message types it rejects or never answers, sequence numbers it
    // waits on.
    QHash<quint8, QByteArray> readData;
    // Data for successive requests of a message type, taken one by one before readData.
    QHash<quint8, QList<QByteArray>> readQueue;
    QHash<quint8, QByteArray> answerPayloads;
    // Per component of the message, before readData and answerPayloads.
    QHash<quint8, QHash<int, QByteArray>> componentReadData;
    QHash<quint8, QHash<int, QByteArray>> componentAnswerPayloads;
    QHash<quint8, quint32> rejections;
    // Rejects only the n-th command (from 0) of a message type with the code; commands other than requests
    // for data are counted by type in commandCounts.
    QHash<quint8, QHash<int, quint32>> rejectionsAt;
    QHash<quint8, int> commandCounts;
    QList<quint8> silentTypes;
    // Every message of the program, and the data of each finished write by message type.
    QList<QByteArray> received;
    QHash<quint8, QList<QByteArray>> writes;

    // The device's answers to one message of the program: block transfers both ways, rejections, plain
    // answers.
    QList<QByteArray> serve(const QByteArray &message)
    {
        received << message;
        const Ost::BasicHeader h(message);
        const quint8 type = quint8(h.messageType());
        if (h.flag(Ost::BasicHeader::RES)) {
            if (!h.flag(Ost::BasicHeader::BLO) || h.payload().size() < 4)
                return {}; // a cancel request
            const quint16 blockNo = qFromLittleEndian<quint16>(h.payload().constData());
            if (m_writing)
                return writeBlock(message, h, blockNo);
            if (m_reading)
                return readBlock(message, blockNo);
            return {};
        }
        if (silentTypes.contains(type))
            return {};
        const int nth = h.isRequest() ? -1 : commandCounts[type]++;
        if (nth >= 0 && rejectionsAt.value(type).contains(nth))
            return {rejection(message, rejectionsAt.value(type).value(nth))};
        if (rejections.contains(type))
            return {rejection(message, rejections.value(type))};
        if (h.isBlockStart()) {
            m_writing = true;
            m_total = h.payloadWord() ? qFromLittleEndian<quint32>(h.payload().constData()) : 0;
            m_buffer.clear();
            return {blockRequest(message, 0, blocks(m_total))};
        }
        const int component = h.component();
        const bool perComponent = componentReadData.value(type).contains(component);
        if (h.isRequest() && (readData.contains(type) || perComponent || !readQueue.value(type).isEmpty())) {
            m_reading = true;
            m_buffer = !readQueue.value(type).isEmpty() ? readQueue[type].takeFirst()
                       : perComponent                   ? componentReadData.value(type).value(component)
                                                        : readData.value(type);
            return {blockStart(message, quint32(m_buffer.size()))};
        }
        return {answer(message, {},
                       componentAnswerPayloads.value(type).value(component, answerPayloads.value(type)))};
    }

    // A device-data write of the program (V2 message type 2, not a request): the component it addressed, and
    // either the raw settings bytes (selector 1) or the 68-byte entry with what follows it (selector 0).
    struct DeviceDataWrite
    {
        quint8 component = 0;
        bool raw = false;
        QByteArray bytes;
    };
    // Every such write received so far, in order; answered or rejected as any other command. A resend after a
    // late answer (same sequence number, same bytes) is the same write, as a device sees it.
    QList<DeviceDataWrite> deviceDataWrites() const
    {
        QList<DeviceDataWrite> out;
        QSet<QByteArray> seen;
        for (const QByteArray &m : received) {
            const Ost::BasicHeader h(m);
            if (h.messageType() != 2 || h.isRequest() || h.flag(Ost::BasicHeader::RES) || h.payload().size() < 2)
                continue;
            if (seen.contains(m))
                continue;
            seen.insert(m);
            const QByteArray p = h.payload();
            out.append({quint8(h.component()), p.at(0) == 1, p.mid(2)});
        }
        return out;
    }

    static quint16 blocks(quint32 total) { return total == 0 ? 0 : quint16((total - 1) / 512 + 1); }

    // V1: a response to the command (its type and sequence number) with the status and two answer bytes.
    QByteArray v1Response(const QByteArray &to, quint16 status = 0xC000,
                          const QByteArray &answer = QByteArray(2, '\0')) const
    {
        const QByteArray record = to.size() == 16 ? to.mid(4) : to;
        return record.left(2) + le16(status) + le32(m_uniqueId) + record.mid(10, 2) + answer.left(2);
    }
    // V1: the answer to a ping, byte 10 the device's highest protocol version.
    QByteArray v1PingAnswer(const QByteArray &ping, quint8 version = 0) const
    {
        return v1Response(ping, 0xC000, QByteArray(1, char(version)) + QByteArray(1, '\0'));
    }
    // V1: the device names the blocks it still misses, or will send.
    static QByteArray v1BlockTx(quint64 missing, quint16 status = 0)
    {
        QByteArray b = le16(Ost::V1BlockTxResponseMarker);
        b.append(8, '\0');
        qToLittleEndian(missing, b.data() + 2);
        return b + le16(status);
    }
    static QByteArray v1Block(int index, const QByteArray &data)
    {
        return Ost::v1BlockMarker() + char(index) + data;
    }
    static quint64 v1Missing(const QByteArray &blockTx)
    {
        return qFromLittleEndian<quint64>(blockTx.constData() + 2);
    }

    static QByteArray le16(quint16 v)
    {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray le32(quint32 v)
    {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }

private:
    QList<QByteArray> writeBlock(const QByteArray &message, const Ost::BasicHeader &h, quint16 blockNo)
    {
        m_buffer += h.payload().mid(4);
        const quint16 n = blocks(m_total);
        if (blockNo + 1 < n)
            return {blockRequest(message, quint16(blockNo + 1), n)};
        m_writing = false;
        writes[quint8(h.messageType())] << m_buffer;
        Ost::BasicHeader final(message);
        final.clearPayload();
        final.clearFlags();
        return {blockRequest(message, n, n), answer(final.toByteArray())};
    }
    QList<QByteArray> readBlock(const QByteArray &message, quint16 blockNo)
    {
        const quint16 n = blocks(quint32(m_buffer.size()));
        if (blockNo >= n) {
            m_reading = false;
            return {};
        }
        return {block(message, blockNo, n, m_buffer.mid(blockNo * 512, 512))};
    }

    quint32 m_uniqueId;
    bool m_writing = false;
    bool m_reading = false;
    quint32 m_total = 0;
    QByteArray m_buffer;
};

} // namespace OstTest
