#pragma once

// Multi-component Gx devices (device types of preset type 251 and 252): the device preset splits into one
// preset per component along its out-division, and the component presets join back into one.

#include "core/binary/abstractpresetpreprocessor.h"

namespace Ost {
class DeviceConfigRepo;
}

namespace GxBin {

class PresetPreprocessor : public Ost::AbstractPresetPreprocessor
{
public:
    // The repository that created it, asked for component counts; not owned.
    explicit PresetPreprocessor(const Ost::DeviceConfigRepo *repository);

    // PresetIncompatible when the out-division does not give the device's number of components or does not
    // divide the preset's outputs.
    QList<Ost::DPreset *> preprocess(const Ost::DPreset &preset, const Ost::DeviceData &device) override;
    // PresetUnprocessingError without parts or with parts out of component order. The joined preset gets a
    // new GxBin::PresetContext of the device type with the parts' output counts as its out-division.
    Ost::DPreset *unprocess(const QList<Ost::DPreset *> &parts, const Ost::DeviceData &device) override;

private:
    const Ost::DeviceConfigRepo *m_repository;
};

} // namespace GxBin
