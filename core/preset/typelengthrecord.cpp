#include "core/preset/typelengthrecord.h"

#include <QtGlobal>

#include <cstring>

namespace Ost {

TypeLengthRecord scanTypeLengthRecord(const QByteArray &block, int type, int maxSize)
{
    TypeLengthRecord result;
    result.bytes = QByteArray(qMax(maxSize, 0), '\0');
    const int size = block.size();
    int pos = 0;
    while (pos < size - 2) {
        const int recordType = quint8(block.at(pos));
        const int length = quint8(block.at(pos + 1));
        if (length == 0)
            break;
        if (recordType == type) {
            if (length > size - pos)
                break;
            result.bytes.fill('\0');
            std::memcpy(result.bytes.data(), block.constData() + pos,
                        size_t(qMin(length, result.bytes.size())));
            result.found = true;
            result.length = length;
        }
        pos += length;
    }
    return result;
}

} // namespace Ost
