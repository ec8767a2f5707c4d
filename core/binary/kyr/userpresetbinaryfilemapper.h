#pragma once

// Kyr user presets (preset type 6501) to their image and back: the Kyr records with the few fields a user may
// change, the index of the base preset in the header, and the biquads of the base preset's special filters.

#include "core/binary/kyr/presetbinaryfilemapper.h"

namespace KyrBin {

class UserPresetBinaryFileMapper : public Ost::AbstractPresetBinaryFileMapper<File>,
                                   public Ost::BinaryMapperBase
{
public:
    explicit UserPresetBinaryFileMapper(Ost::PresetDescription *description);
    ~UserPresetBinaryFileMapper() override;

    std::unique_ptr<Ost::AbstractAddressSchemer> makeAddressScheme(const Ost::DPreset &preset) const override;
    // TreeImportFailure "Unsupported number of limiters in User Preset: %1" for a limiter count other than
    // 0, 2.
    void readImage(Ost::DPreset &preset, const Ost::GenericBinaryFile &image) const override;
    // The i-th user filter goes with the i-th special filter of the base preset's output (TreeExportFailure
    // when the user output has fewer filters); areas are checked before a record is written.
    void writeImage(const Ost::DPreset &preset, Ost::GenericBinaryFile &image) const override;

    // Writes the biquads the base filter reserves ((max-order + 1) / 2) from firstBiquad on, from the user
    // filter's design when it is active; returns the count.
    int filterBiquads(const Ost::TreeItem *filterItem, const Ost::TreeItem *baseFilterItem,
                      const OutputBlock &record, int firstBiquad) const;

protected:
    Ost::PresetDescription *presetDescription() const override { return description(); }

private:
    void writeOutput(const Ost::DPreset &preset, const Ost::TreeItem *output, int index, OutputBlock record,
                     int eqLimit, int filterLimit) const;
};

} // namespace KyrBin
