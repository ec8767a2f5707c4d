#pragma once

#include "core/preset/presetdescription.h"

// Description of the user presets (type 6501), bound to the limits table. Its value rules are not built yet:
// it behaves as the plain description.
class UserPresetDescription : public Ost::PresetDescription
{
public:
    using Ost::PresetDescription::PresetDescription;
};
