/*
 * Walks blocks of records that each start with a type byte and a length byte, and copies out,
 * locates or overwrites one of them. One template does the walking, and its callers pass a lambda
 * that picks the type and decides whether to go on, so reading and replacing agree on where
 * records start. Replacing touches the block only after its checks have passed.
 */
#include "core/preset/typelengthrecord.h"

#include "core/preset/exception.h"

#include <QtGlobal>

#include <cstring>

namespace Ost {

namespace {

// Calls visit(offset, type, length) for each record header; visit returns false to stop. Signed arithmetic
// throughout, so that no size wraps.
template<typename Visit> void walkTypeLengthRecords(const QByteArray &block, Visit visit)
{
    const int size = block.size();
    int pos = 0;
    // Stops with two bytes left: in a 5-byte block whose first record has length 3, pos 3 fails 3
    // < 3.
    while (pos < size - 2) {
        const int recordType = quint8(block.at(pos));
        const int length = quint8(block.at(pos + 1));
        if (length == 0 || !visit(pos, recordType, length))
            return;
        pos += length;
    }
}

} // namespace

TypeLengthRecord scanTypeLengthRecord(const QByteArray &block, int type, int maxSize)
{
    TypeLengthRecord result;
    result.bytes = QByteArray(qMax(maxSize, 0), '\0');
    const int size = block.size();
    walkTypeLengthRecords(block, [&](int pos, int recordType, int length) {
        if (recordType != type)
            return true;
        if (length > size - pos)
            return false;
        // Clears what a longer earlier record of the type would leave behind a shorter one.
        result.bytes.fill('\0');
        std::memcpy(result.bytes.data(), block.constData() + pos, size_t(qMin(length, result.bytes.size())));
        result.found = true;
        result.length = length;
        return true;
    });
    return result;
}

TypeLengthPosition findTypeLengthRecord(const QByteArray &block, int type)
{
    TypeLengthPosition found;
    walkTypeLengthRecords(block, [&](int pos, int recordType, int length) {
        if (recordType != type)
            return true;
        found.offset = pos;
        found.length = length;
        return false;
    });
    return found;
}

void replaceExtensionRecord(QByteArray &block, const QByteArray &record)
{
    if (record.size() < 2)
        throw ExtensionReplaceFailed(QStringLiteral("size mismatch"));
    const TypeLengthPosition found = findTypeLengthRecord(block, quint8(record.at(0)));
    if (found.offset < 0)
        throw ExtensionReplaceFailed(QStringLiteral("not available"));
    if (found.length != record.size())
        throw ExtensionReplaceFailed(QStringLiteral("size mismatch"));
    // The walk also reports a record that overruns the block, so equal lengths alone do not prove
    // its bytes are there.
    if (found.length > block.size() - found.offset)
        throw ExtensionReplaceFailed(QStringLiteral("current value incomplete"));
    block.replace(found.offset, found.length, record);
}

} // namespace Ost
