#pragma once

// DA global presets (preset type 4001) to their binary image and back.

#include "core/binary/abstractpresetbinaryfilemapper.h"
#include "core/binary/binarymapperbase.h"
#include "core/binary/daglobal/addressschemer.h"
#include "core/binary/daglobal/records.h"

namespace DAGlobalBin {

using File = Ost::ExtendedBinaryFile<AddressSchemer, DeviceBlock>;

class PresetBinaryFileMapper : public Ost::AbstractPresetBinaryFileMapper<File>, public Ost::BinaryMapperBase
{
public:
    static constexpr int formatVersion = 0;

    explicit PresetBinaryFileMapper(Ost::PresetDescription *description);
    ~PresetBinaryFileMapper() override;

    // TreeExportFailure naming the item for more inputs, amplifiers or input EQs than the description's
    // maxima.
    std::unique_ptr<Ost::AbstractAddressSchemer> makeAddressScheme(const Ost::DPreset &preset) const override;
    // TreeImportFailure "Amplifier count %1 exceeds %2" for more amplifiers than the image has records.
    void readImage(Ost::DPreset &preset, const Ost::GenericBinaryFile &image) const override;
    // Inputs at or beyond the output count get no reference texts: their records would lie on the EQ biquads.
    void writeImage(const Ost::DPreset &preset, Ost::GenericBinaryFile &image) const override;

protected:
    Ost::PresetDescription *presetDescription() const override { return description(); }
};

} // namespace DAGlobalBin
