#pragma once

// Import, export and name patch, one body for every family; File is the family's ExtendedBinaryFile.

#include "core/binary/abstractaddressschemer.h"
#include "core/binary/genericbinaryfile.h"
#include "core/binary/presetbinaryfilemapperinterface.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include <QDebug>

#include <memory>

namespace Ost {

template<typename File> class AbstractPresetBinaryFileMapper : public PresetBinaryFileMapperInterface
{
public:
    using FileType = File;
    using Schemer = typename File::SchemerType;

    DPreset *importImage(const QByteArray &bytes) const override
    {
        std::unique_ptr<DPreset> preset(newPreset());
        const File image(bytes);
        try {
            readImage(*preset, image);
        } catch (const TreeItemError &e) {
            qWarning() << "Failed to read binary:" << e.what();
            throw TreeImportFailure(QStringLiteral("Failed to build tree."));
        }
        return preset.release();
    }

    QByteArray exportImage(const DPreset &preset) const override
    {
        const std::unique_ptr<AbstractAddressSchemer> scheme = makeAddressScheme(preset);
        File image(scheme->size);
        image.fileBlock().applyScheme(*scheme);
        image.deviceBlock().applyScheme(static_cast<const Schemer &>(*scheme));
        writeImage(preset, image);
        QByteArray bytes = image.bytes();
        // Through a sized buffer, so that the compiler sees the bounds of the write.
        uchar crc[2];
        qToLittleEndian<quint16>(imageCrc(bytes, scheme->checksummedLength()), crc);
        bytes.replace(tFile::Crc, int(sizeof crc), reinterpret_cast<const char *>(crc), int(sizeof crc));
        return bytes;
    }

    QByteArray patchName(const QByteArray &bytes, const QString &name) const override
    {
        const File image(bytes);
        image.deviceBlock().setName(name);
        return image.bytes();
    }

    DPreset *newPreset() const override { return new DPreset(presetDescription()); }

protected:
    virtual PresetDescription *presetDescription() const = 0;

    // The images this mapper hands to readImage and writeImage are always File objects.
    static const File &asFile(const GenericBinaryFile &image) { return static_cast<const File &>(image); }
    static File &asFile(GenericBinaryFile &image) { return static_cast<File &>(image); }
};

} // namespace Ost
