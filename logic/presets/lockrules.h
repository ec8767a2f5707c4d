#pragma once

// How the locks act while a developer preset is edited: switching a lock on aligns its bound values, editing
// a bound value of a set lock copies it to the others, broken locks are released after an input-type change,
// and the crossover locks are laid out by the outputs' input types (or their order where inputs carry no
// type).

#include "core/preset/tiaddr.h"

#include <QVariant>
#include <QVector>

namespace Ost {
class DPreset;
class PresetDescription;
} // namespace Ost

namespace Tav {

// The value every bound address of the lock would take for the change (q, v); invalid when the change does
// not propagate through this lock.
QVariant lockPropagationValue(const Ost::DPreset &preset, const Ost::TIAddr &q, const Ost::TIAddr &flag,
                              const QVariant &v);
// False without any store when the lock binds no existing item.
bool propagateLock(Ost::PresetDescription &description, Ost::DPreset &preset, const Ost::TIAddr &q,
                   const Ost::TIAddr &flag, const QVariant &v);
bool setLockedValues(Ost::PresetDescription &description, Ost::DPreset &preset,
                     const QList<Ost::TIAddr> &boundPatterns, const QVariant &value);
void releaseBrokenLocks(Ost::DPreset &preset);
// The number of crossover locks for the outputs' input types (Off outputs get none).
int xoverLockCount(const QVector<int> &types);
// types[i] is the input type of output i; every output must have an entry.
void applyXoverLock(Ost::DPreset &preset, const QVector<int> &types);
// The outputs' input types with the one of q's output replaced by t; empty when q names no output.
QVector<int> inputTypesWith(const Ost::DPreset &preset, const Ost::TIAddr &q, int t);
void applyXoverLockForInputType(Ost::DPreset &preset, const Ost::TIAddr &q, int t);

} // namespace Tav
