#pragma once

// DA crossover presets (preset type 4000) to their binary image and back. Coefficients and filter biquads are
// stored as in the Tobr image; filters are realised at the preset's sample rate.

#include "core/binary/abstractpresetbinaryfilemapper.h"
#include "core/binary/binarymapperbase.h"
#include "core/binary/daxover/addressschemer.h"
#include "core/binary/daxover/records.h"

namespace DAXoverBin {

using File = Ost::ExtendedBinaryFile<AddressSchemer, DeviceBlock>;

class PresetBinaryFileMapper : public Ost::AbstractPresetBinaryFileMapper<File>, public Ost::BinaryMapperBase
{
public:
    static constexpr int formatVersion = 0;

    explicit PresetBinaryFileMapper(Ost::PresetDescription *description);
    ~PresetBinaryFileMapper() override;

    // TreeExportFailure naming the item for what the image cannot hold.
    std::unique_ptr<Ost::AbstractAddressSchemer> makeAddressScheme(const Ost::DPreset &preset) const override;
    void readImage(Ost::DPreset &preset, const Ost::GenericBinaryFile &image) const override;
    void writeImage(const Ost::DPreset &preset, Ost::GenericBinaryFile &image) const override;

protected:
    Ost::PresetDescription *presetDescription() const override { return description(); }
};

} // namespace DAXoverBin
