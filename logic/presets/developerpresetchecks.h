#pragma once

// The check of developer presets: every value that contradicts another, references into the context that lead
// nowhere, locks that no longer hold, target delays outside their limits and a structure that does not fit
// the device, each as one error report. The check changes nothing.

#include "core/preset/presetdescription.h"
#include "core/preset/tiaddr.h"

#include <QList>

namespace Ost {
class DPreset;
class TreeItem;
} // namespace Ost

namespace Tav {

// The base check's reports, then the developer rules' in a fixed order. Raises what the preset model raises
// for a malformed tree (TreeItemDataOutOfRange, ChildNotFoundError).
QList<Ost::PresetErrorReport> checkDeveloperPreset(const Ost::DPreset &preset);

// /device/xover-type agrees with the outputs; an unknown type logs and fails.
bool checkXoverType(const Ost::DPreset &preset);
bool outputsWithoutCrossover(const Ost::DPreset &preset);
// An active crossover FIR windowed automatically, without speaker compensation, delay and SPL locked, and no
// IIR crossover in use.
bool isPlainFirOutput(const Ost::TreeItem *output, const Ost::DPreset &preset);
// As isPlainFirOutput, with speaker compensation.
bool isCompensatedFirOutput(const Ost::TreeItem *output, const Ost::DPreset &preset);
// The output's limiter-type agrees with its limiter bands; an unknown type logs and fails.
bool checkLimiterType(const Ost::DPreset &preset, int output);
bool bandsActiveWithoutEq(const QList<Ost::TreeItem *> &bands);
bool bandsActiveWithActiveEq(const QList<Ost::TreeItem *> &bands);
// The output's delay is pre-fir-delay plus post-fir-delay (in its delay-with-unit when it has no delay).
bool checkDelayConsistency(const Ost::DPreset &preset, const Ost::TIAddr &outputAddress);
// A special filter's max-order is at least its order.
bool checkFilterMaxOrder(const Ost::DPreset &preset, const Ost::TIAddr &filterAddress);
// Every is-special of the output's EQs and filters equals its iirs-configurable.
bool checkSpecialFlags(const Ost::DPreset &preset, const Ost::TIAddr &outputAddress);
// Kind 1 at every set lock flag whose lock is broken.
QList<Ost::PresetErrorReport> brokenLockReports(const Ost::DPreset &preset);

} // namespace Tav
