/*
 * Reads a fixed-size record from a byte array and turns it into an EQ band in two steps. The first
 * checks only that enough bytes are present, so its result may still be invalid. The second
 * rejects bad types, flags and qualities before it converts values through the caller's item
 * types.
 */
#include "core/dsp/biquadrecord.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"

#include <QtEndian>

namespace Ost {

tBiquad tBiquad::read(const QByteArray &bytes, int offset)
{
    // An offset outside the array counts as zero bytes available; 20 bytes at offset 10 leave 10,
    // which is too few.
    const int available = offset >= 0 && offset <= bytes.size() ? bytes.size() - offset : 0;
    if (offset < 0 || available < size)
        throw SplitOffParseFailed(size, available);
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
    tBiquad r;
    r.quality = qFromLittleEndian<qint32>(p);
    r.flags = qFromLittleEndian<quint16>(p + 4);
    r.gain = qFromLittleEndian<quint16>(p + 6);
    r.frequency = qFromLittleEndian<quint16>(p + 8);
    r.reserved = qFromLittleEndian<quint16>(p + 10);
    return r;
}

EqBand decodeBiquadRecord(const tBiquad &record, const ItemProperties &frequencyType,
                          const ItemProperties &qualityType, const ItemProperties &gainType)
{
    const int type = record.eqType();
    if (type > 10)
        throw IllegalCusConValue(QStringLiteral("Unsupported EqType %1").arg(type));
    // Every valid quality is positive, so reading the field signed or unsigned agrees; a negative one is not a
    // quality at all.
    if (!(record.flags & tBiquad::validBit) || record.quality < 0)
        throw IllegalCusConValue(QStringLiteral("tBiquad invalid"));
    // Flags 0x9400, for example, give type 4 with the band active; an inactive band is still
    // decoded in full.
    EqBand band;
    band.first.frequency = frequencyType.variantFromBinaryValue(record.frequency).toDouble();
    band.first.type = type;
    band.first.quality = qualityType.variantFromBinaryValue(record.quality).toDouble();
    band.first.gain = gainType.variantFromBinaryValue(record.gain).toDouble();
    band.second = (record.flags & tBiquad::activeBit) != 0;
    return band;
}

} // namespace Ost
