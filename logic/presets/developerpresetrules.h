#pragma once

// Shared vocabulary of the developer preset rules: output and context addresses, small readers, delay units
// and the lock model (what a lock flag binds, what must hold while it is on, when a set lock is broken).

#include "core/dsp/itemfilters.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QPair>
#include <QVariant>
#include <QVector>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// The lock flags: /device/delay-locked, /device/spl-locked, then the three flags of every /device/xover-lock.
extern const QList<Ost::TIAddr> lockedValueAddresses;
// /device/output[*]/crossover-fir/target-delay
extern const QList<Ost::TIAddr> firTargetDelayAddresses;

Ost::TIAddr outputAddress(int n);
int outputCount(const Ost::DPreset &preset);
Ost::TIAddr contextAddress();
QVector<int> intValuesAt(const Ost::DPreset &preset, const QList<Ost::TIAddr> &patterns);
// The default for an empty address, a null preset or an address the preset lacks.
bool boolAt(const Ost::DPreset *preset, const Ost::TIAddr &address, bool defaultValue);
// Seconds, ms, m, ft, samples, mm for units 0-5; 0 for any other unit.
double delayInUnit(const Ost::DelayValue &delay, int unit);
// min(|a|, |b|) >= |a - b| · 1e12
bool fuzzyEqual(double a, double b);

// The addresses a set lock keeps equal. A crossover lock ties the upper edge of the output named by its
// output-map[0] to the lower edge of the one named by output-map[1]; a map value that names no existing
// output binds nothing.
QList<Ost::TIAddr> lockBoundPatterns(const Ost::TIAddr &flag, const Ost::DPreset &preset);
// The crossover edge T ("frequency", "order", "characteristic") of the two outputs of a crossover lock.
QList<Ost::TIAddr> xoverLockAddresses(const Ost::TIAddr &xoverLock, const Ost::DPreset &preset,
                                      const QString &edge);
using LockCondition = QPair<Ost::TIAddr, QVariant>;
// A crossover lock needs low-pass-only false on its second output (none when that output does not exist).
QList<LockCondition> lockConditions(const Ost::TIAddr &flag, const Ost::DPreset &preset);
// A set lock whose bound values differ in their binary form, or whose condition fails. Bound patterns that
// match nothing do not break it.
bool isLockBroken(const Ost::DPreset &preset, const Ost::TIAddr &flag);
// The lock flags the preset has, in list order and within a pattern in tree order.
QList<Ost::TIAddr> presentLockFlags(const Ost::DPreset &preset);

// {lower, upper} of output n's crossover target delay, ms.
QPair<double, double> targetDelayLimits(const Ost::DPreset &preset, int n);

} // namespace Tav
