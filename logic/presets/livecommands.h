#pragma once

// Live commands for a change of a device's preset tree: one command for the changed value, plus what the
// device needs where it realises a value differently from the preset (user filters on EQ biquads, the
// post-FIR delay inside the plain delay, EQ bands added and removed). Reads the preset, changes nothing.

#include "core/device/devices/livecmd.h"
#include "core/preset/ostnamespace.h"
#include "core/preset/tiaddr.h"

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

struct DeviceValueList
{
    Ost::LiveCmdGroup commands;
    bool sendAsGroup = false;
};

// Errors of the preset model and of Ost::LiveCmd pass through.
DeviceValueList buildDeviceValueList(const Ost::TIAddr &address, Ost::DPreset &preset, bool flag);
// The band at parent + child: Remove gives one command with value 0, Add six commands with its content.
Ost::LiveCmdGroup readEqBand(const Ost::TIAddr &parent, Ost::ChangeType changeType, const Ost::TIAddr &child,
                             const Ost::DPreset &preset);

} // namespace Tav
