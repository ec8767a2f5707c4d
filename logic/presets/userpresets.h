#pragma once

// User presets against their base preset, the developer preset stored on the device: the shared address and
// tag lists, the base-preset reference, and adapting to, restoring from, applying onto and verifying against
// a base. The n-th EQ (filter) of a user channel stands for the n-th special EQ (filter) of the same base
// channel. GUI thread; the caller owns the presets; nothing keeps state.

#include "core/preset/exception.h"
#include "core/preset/presetinfolist.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// Index from /device/base/preset-idx (low 8 bits), up 0, bank 0.
Ost::PresetInfoList::Index basePresetIndex(const Ost::DPreset &preset);

namespace Rux {

// Failures of the user-preset operations, apart from the preset model's own errors.
OST_DECLARE_EXCEPTION(UserPresetError, Ost::Exception)

// /device/input[*], /device/output[*]
extern const QList<Ost::TIAddr> userPresetItemPatterns;
// Channel values copied one to one, then the stereo links and /device/name.
extern const QList<Ost::TIAddr> userPresetValuePatterns;
extern const QStringList powerTags;       // impedance, extgain, maxw
extern const QStringList rmsLimiterTags;  // powerthreshold, timeconstant, release-rate, active
extern const QStringList peakLimiterTags; // powerthreshold, active
extern const QStringList linkedInputTags; // mute, gain, delay

void setBasePresetName(Ost::DPreset &preset, const QString &name, quint8 index);
// "Preset yy-MM-dd HH:mm" at the current local time.
QString defaultUserPresetName();

// The base preset that the preset's context holds under /context/base-preset; null without one.
const Ost::DPreset *basePresetOf(const Ost::DPreset &preset);

// Number of children p/tag[*] of the preset whose is-special is set.
int specialItemCount(const Ost::DPreset &preset, const Ost::TIAddr &channel, const QString &tag);

// Reshapes the user preset to the base's channel, EQ, filter and limiter counts; surviving values stay.
// Ost::IllegalChildArraySizeError for counts outside the user description's ranges.
void adaptUserPreset(Ost::DPreset &userPreset, const Ost::DPreset &basePreset);
// The user preset takes the values of a full preset of the base's structure. UserPresetError on a channel
// count mismatch (nothing changed); on a special-item mismatch the user preset is partly written.
void restoreDefaultValues(Ost::DPreset &userPreset, const Ost::DPreset &sourcePreset);
// The base takes the user-owned values. UserPresetError on a channel count mismatch (nothing changed).
void applyToBasePreset(const Ost::DPreset &userPreset, Ost::DPreset &basePreset);
// Empty when the user preset fits the base, else the first mismatch. Never throws for a mismatch.
QString verifyStructure(const Ost::DPreset &userPreset, const Ost::DPreset &basePreset);

// tag "eq" or "filter" of one channel; see restoreDefaultValues for the failures.
void applySpecialItems(const QString &tag, const Ost::TIAddr &channel, const Ost::DPreset &userPreset,
                       Ost::DPreset &basePreset);
void restoreSpecialItems(const QString &tag, const Ost::TIAddr &channel, Ost::DPreset &userPreset,
                         const Ost::DPreset &sourcePreset);
// Power settings, RMS and peak limiter of one output.
void applyLimiters(const Ost::TIAddr &output, const Ost::DPreset &userPreset, Ost::DPreset &basePreset);
void restoreLimiters(const Ost::TIAddr &output, Ost::DPreset &userPreset, const Ost::DPreset &sourcePreset);

// EQ slot numbers on the device of the user filter's biquads: after the channel's user EQs, each special
// filter of the base reserving (max-order + 1) / 2. Empty without a base preset in the user preset's context
// or when the base has no such special filter.
QVector<int> userFilterBiquadSlots(const Ost::DPreset &userPreset, const Ost::TIAddr &filter);

} // namespace Rux
} // namespace Tav
