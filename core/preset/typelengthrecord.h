#pragma once

// The one scanner of type-length coded blocks (device settings blocks, device-data extensions): records of a
// 16-bit little-endian header, type in the low byte and the record's whole length (header included) in the
// high.

#include <QByteArray>

namespace Ost {

struct TypeLengthRecord
{
    bool found = false;
    int length = 0;   // the found record's declared length
    QByteArray bytes; // maxSize bytes from the header on, zero-filled past the record
};

// From offset 0 while at least three bytes remain: a length of 0 ends the scan; a record of the type that
// runs past the block ends it too, contributing nothing; a later record of the type replaces an earlier one
// whole. The result's bytes are maxSize long even when nothing was found.
TypeLengthRecord scanTypeLengthRecord(const QByteArray &block, int type, int maxSize);

struct TypeLengthPosition
{
    int offset = -1; // -1 when the walk ends without a record of the type
    int length = 0;  // its declared length; the record may run past the block
};

// The first record of the type, by the same walk.
TypeLengthPosition findTypeLengthRecord(const QByteArray &block, int type);

// Overwrites, in place, the first record of block whose type is record's byte 0 with record (head included).
// Ost::ExtensionReplaceFailed "not available" without such a record, "size mismatch" when its length is not
// record's size, "current value incomplete" when it runs past the block; block is unchanged then.
void replaceExtensionRecord(QByteArray &block, const QByteArray &record);

} // namespace Ost
