/*
 * Reads the 32-bit little-endian value of an answer from either header version through its virtual
 * payload() and isBlockStart().
 */
#include "core/device/protocol/abstractheader.h"

#include <QtEndian>

namespace Ost {

AbstractHeader::~AbstractHeader() = default;

std::optional<quint32> AbstractHeader::payloadWord() const
{
    const QByteArray data = payload();
    const int offset = isBlockStart() ? 4 : 0;
    // A block start needs 8 payload bytes, other messages 4.
    if (data.size() < offset + 4)
        return std::nullopt;
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

} // namespace Ost
