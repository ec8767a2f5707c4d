#pragma once

// Tobr presets (preset type 252) to their binary image and back.

#include "core/binary/abstractpresetbinaryfilemapper.h"
#include "core/binary/binarymapperbase.h"
#include "core/binary/tobr/addressschemer.h"
#include "core/binary/tobr/records.h"

#include <functional>

namespace Ost {
class TreeItem;
}

namespace TobrBin {

using File = Ost::ExtendedBinaryFile<AddressSchemer, DeviceBlock>;

class PresetBinaryFileMapper : public Ost::AbstractPresetBinaryFileMapper<File>, public Ost::BinaryMapperBase
{
public:
    static constexpr int formatVersion = 5;
    static constexpr double filterSampleRate = 48000.0;
    static constexpr int maxInputType = 25;

    explicit PresetBinaryFileMapper(Ost::PresetDescription *description);
    ~PresetBinaryFileMapper() override;

    // TreeImportFailure when an output needs more than 16 biquads; TreeExportFailure naming the item for
    // what else the image cannot hold.
    std::unique_ptr<Ost::AbstractAddressSchemer> makeAddressScheme(const Ost::DPreset &preset) const override;
    void readImage(Ost::DPreset &preset, const Ost::GenericBinaryFile &image) const override;
    void writeImage(const Ost::DPreset &preset, Ost::GenericBinaryFile &image) const override;

    // Biquads an output takes: its EQs and (order + 1) / 2 for every filter, active or not.
    static int biquadNeed(const Ost::TreeItem *output);
    // The active "filter" children of output as biquads from start on, realised at sampleRate; returns the
    // biquads written. Sections a design lacks are written valid only; the EQ mark stays clear.
    static int writeFilterBiquads(const Ost::TreeItem *output, int start, double sampleRate,
                                  const Ost::PresetDescription &description,
                                  const std::function<Ost::BiquadBlock(int)> &biquad);

protected:
    Ost::PresetDescription *presetDescription() const override { return description(); }
};

} // namespace TobrBin
