/*
 * Fills the layout part of an image header from an address scheme, moves fixed-size texts between
 * image and QString, and computes the image CRC. The text functions first resolve a stored pointer
 * to a byte position for the whole field, then work on the raw bytes.
 */
#include "core/binary/fileblock.h"

#include "core/binary/abstractaddressschemer.h"
#include "core/preset/presetcipher.h"

#include <cstring>

namespace Ost {

void FileBlock::applyScheme(const AbstractAddressSchemer &scheme)
{
    set<quint32>(tFile::FormatVersion, 1);
    set<quint8>(tFile::InputCount, scheme.inputCount());
    set<quint8>(tFile::OutputCount, scheme.outputCount());
    set<quint8>(tFile::InputEqCount, scheme.inputEqCount());
    set<quint8>(tFile::OutputEqCount, scheme.outputEqCount());
    set<quint8>(tFile::ExtraCount2, scheme.extraCount2());
    set<quint8>(tFile::LimiterCount, scheme.limiterCount());
    set<quint8>(tFile::HeaderMark, 1);
    set<quint8>(tFile::HardwareOutputCount, scheme.hardwareOutputCount());
    set<quint16>(tFile::ExtraCount, scheme.extraCount());
    // The payload is what follows the header: an image of 1000 bytes gets 940.
    set<quint32>(tFile::PayloadSize, scheme.size - tFile::size);
    // GenericBinaryFile::fileBlock() hands this value to each view as the base for its pointers.
    set<quint32>(tFile::BaseAddress, 0);
    set<quint32>(tFile::DeviceBlockOffset, scheme.deviceBlockOffset());
    set<quint32>(tFile::ReservedOffset, scheme.reservedOffset());
    set<quint32>(tFile::NamesOffset, scheme.namesOffset());
}

QString readTextField(const ImageSpan &span, quint32 pointer, int fieldSize)
{
    const qint64 pos = resolveArrayPointer<char>(span, pointer, fieldSize);
    const char *field = reinterpret_cast<const char *>(span.data + pos);
    // The search stays inside the field, so a missing terminator is found without running into the
    // next one. Bytes after the first 0 are ignored, and a leading 0 gives an empty string.
    const void *end = std::memchr(field, 0, size_t(fieldSize));
    if (!end)
        throw TreeImportFailure(QStringLiteral("Name misses 0 termination"));
    return QString::fromLatin1(field, int(static_cast<const char *>(end) - field));
}

void writeTextField(const ImageSpan &span, quint32 pointer, int fieldSize, const QString &text)
{
    const qint64 pos = resolveArrayPointer<char>(span, pointer, fieldSize);
    // Leaves room for the terminator: a 24-byte field takes 23 characters. fieldSize must be at
    // least 1. Characters outside Latin-1 do not survive the conversion.
    const QByteArray latin = text.toLatin1().left(fieldSize - 1);
    // Clearing the whole field both terminates the text and removes the tail of a longer earlier
    // one.
    std::memset(span.data + pos, 0, size_t(fieldSize));
    std::memcpy(span.data + pos, latin.constData(), size_t(latin.size()));
}

quint16 imageCrc(const QByteArray &image, quint32 length)
{
    // Clamped to the image, so a length larger than the data does not read past its end.
    return crc16Ccitt(image.constData(), qMin<qint64>(length, image.size()));
}

} // namespace Ost
