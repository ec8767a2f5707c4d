#include "core/binary/abstractaddressschemer.h"

#include "core/preset/exception.h"

#include <QString>

namespace Ost {

AbstractAddressSchemer::~AbstractAddressSchemer() = default;

quint32 AbstractAddressSchemer::place(quint64 bytes)
{
    const quint32 offset = size;
    const quint64 end = quint64(size) + ((bytes + 3) & ~quint64(3));
    // Offsets are 32-bit fields; the counts that reach here keep images far smaller, but never wrap.
    if (end > 0x7FFFFFFFu)
        throw TreeExportFailure(QStringLiteral("Image size %1 exceeds the 32-bit offsets").arg(end));
    size = quint32(end);
    return offset;
}

} // namespace Ost
