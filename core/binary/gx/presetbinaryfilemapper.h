#pragma once

// Gx presets (preset types 250, 251, 360) to their binary image and back.

#include "core/binary/abstractpresetbinaryfilemapper.h"
#include "core/binary/binarymapperbase.h"
#include "core/binary/gx/addressschemer.h"
#include "core/binary/gx/records.h"

namespace Ost {
class TreeItem;
}

namespace GxBin {

using File = Ost::ExtendedBinaryFile<AddressSchemer, DeviceBlock>;

class PresetBinaryFileMapper : public Ost::AbstractPresetBinaryFileMapper<File>, public Ost::BinaryMapperBase
{
public:
    static constexpr int formatVersion = 2;

    explicit PresetBinaryFileMapper(Ost::PresetDescription *description);
    ~PresetBinaryFileMapper() override;

    std::unique_ptr<Ost::AbstractAddressSchemer> makeAddressScheme(const Ost::DPreset &preset) const override;
    // TreeImportFailure "File not valid" without the valid flag, "Biquads already calculated" with bit 14.
    void readImage(Ost::DPreset &preset, const Ost::GenericBinaryFile &image) const override;
    // Refuses, before writing anything, what the fixed areas cannot hold (TreeExportFailure naming the item).
    void writeImage(const Ost::DPreset &preset, Ost::GenericBinaryFile &image) const override;

protected:
    Ost::PresetDescription *presetDescription() const override { return description(); }
};

} // namespace GxBin
