#pragma once

// What the converter asks of a family mapper. Mappers are made by the device-configuration repository for one
// preset type and owned by the caller, who deletes them through this interface. A mapper keeps no state
// between calls. Import and export throw TreeImportFailure or TreeExportFailure (or the tree's own errors on
// export).

#include <QByteArray>
#include <QString>

#include <memory>

namespace Ost {

class AbstractAddressSchemer;
class DPreset;
class GenericBinaryFile;

class PresetBinaryFileMapperInterface
{
public:
    // A new preset without parent, owned by the caller.
    virtual DPreset *importImage(const QByteArray &bytes) const = 0;
    virtual QByteArray exportImage(const DPreset &preset) const = 0;
    // The image with its preset name replaced; its CRC is left as it was.
    virtual QByteArray patchName(const QByteArray &bytes, const QString &name) const = 0;
    virtual ~PresetBinaryFileMapperInterface();

    // The family's scheme of the image the preset needs.
    virtual std::unique_ptr<AbstractAddressSchemer> makeAddressScheme(const DPreset &preset) const = 0;
    // A new preset of the mapper's description, without parent.
    virtual DPreset *newPreset() const = 0;
    // image is of the family's file type.
    virtual void readImage(DPreset &preset, const GenericBinaryFile &image) const = 0;
    virtual void writeImage(const DPreset &preset, GenericBinaryFile &image) const = 0;
};

} // namespace Ost
