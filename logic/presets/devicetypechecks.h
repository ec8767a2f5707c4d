#pragma once

// A developer preset held against what its context says about the device: the amplifier characteristic
// (hardware outputs, output count, loads, gains, levels) and the offered inputs.

#include "core/preset/presetdescription.h"

#include <QList>
#include <QSet>

namespace Tav {

// Every report names /context/amplifier-characteristic first. Empty when the context holds no characteristic.
QList<Ost::PresetErrorReport> checkPresetForDeviceType(const Ost::DPreset &preset);
QList<Ost::PresetErrorReport> checkInputsAvailable(const Ost::DPreset &preset);
// The single input types the given types combine.
QSet<int> neededInputTypes(const QVector<int> &inputTypes);

} // namespace Tav
