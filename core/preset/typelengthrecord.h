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

} // namespace Ost
