#pragma once

// The devices' 12-byte binary biquad record (little-endian) and its decoding into an EQ band. One decoder for
// every reader of these records, so that they all check a record alike.

#include "core/dsp/eqband.h"

#include <QByteArray>
#include <QtGlobal>

namespace Ost {

class ItemProperties;

struct tBiquad
{
    static constexpr int size = 12;

    static constexpr const char *typeName = "tBiquad";

    // Flag bits: 15 valid (must be set), 14 EQ mark (a band of the EQ list, not a filter section), 12 active,
    // 8 … 11 the EQ type, 0 is-special.
    static constexpr quint16 validBit = 0x8000;
    static constexpr quint16 eqMarkBit = 0x4000;
    static constexpr quint16 activeBit = 0x1000;
    static constexpr quint16 isSpecialBit = 0x0001;

    qint32 quality = 0;      // binary form of the "quality" item type
    quint16 flags = 0;
    quint16 gain = 0;        // binary form of the "gain" item type
    quint16 frequency = 0;   // binary form of the "frequency" item type
    quint16 reserved = 0;    // not read

    int eqType() const { return (flags >> 8) & 0x0F; }

    // The record at bytes[offset …]; SplitOffParseFailed when fewer than 12 bytes lie there.
    static tBiquad read(const QByteArray &bytes, int offset = 0);
};

// The band of one record, values through the three item types. IllegalCusConValue with "Unsupported EqType %1"
// for a type above 10, "tBiquad invalid" without the valid bit or with a negative quality.
EqBand decodeBiquadRecord(const tBiquad &record, const ItemProperties &frequencyType,
                          const ItemProperties &qualityType, const ItemProperties &gainType);

} // namespace Ost
