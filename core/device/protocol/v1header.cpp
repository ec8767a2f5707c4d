/*
 * Turns V1 records into bytes, reads responses back, and decides what kind of message a received
 * datagram is. On the way out, makeV1Record numbers a record and V1CommandHeader serializes it,
 * with a prefix when one component is meant. On the way in, classifyDatagram picks the kind, and
 * ResponseHeader decodes its fields from the stored bytes at each call. Words are little-endian on
 * the wire whatever the host uses.
 */
#include "core/device/protocol/v1header.h"

#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/protocolversion.h"
#include "core/preset/presetcipher.h"

#include <QtEndian>

#include <atomic>

namespace Ost {

namespace {

// Spelled out as single bytes so that no terminating zero is added and sizeof gives the true
// length of 7.
const char BlockMarker[] = {char(0xDE), char(0xAD), char(0xBA), char(0xBE),
                            char(0x08), char(0x15), char(0xFF)};

QString plainHex(quint32 v)
{
    return QString::number(v, 16);
}

} // namespace

QByteArray tV1Record::toBytes() const
{
    // Type is at byte 0, status at 2, the parameters at 4 to 7, value at 8 and the sequence number
    // at 10. Responses differ: theirs has its number at 8.
    QByteArray bytes(Size, '\0');
    char *d = bytes.data();
    qToLittleEndian(type, d);
    qToLittleEndian(status, d + 2);
    for (int i = 0; i < 4; ++i)
        d[4 + i] = char(parameters[size_t(i)]);
    qToLittleEndian(value, d + 8);
    qToLittleEndian(sequenceNumber, d + 10);
    return bytes;
}

quint16 nextV1SequenceNumber()
{
    static std::atomic<quint16> counter{0};
    // Returns the number before the increment, so the first is 0, and after 65535 it wraps to 0.
    // Relaxed order is enough, since no other data is published through the counter.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

tV1Record makeV1Record(quint16 type, bool dataFollows, bool request)
{
    tV1Record r;
    r.type = type;
    r.status = quint16((dataFollows ? 1u << tV1Record::DataFollows : 0u) |
                       (request ? 1u << tV1Record::Request : 0u));
    r.sequenceNumber = nextV1SequenceNumber();
    return r;
}

tV1Record makePingRecord()
{
    return makeV1Record(0, false, false);
}

V1CommandHeader::V1CommandHeader(const tV1Record &record, quint8 component)
    : m_record(record), m_component(component)
{
}

int V1CommandHeader::protocolVersion() const
{
    return V1;
}

QByteArray V1CommandHeader::toByteArray() const
{
    const QByteArray record = m_record.toBytes();
    // A record for the whole device goes out bare; for component 2 it follows the four bytes DB DA
    // 02 00.
    if (m_component == WholeDevice)
        return record;
    const char prefix[] = {char(0xDB), char(0xDA), char(m_component), 0};
    return QByteArray(prefix, sizeof prefix) + record;
}

bool V1CommandHeader::flag(int bit) const
{
    // The range is tested first because shifting by a negative or too large count is undefined.
    return bit >= 0 && bit < 16 && (m_record.status >> bit) & 1u;
}

bool V1CommandHeader::isError() const
{
    return !flag(14);
}

bool V1CommandHeader::isRequest() const
{
    return flag(tV1Record::Request);
}

bool V1CommandHeader::isBlockStart() const
{
    return flag(tV1Record::DataFollows);
}

QString V1CommandHeader::toString() const
{
    return QStringLiteral("V1Command(type=0x%1, status=0b%2, value=0x%3, seqNumber=0x%4)")
        .arg(plainHex(m_record.type), QString::number(m_record.status, 2), plainHex(m_record.value),
             plainHex(m_record.sequenceNumber));
}

ResponseHeader::ResponseHeader(const QByteArray &datagram) : m_data(datagram) {}

quint16 ResponseHeader::word(int offset) const
{
    // Fields beyond the end read as 0, so a short datagram gives neither a crash nor stray bytes.
    if (offset + 2 > m_data.size())
        return 0;
    return qFromLittleEndian<quint16>(m_data.constData() + offset);
}

int ResponseHeader::protocolVersion() const
{
    return V1;
}

quint16 ResponseHeader::status() const
{
    return word(2);
}

bool ResponseHeader::flag(int bit) const
{
    return bit >= 0 && bit < 16 && (status() >> bit) & 1u;
}

bool ResponseHeader::isFinal() const
{
    return flag(15);
}

bool ResponseHeader::isError() const
{
    // Success needs bit 14 set and bit 13 clear: 0xC000 is a success, while 0xE000 and 0x8000 are
    // errors. A datagram too short to hold a status counts as an error too.
    return !(flag(14) && !flag(13));
}

quint32 ResponseHeader::uniqueId() const
{
    // The low word comes first: 0x5678 at byte 4 and 0x1234 at byte 6 give 0x12345678.
    return quint32(word(4)) | (quint32(word(6)) << 16);
}

quint16 ResponseHeader::sequenceNumber() const
{
    return word(8);
}

quint16 ResponseHeader::messageType() const
{
    return word(0);
}

QByteArray ResponseHeader::payload() const
{
    return m_data.mid(10, 2);
}

QString ResponseHeader::toString() const
{
    return QStringLiteral("V1Response(type=0x%1, status=0b%2, uniqueId=0x%3, seqNumber=0x%4)")
        .arg(plainHex(messageType()), QString::number(status(), 2), plainHex(uniqueId()), plainHex(sequenceNumber()));
}

QByteArray v1BlockMarker()
{
    return QByteArray(BlockMarker, sizeof BlockMarker);
}

bool isBasicHeaderDatagram(const QByteArray &datagram)
{
    // The size test must come first, as at(1) requires that byte to exist.
    return datagram.size() >= BasicHeader::HeaderSize && datagram.at(1) == char(V2);
}

DatagramKind classifyDatagram(const QByteArray &datagram)
{
    // The order of the tests decides. V2 goes first, so a long enough datagram with 1 in its
    // second byte is not examined as V1 at all.
    if (isBasicHeaderDatagram(datagram))
        return DatagramKind::V2Message;
    const int n = datagram.size();
    if (n < 8)
        return DatagramKind::Invalid;
    const char *d = datagram.constData();
    if (n >= 12 && qFromLittleEndian<quint16>(d) == V1BlockTxResponseMarker)
        return DatagramKind::BlockTxResponse;
    // Tested before the 12-byte minimum, because a block with little data may be only 8 to 11
    // bytes long.
    if (datagram.startsWith(v1BlockMarker()))
        return DatagramKind::BlockData;
    if (n < 12)
        return DatagramKind::Invalid;
    // This is the bit isFinal reads, so a datagram classed here as a response is also final.
    if (qFromLittleEndian<quint16>(d + 2) & 0x8000u)
        return DatagramKind::ResponseHeader;
    if (qFromLittleEndian<quint16>(d + 10) == crc16Ccitt(d, 10))
        return DatagramKind::CommandHeader;
    return DatagramKind::Invalid;
}

} // namespace Ost
