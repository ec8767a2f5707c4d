#pragma once

// Bringing a preset into line with its context.

#include "core/preset/tiaddr.h"

#include <QVector>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// The integers of a list held at a context address (empty when the value is no list).
QVector<int> contextIntList(const Ost::DPreset &preset, const Ost::TIAddr &address);

// After the outputs or the context changed: output input types the context does not offer become its first
// offered type (left as they are when it offers none), the rules of the input types, crossover layout, locks
// and FIR latency run again, and a known characteristic sets every output's maxv.
void conformPresetToContext(Ost::DPreset &preset);

} // namespace Tav
