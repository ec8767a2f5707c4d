#pragma once

// Kyr amplifier presets (preset types 6401, 6500) to their binary image and back. Values pass as the items'
// binary values, so the mapper holds no scaling of its own.

#include "core/binary/abstractpresetbinaryfilemapper.h"
#include "core/binary/binarymapperbase.h"
#include "core/binary/kyr/addressschemer.h"
#include "core/binary/kyr/records.h"

namespace Ost {
class TreeItem;
}

namespace KyrBin {

using File = Ost::ExtendedBinaryFile<AddressSchemer, DeviceBlock>;

class PresetBinaryFileMapper : public Ost::AbstractPresetBinaryFileMapper<File>, public Ost::BinaryMapperBase
{
public:
    explicit PresetBinaryFileMapper(Ost::PresetDescription *description);
    ~PresetBinaryFileMapper() override;

    std::unique_ptr<Ost::AbstractAddressSchemer> makeAddressScheme(const Ost::DPreset &preset) const override;
    void readImage(Ost::DPreset &preset, const Ost::GenericBinaryFile &image) const override;
    void writeImage(const Ost::DPreset &preset, Ost::GenericBinaryFile &image) const override;

    // Sample rate at which filters are realised as biquads.
    static constexpr double filterSampleRate = 48000.0;

    // Shared with the user-preset image, which stores the same records.
    static void readInput(Ost::TreeItem *input, const InputBlock &record, int eqCount);
    static void readOutput(Ost::TreeItem *output, const OutputBlock &record, int eqCount, int filterCount,
                           int peakCount, int rmsCount);
    static void writeHardwareOutput(const Ost::TreeItem *item, HardwareOutputBlock record);
    static void writeCrossoverFir(const Ost::TreeItem *item, CrossoverFirBlock record);
    // Biquads filled from startBiquad on, the count returned; refused beyond the area of limit biquads.
    // Biquads start … start + count - 1: the sections of the filter's design when active (valid, active,
    // type, frequency, quality), otherwise valid only; special also sets bit 0. Refused beyond limit biquads.
    static void writeFilterSections(const Ost::TreeItem *filter, bool active, int count, bool special,
                                    const Ost::PresetDescription &description, const OutputBlock &record,
                                    int start, int limit);
    static int expandFilter(const Ost::TreeItem *filter, const Ost::PresetDescription &description,
                            const OutputBlock &record, int startBiquad, int limit);

protected:
    Ost::PresetDescription *presetDescription() const override { return description(); }

private:
    void writeInput(const Ost::TreeItem *input, InputBlock record, int eqCount) const;
    void writeOutput(const Ost::TreeItem *output, OutputBlock record, int filterCount, int peakCount,
                     int rmsCount) const;
};

} // namespace KyrBin
