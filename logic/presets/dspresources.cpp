#include "logic/presets/dspresources.h"

#include "core/preset/dpreset.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/outputlayout.h"

#include <limits>

namespace Tav {

int firTapBudget(const Ost::DPreset &preset)
{
    const int dti = contextDeviceTypeId(preset);
    if (preset.presetTypeId() == 4000 || dti == 72)
        return std::numeric_limits<int>::max();
    if (dti == 134)
        return 5200;
    if (dti == 65)
        return 5632;
    if (supportsHwFeatures(dti))
        return (contextHwFeatures(preset) & 0x100u) ? 5632 : 2048;
    return 2048;
}

} // namespace Tav
