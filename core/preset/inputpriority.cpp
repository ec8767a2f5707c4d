/*
 * Packs input priorities into 64-bit entries, writes them into a fixed 66-byte record and reads
 * them back. Gain and threshold are stored as 16-bit codes that only the preset description's item
 * types can turn into numbers, so writing and reading need matching descriptions. The input type
 * stored in an entry selects the item type for its gain. On reading, the in-use flag separates
 * filled slots from free ones, and the resulting list holds only the filled ones.
 */
#include "core/preset/inputpriority.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/typelengthrecord.h"

#include <QtEndian>

namespace Ost {

namespace {

// The header is the type byte and the size byte; with eight entries of 8 bytes the record has 2 +
// 8 * 8 = 66 bytes.
constexpr int HeaderSize = 2;
constexpr int EntrySize = 8;

constexpr quint16 FlagInUse = 0x1;
constexpr quint16 FlagMode1 = 0x2;

const QString FallbackThresholdTag = QStringLiteral("fallback-threshold");

// The cast keeps the low 16 bits; the readers below shift their field down first and rely on the
// same truncation.
quint16 gainCode(quint64 e)
{
    return quint16(e);
}
quint16 entryFlags(quint64 e)
{
    return quint16(e >> 16);
}
quint8 inputType(quint64 e)
{
    return quint8(e >> 32);
}
quint16 thresholdCode(quint64 e)
{
    return quint16(e >> 48);
}

// Returns the item that the description handed out, not a copy, so the reference must not be used
// after that item is gone.
const ItemProperties &itemFor(const PresetDescription &description, const QString &tag)
{
    const ItemProperties *p = description.itemProperties(tag);
    if (!p)
        throw PresetDescriptionError(description.name(), QStringLiteral("No item type for tag %1").arg(tag));
    return *p;
}

// The field holds 16 bits; a value outside its item's range would wrap into a different, valid-looking code.
quint16 code16(const ItemProperties &item, double value)
{
    if (!item.isValidValue(value))
        throw IllegalItemData(value, item.xmlTag());
    const int code = item.binaryValue(value);
    // A value can be valid for its item and still have a code outside the field: -1 would be
    // stored as 65535 and read back as that.
    if (code < 0 || code > 0xFFFF)
        throw IllegalItemData(value, item.xmlTag());
    return quint16(code);
}

quint64 entryAt(const InputPriorities &entries, int index)
{
    if (index < 0 || index >= entries.size())
        throw Exception(QStringLiteral("Input priority index %1 out of range (%2 entries)")
                            .arg(index)
                            .arg(entries.size()));
    return entries.at(index);
}

} // namespace

const ItemProperties &gainPropertiesForInputType(const PresetDescription &description, int inputType)
{
    static const QString aes = QStringLiteral("aes-gain");
    static const QString rariza = QStringLiteral("rariza-gain");
    static const QString analog = QStringLiteral("analog-gain");
    const bool isAes = (inputType >= 7 && inputType <= 9) || (inputType >= 23 && inputType <= 25);
    const bool isNetwork = inputType >= 10 && inputType <= 15;
    return itemFor(description, isAes ? aes : isNetwork ? rariza : analog);
}

// Type 7, gain code 100, threshold code 20 and mode 1 give 0x0014000700030064: threshold 0x0014,
// type 0x07 below a zero byte, flags 0x0003, gain 0x0064. Both codes are made before the append,
// so an exception leaves the list unchanged. The list may grow past eight here;
// inputPriorityRecord cuts it.
void appendInputPriority(InputPriorities &entries, int inputType, double gain, double threshold,
                         const PresetDescription &description, int mode)
{
    // The entry keeps one byte of the type, and the gain is read back by that byte.
    if (inputType < 0 || inputType > 0xFF)
        throw Exception(QStringLiteral("Input type %1 does not fit an input priority entry").arg(inputType));
    const quint64 gain16 = code16(gainPropertiesForInputType(description, inputType), gain);
    const quint64 threshold16 = code16(itemFor(description, FallbackThresholdTag), threshold);
    const quint64 flags = FlagInUse | (mode == 1 ? FlagMode1 : 0);
    entries.append(gain16 | flags << 16 | quint64(quint8(inputType)) << 32 | threshold16 << 48);
}

QByteArray inputPriorityRecord(const InputPriorities &entries)
{
    // The zero fill matters: a slot that is not written lacks FlagInUse and is skipped on reading.
    QByteArray record(InputPriorityRecordSize, '\0');
    record[0] = char(InputPriorityRecordType);
    record[1] = char(InputPriorityRecordSize);
    const int n = qMin(entries.size(), InputPrioritySlotCount);
    // The third entry, i = 2, starts at byte 2 + 8 * 2 = 18.
    for (int i = 0; i < n; ++i)
        qToLittleEndian<quint64>(entries.at(i), record.data() + HeaderSize + EntrySize * i);
    return record;
}

// The header bytes are not compared here, so the caller must pass the right record; bytes past the
// 66th are ignored. Free slots are closed up: with slots 0 and 2 in use the result has indexes 0
// and 1, so an index is not a slot number.
InputPriorities inputPrioritiesFromRecord(const QByteArray &record)
{
    if (record.size() < InputPriorityRecordSize)
        throw SplitOffParseFailed(InputPriorityRecordSize, record.size());
    InputPriorities entries;
    for (int i = 0; i < InputPrioritySlotCount; ++i) {
        const quint64 e = qFromLittleEndian<quint64>(record.constData() + HeaderSize + EntrySize * i);
        if (entryFlags(e) & FlagInUse)
            entries.append(e);
    }
    return entries;
}

InputPriorities inputPrioritiesFromBlocks(const QList<QByteArray> &blocks)
{
    if (blocks.isEmpty())
        return {};
    return inputPrioritiesFromRecord(
        scanTypeLengthRecord(blocks.first(), InputPriorityRecordType, InputPriorityRecordSize).bytes);
}

uint inputPriorityType(const InputPriorities &entries, int index)
{
    return inputType(entryAt(entries, index));
}

QVector<int> inputPriorityTypes(const InputPriorities &entries)
{
    QVector<int> types;
    types.reserve(entries.size());
    for (quint64 e : entries)
        types.append(inputType(e));
    return types;
}

// Decodes with the item type that the stored input type selects, the same choice
// appendInputPriority made; a changed mapping would give old entries another scale.
double inputPriorityGain(const InputPriorities &entries, const PresetDescription &description, int index)
{
    const quint64 e = entryAt(entries, index);
    return gainPropertiesForInputType(description, inputType(e))
        .variantFromBinaryValue(gainCode(e))
        .toDouble();
}

double inputPriorityThreshold(const InputPriorities &entries, const PresetDescription &description, int index)
{
    const quint64 e = entryAt(entries, index);
    return itemFor(description, FallbackThresholdTag).variantFromBinaryValue(thresholdCode(e)).toDouble();
}

} // namespace Ost
