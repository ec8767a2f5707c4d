#pragma once

// The device side of the V2 wire protocol as the tests play it: answers, waits, block starts, blocks and
// block requests for a command, built byte by byte as a device would send them. Transports of later issues
// put the same messages behind a real socket.

#include "core/device/protocol/basicheader.h"

#include <QByteArray>
#include <QtEndian>

namespace OstTest {

class ScriptedDevice
{
public:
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
    quint32 m_uniqueId;
};

} // namespace OstTest
