#pragma once

// Repairing what the checks report, where the rules allow it, and bringing a preset into line with its
// context. A report that names nothing the repair can read (an empty list of available inputs, a missing
// address, a DAC output the characteristic does not have) is not handled and changes nothing.

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/presetdescription.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QVector>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// The integers of a list held at a context address (empty when the value is no list).
QVector<int> contextIntList(const Ost::DPreset &preset, const Ost::TIAddr &address);

// The reports handled, in their order: kind 0 always (when its address exists), kinds 1, 2 and 4 when their
// repair answers true, kind 3 never.
QList<Ost::PresetErrorReport> repairPresetErrors(Ost::DPreset &preset,
                                                 const QList<Ost::PresetErrorReport> &reports);
// A value above its item type's maximum or below its minimum is set to that bound; a value in range is
// logged.
void repairValueRange(Ost::DPreset &preset, const Ost::TIAddr &address);
bool repairInconsistency(Ost::DPreset &preset, const QList<Ost::TIAddr> &addresses);
// Makes an odd integer value even by adding one, directly on the item.
void roundUpToEven(Ost::DPreset &preset, const Ost::TIAddr &address);
// The impedance, power, gain or voltage of an output, or the hardware outputs, from the characteristic.
bool repairAgainstCharacteristic(Ost::DPreset &preset, const Ost::TIAddr &address);
bool repairStructure(Ost::DPreset &preset, const QList<Ost::TIAddr> &addresses);
// The first measurement-id named is set to 0, the flat response.
bool repairMissingReference(Ost::DPreset &preset, const QList<Ost::TIAddr> &addresses);
// Impedance (raised to the lowest load), maxw, extgain and maxv of each physical output from the
// characteristic.
void applyCharacteristicToOutputs(Ost::DPreset &preset);
// The characteristic's hardware-output list, written when not empty; otherwise the hardware outputs are as
// many as the characteristic and the description allow.
QVector<Ost::OutputMapEntry> applyHardwareOutputs(Ost::DPreset &preset);
void writeHardwareOutputs(Ost::DPreset &preset, const QVector<Ost::OutputMapEntry> &hardwareOutputs);

// After the outputs or the context changed: output input types the context does not offer become its first
// offered type (left as they are when it offers none), the rules of the input types, crossover layout, locks
// and FIR latency run again, and a known characteristic sets every output's maxv.
void conformPresetToContext(Ost::DPreset &preset);

} // namespace Tav
