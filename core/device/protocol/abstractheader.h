#pragma once

#include "core/device/protocol/deviceerrorcode.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <optional>

namespace Ost {

// The header of one wire message, V1 or V2; the rest of the device code reads headers only through this.
class AbstractHeader
{
public:
    virtual ~AbstractHeader();

    // 0 for V1, 1 for V2 (Ost::ProtocolVersion).
    virtual int protocolVersion() const = 0;
    // The wire form.
    virtual QByteArray toByteArray() const = 0;
    virtual bool flag(int bit) const = 0;
    // Not a message that announces more of the same exchange.
    virtual bool isFinal() const = 0;
    virtual bool isError() const = 0;
    virtual bool isRequest() const = 0;
    virtual bool isBlockStart() const = 0;
    virtual DeviceErrorCode errorCode() const = 0;
    virtual quint32 uniqueId() const = 0;
    virtual quint16 sequenceNumber() const = 0;
    virtual quint8 component() const = 0;
    virtual quint16 messageType() const = 0;
    virtual QByteArray payload() const = 0;
    virtual QString toString() const = 0;

    // A value an answer returns: the word at payload byte 4 of a block start, else at byte 0; none when
    // short.
    std::optional<quint32> payloadWord() const;
};

using AbstractHeaderPtr = QSharedPointer<AbstractHeader>;

} // namespace Ost

Q_DECLARE_METATYPE(Ost::AbstractHeaderPtr)
