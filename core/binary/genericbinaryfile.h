#pragma once

// The bytes of one binary preset image, and its typed form per family. Views into it (fileBlock, deviceBlock)
// stay valid while the image lives; the image never grows after construction.

#include "core/binary/fileblock.h"

#include <QByteArray>

#include <vector>

namespace Ost {

class GenericBinaryFile
{
public:
    // size bytes, all 0.
    explicit GenericBinaryFile(qint64 size = 0);
    // A private copy of bytes.
    explicit GenericBinaryFile(const QByteArray &bytes);
    GenericBinaryFile(const GenericBinaryFile &) = default;
    GenericBinaryFile &operator=(const GenericBinaryFile &) = default;
    virtual ~GenericBinaryFile();

    qint64 size() const { return qint64(m_bytes.size()); }
    QByteArray bytes() const;
    // TreeImportFailure "Filesize too small (<size>, expected ><60>)" for fewer than 60 bytes.
    FileBlock fileBlock() const;

protected:
    ImageSpan span(quint32 baseAddress) const;

private:
    // Views write through const files as well: the bytes are never shared, so no copy sees it.
    mutable std::vector<uchar> m_bytes;
};

template<typename Schemer, typename DeviceBlock> class ExtendedBinaryFile : public GenericBinaryFile
{
public:
    using SchemerType = Schemer;
    using DeviceBlockType = DeviceBlock;

    using GenericBinaryFile::GenericBinaryFile;
    ~ExtendedBinaryFile() override = default;

    // The device record behind the header's deviceBlockOffset, wholly inside the image.
    DeviceBlock deviceBlock() const
    {
        const FileBlock header = fileBlock();
        return header.template follow<DeviceBlock>(header.deviceBlockOffset());
    }
};

} // namespace Ost
