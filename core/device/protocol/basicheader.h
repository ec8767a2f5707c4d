#pragma once

#include "core/device/protocol/abstractheader.h"

namespace Ost {

// Block reference of a V2 block message: block number and number of blocks, 16 bits each, little-endian.
struct tBlock
{
    quint16 blockNo = 0;
    quint16 nBlocks = 0;
};

// A V2 message: the 12 header bytes followed by the payload, exactly the datagram on the wire.
class BasicHeader : public AbstractHeader
{
public:
    enum Flag
    {
        RES = 0,
        EXP = 1,
        REQ = 2,
        ERR = 3,
        BLS = 4,
        BLO = 5,
        WAI = 6,
        NTF = 7,
        ANS = 8
    };
    static constexpr int HeaderSize = 12;

    // The empty header: 12 zero bytes but the version byte.
    BasicHeader();
    // Wraps a received datagram unchanged; a short one reads as zeros past its end.
    explicit BasicHeader(const QByteArray &datagram);

    int protocolVersion() const override;
    QByteArray toByteArray() const override { return m_data; }
    bool flag(int bit) const override;
    bool isFinal() const override;
    bool isError() const override;
    bool isRequest() const override;
    bool isBlockStart() const override;
    DeviceErrorCode errorCode() const override;
    quint32 uniqueId() const override;
    quint16 sequenceNumber() const override;
    quint8 component() const override;
    quint16 messageType() const override;
    QByteArray payload() const override;
    QString toString() const override;

    quint16 flags() const;
    quint8 actionNumber() const;

    // Setters write in place; a short message is first padded to the full header.
    void setType(quint8 type);
    void setFlag(int bit, bool on = true);
    void setUniqueId(quint32 id);
    void setSequenceNumber(quint16 sequenceNumber);
    void setComponent(quint8 component);
    // Sets "ANS" and the action number.
    void setAnswer(quint8 actionNumber);
    // Sets "ERR" and appends the four code bytes.
    void setError(quint32 code);
    void clearFlags();
    void clearPayload();
    void append(const char *data, int length);
    void appendBytes(const QByteArray &bytes);
    void setTypeWithZeroWord(quint8 type);
    // Four length bytes at payload byte 0, ahead of what is there.
    void insertLength(quint32 length);

    // Turns this copy of a command's header into a block message for the reference and data.
    void makeBlockMessage(tBlock block, const QByteArray &data);

private:
    quint8 byteAt(int i) const;
    void ensureHeader();
    void setByte(int i, quint8 value);

    QByteArray m_data;
};

} // namespace Ost
