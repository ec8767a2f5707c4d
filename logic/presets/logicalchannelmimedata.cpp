/*
 * Clones the preset for the clipboard; the destructor sits here, where the preset's type is
 * complete.
 */
#include "logic/presets/logicalchannelmimedata.h"

#include "core/preset/dpreset.h"

namespace Tav {

LogicalChannelMimeData::LogicalChannelMimeData(const Ost::DPreset &preset, const Ost::TIAddr &channel)
    : m_preset(preset.clone()), m_channel(channel)
{
}

LogicalChannelMimeData::~LogicalChannelMimeData() = default;

} // namespace Tav
