#pragma once

#include "core/preset/presetdescription.h"

// Description of the user presets (type 6501), bound to the limits table. An edit of a stereo-linked input
// acts on its linked neighbours too (one step each way); a characteristic pulls its filter's order along; new
// inputs start at -48 dB. GUI thread.
class UserPresetDescription : public Ost::PresetDescription
{
public:
    using Ost::PresetDescription::PresetDescription;

    // Ost::IllegalItemData for a value the item type refuses, before any target changes.
    bool setValue(Ost::DPreset &preset, const Ost::TIAddr &address, const QVariant &value) override;
    void setChildCount(Ost::DPreset &preset, const Ost::TIAddr &address, const QString &tag,
                       int count) override;
};
