/*
 * Owns the bytes of an image and hands out views into them. The header view comes first; its base
 * address is taken from the image itself and passed on through the span, so that stored pointers
 * can be resolved against it.
 */
#include "core/binary/genericbinaryfile.h"

#include "core/preset/exception.h"

namespace Ost {

// A negative size gives an empty image; cast to size_t unchecked it would ask for an enormous
// buffer.
GenericBinaryFile::GenericBinaryFile(qint64 size) : m_bytes(size_t(qMax<qint64>(size, 0)), 0) {}

GenericBinaryFile::GenericBinaryFile(const QByteArray &bytes)
    : m_bytes(reinterpret_cast<const uchar *>(bytes.constData()),
              reinterpret_cast<const uchar *>(bytes.constData()) + bytes.size())
{
}

GenericBinaryFile::~GenericBinaryFile() = default;

// Returns a deep copy, so later writes through views do not show in it. The int cast limits the
// size to what an int can hold.
QByteArray GenericBinaryFile::bytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), int(m_bytes.size()));
}

// Holds a raw pointer into m_bytes, which dies with the image.
ImageSpan GenericBinaryFile::span(quint32 baseAddress) const
{
    return ImageSpan{m_bytes.data(), qint64(m_bytes.size()), baseAddress};
}

FileBlock GenericBinaryFile::fileBlock() const
{
    // Must come before the base address is read, as a shorter image may not even have those four
    // bytes.
    if (size() < tFile::size)
        throw TreeImportFailure(
            QStringLiteral("Filesize too small (%1, expected >%2)").arg(size()).arg(tFile::size));
    return FileBlock(span(qFromLittleEndian<quint32>(m_bytes.data())), 0);
}

} // namespace Ost
