#pragma once

#include "core/device/protocol/abstractheader.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace Ost {

// The 12-byte V1 command record, little-endian: type, status, four parameter bytes, value, sequence number.
struct tV1Record
{
    enum StatusBit
    {
        Request = 0,
        DataFollows = 2
    };
    static constexpr int Size = 12;

    quint16 type = 0;
    quint16 status = 0;
    // Bytes an operation does not use are 0xFF.
    std::array<quint8, 4> parameters{{0xFF, 0xFF, 0xFF, 0xFF}};
    quint16 value = 0;
    quint16 sequenceNumber = 0;

    QByteArray toBytes() const;
};

// The next number of the counter all V1 commands share; wraps at 16 bits.
quint16 nextV1SequenceNumber();
// Type as given, bit 2 when data follows and bit 0 for a request, the next shared sequence number.
tV1Record makeV1Record(quint16 type, bool dataFollows, bool request);
// The discovery ping: type 0, status 0.
tV1Record makePingRecord();

// A V1 command: a record, sent bare to component 254 and behind the routing prefix DB DA <component> 00
// otherwise.
class V1CommandHeader : public AbstractHeader
{
public:
    static constexpr quint8 WholeDevice = 254;

    V1CommandHeader(const tV1Record &record, quint8 component);

    int protocolVersion() const override;
    QByteArray toByteArray() const override;
    bool flag(int bit) const override;
    bool isFinal() const override { return false; }
    bool isError() const override;
    bool isRequest() const override;
    bool isBlockStart() const override;
    DeviceErrorCode errorCode() const override { return DeviceErrorCode(); }
    quint32 uniqueId() const override { return 0xFFFFFFFF; }
    quint16 sequenceNumber() const override { return m_record.sequenceNumber; }
    quint8 component() const override { return m_component; }
    quint16 messageType() const override { return m_record.type; }
    QByteArray payload() const override { return {}; }
    QString toString() const override;

    tV1Record record() const { return m_record; }

private:
    tV1Record m_record;
    quint8 m_component;
};

// A V1 response of the device: the received datagram unchanged. Fields past a short datagram's end read as 0.
class ResponseHeader : public AbstractHeader
{
public:
    static constexpr int Size = 12;

    explicit ResponseHeader(const QByteArray &datagram);

    int protocolVersion() const override;
    QByteArray toByteArray() const override { return m_data; }
    bool flag(int bit) const override;
    // Status bit 15.
    bool isFinal() const override;
    // Success is bit 14 set and bit 13 clear.
    bool isError() const override;
    bool isRequest() const override { return false; }
    bool isBlockStart() const override { return false; }
    DeviceErrorCode errorCode() const override { return DeviceErrorCode(); }
    quint32 uniqueId() const override;
    quint16 sequenceNumber() const override;
    quint8 component() const override { return 255; }
    quint16 messageType() const override;
    // The two answer bytes 10-11; in a ping answer byte 10 is the device's highest protocol version.
    QByteArray payload() const override;
    QString toString() const override;

    quint16 status() const;

private:
    quint16 word(int offset) const;

    QByteArray m_data;
};

// V1 block-transfer messages: a response starts DC FE, block data starts with the 7-byte marker.
constexpr quint16 V1BlockTxResponseMarker = 0xFEDC;
QByteArray v1BlockMarker();

// What a datagram on a V1 connection is.
enum class DatagramKind
{
    CommandHeader = 0,
    ResponseHeader = 1,
    BlockTxResponse = 2,
    BlockData = 3,
    V2Message = 4,
    Invalid = 5
};

DatagramKind classifyDatagram(const QByteArray &datagram);
// At least 12 bytes and byte 1 = 1.
bool isBasicHeaderDatagram(const QByteArray &datagram);

} // namespace Ost
