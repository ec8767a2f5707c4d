#pragma once

#include "core/preset/presetdescription.h"

namespace Tav {

// Description of the developer presets (types 6500, 2000, 6401, 4000). Its value rules are not built yet: it
// behaves as the plain description.
class DeveloperPresetDescription : public Ost::PresetDescription
{
public:
    using Ost::PresetDescription::PresetDescription;
};

} // namespace Tav
