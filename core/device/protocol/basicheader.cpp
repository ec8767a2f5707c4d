/*
 * Reads and writes a V2 message in place: one byte array is both the header fields and the
 * datagram, so there is no separate encode or decode step. Getters tolerate a short datagram,
 * while setters pad it to 12 bytes first. Multi-byte fields are little-endian. Payload writers
 * append in call order, which fixes the wire layout, except insertLength, which writes at the
 * front.
 */
#include "core/device/protocol/basicheader.h"

#include "core/device/protocol/protocolversion.h"

#include <QStringList>
#include <QtEndian>

namespace Ost {

namespace {

// Indexed by the Flag value, so order and count must follow the enum from RES to ANS.
const char *const flagNames[] = {"RES", "EXP", "REQ", "ERR", "BLS", "BLO", "WAI", "NTF", "ANS"};

} // namespace

BasicHeader::BasicHeader() : m_data(HeaderSize, '\0')
{
    m_data[1] = char(V2);
}

BasicHeader::BasicHeader(const QByteArray &datagram) : m_data(datagram) {}

quint8 BasicHeader::byteAt(int i) const
{
    return i < m_data.size() ? quint8(m_data.at(i)) : 0;
}

void BasicHeader::ensureHeader()
{
    if (m_data.size() < HeaderSize)
        m_data.append(QByteArray(HeaderSize - m_data.size(), '\0'));
}

void BasicHeader::setByte(int i, quint8 value)
{
    ensureHeader();
    m_data[i] = char(value);
}

int BasicHeader::protocolVersion() const
{
    return V2;
}

quint16 BasicHeader::flags() const
{
    // Byte 2 holds flags 0 to 7 and byte 3 flags 8 to 15: bytes 10 01 give 0x0110, which is BLS
    // and ANS.
    return quint16(byteAt(2) | (byteAt(3) << 8));
}

bool BasicHeader::flag(int bit) const
{
    // The range test comes first, so a bit outside 0 to 15 reads as unset and is never used as a
    // shift count.
    return bit >= 0 && bit < 16 && (flags() >> bit) & 1u;
}

bool BasicHeader::isFinal() const
{
    return !flag(EXP) && !flag(WAI);
}

bool BasicHeader::isError() const
{
    return flag(ERR);
}

bool BasicHeader::isRequest() const
{
    return flag(REQ);
}

bool BasicHeader::isBlockStart() const
{
    return flag(BLS);
}

DeviceErrorCode BasicHeader::errorCode() const
{
    return isError() ? DeviceErrorCode::fromPayload(payload()) : DeviceErrorCode();
}

quint32 BasicHeader::uniqueId() const
{
    return quint32(byteAt(4)) | quint32(byteAt(5)) << 8 | quint32(byteAt(6)) << 16 | quint32(byteAt(7)) << 24;
}

quint16 BasicHeader::sequenceNumber() const
{
    return quint16(byteAt(8) | (byteAt(9) << 8));
}

quint8 BasicHeader::component() const
{
    return byteAt(10);
}

quint16 BasicHeader::messageType() const
{
    return byteAt(0);
}

quint8 BasicHeader::actionNumber() const
{
    return byteAt(11);
}

QByteArray BasicHeader::payload() const
{
    return m_data.size() > HeaderSize ? m_data.mid(HeaderSize) : QByteArray();
}

QString BasicHeader::toString() const
{
    QStringList names;
    for (int bit = RES; bit <= ANS; ++bit)
        if (flag(bit))
            names << QString::fromLatin1(flagNames[bit]);
    return QStringLiteral("BH(type=0x%1 (%2), seq=0x%3, uid=0x%4, cpnt=%5)")
        .arg(messageType(), 0, 16)
        .arg(names.join(QLatin1Char('|')))
        .arg(sequenceNumber(), 0, 16)
        .arg(uniqueId(), 0, 16)
        .arg(component());
}

void BasicHeader::setType(quint8 type)
{
    setByte(0, type);
}

void BasicHeader::setFlag(int bit, bool on)
{
    if (bit < 0 || bit > 15)
        return;
    quint16 f = flags();
    f = on ? quint16(f | (1u << bit)) : quint16(f & ~(1u << bit));
    setByte(2, quint8(f & 0xFF));
    setByte(3, quint8(f >> 8));
}

void BasicHeader::setUniqueId(quint32 id)
{
    ensureHeader();
    // data() detaches the array, so a copy handed out by toByteArray() keeps its old bytes; the
    // padding before it guarantees that bytes 4 to 7 exist.
    qToLittleEndian(id, m_data.data() + 4);
}

void BasicHeader::setSequenceNumber(quint16 sequenceNumber)
{
    ensureHeader();
    qToLittleEndian(sequenceNumber, m_data.data() + 8);
}

void BasicHeader::setComponent(quint8 component)
{
    setByte(10, component);
}

void BasicHeader::setAnswer(quint8 actionNumber)
{
    setFlag(ANS);
    setByte(11, actionNumber);
}

void BasicHeader::setError(quint32 code)
{
    setFlag(ERR);
    char bytes[4];
    qToLittleEndian(code, bytes);
    // Goes behind any payload already there; the code sits at payload byte 0 only when the payload
    // was empty.
    append(bytes, 4);
}

void BasicHeader::clearFlags()
{
    setByte(2, 0);
    setByte(3, 0);
}

void BasicHeader::clearPayload()
{
    ensureHeader();
    m_data.truncate(HeaderSize);
}

void BasicHeader::append(const char *data, int length)
{
    ensureHeader();
    if (data && length > 0)
        m_data.append(data, length);
}

void BasicHeader::appendBytes(const QByteArray &bytes)
{
    ensureHeader();
    m_data.append(bytes);
}

void BasicHeader::setTypeWithZeroWord(quint8 type)
{
    setType(type);
    appendBytes(QByteArray(4, '\0'));
}

void BasicHeader::insertLength(quint32 length)
{
    ensureHeader();
    char bytes[4];
    qToLittleEndian(length, bytes);
    // Existing payload moves back by 4 bytes. BLS is not set here, and payloadWord() skips these
    // bytes only when it is.
    m_data.insert(HeaderSize, bytes, 4);
}

void BasicHeader::makeBlockMessage(tBlock block, const QByteArray &data)
{
    // Drops the command's payload but keeps its type, unique id, sequence number and other flags,
    // among them REQ, which the EXP choice below reads.
    clearPayload();
    setFlag(RES);
    setFlag(BLO);
    // The last acknowledgement of a read ends the exchange; everything else expects more.
    setFlag(EXP, !(isRequest() && block.blockNo == block.nBlocks));
    char bytes[4];
    qToLittleEndian(block.blockNo, bytes);
    qToLittleEndian(block.nBlocks, bytes + 2);
    append(bytes, 4);
    appendBytes(data);
}

} // namespace Ost
