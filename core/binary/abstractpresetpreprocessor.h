#pragma once

// Splits a device preset into one preset per DSP component before export and joins the component presets read
// from a device. The repository owns its preprocessors; they keep no state and run on the preset's thread.

#include <QList>

namespace Ost {

class DeviceData;
class DPreset;

class AbstractPresetPreprocessor
{
public:
    virtual ~AbstractPresetPreprocessor();
    // New presets without parent, owned by the caller; empty when no splitting applies.
    virtual QList<DPreset *> preprocess(const DPreset &preset, const DeviceData &device) = 0;
    // The joined preset: with one part that very part, else a new preset whose Qt parent is parts[0]'s.
    virtual DPreset *unprocess(const QList<DPreset *> &parts, const DeviceData &device) = 0;
};

// Devices of one component: nothing to split, and only a single part joins.
class TrivialPresetPreprocessor : public AbstractPresetPreprocessor
{
public:
    QList<DPreset *> preprocess(const DPreset &preset, const DeviceData &device) override;
    // PresetUnprocessingError "Not Implemented" unless exactly one part is given.
    DPreset *unprocess(const QList<DPreset *> &parts, const DeviceData &device) override;
};

} // namespace Ost
