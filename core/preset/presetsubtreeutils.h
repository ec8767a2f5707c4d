#pragma once

// Work on the same parts of two presets, named by address patterns. The first preset argument is always the
// source (read), the second the target (written). Runs in the presets' thread; the target's signals are
// emitted synchronously from within. Errors of the preset operations pass through.

#include "core/preset/tiaddr.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace Ost {

class DPreset;
class TreeItem;

// Copies the value of every item the patterns name in the source to the same address in the target;
// ChildNotFoundError at the first address the target lacks, the earlier values staying copied.
void copyPresetValues(const DPreset &source, DPreset &target, const QList<TIAddr> &patterns);
// Replaces the target's items named by the patterns by copies of the source's, appended after the parents'
// remaining children. Everything is resolved and checked before the first change: a missing parent throws
// ChildNotFoundError, a group that would exceed its family maximum IllegalChildArraySizeError.
void copyPresetItems(const DPreset &source, DPreset &target, const QList<TIAddr> &patterns);
// Replaces the children with the tag of the i-th target item by copies of those of the i-th source item.
// Returns 0 for lists of equal length, 1 when the source's is shorter, 2 when it is longer.
int copyChildrenWithTag(const DPreset &source, DPreset &target, const QList<TIAddr> &patterns,
                        const QString &tag);
// Same addresses in both and equal items at each (Ost::itemsEqual).
bool presetPartsEqual(const DPreset &a, const DPreset &b, const QList<TIAddr> &patterns);
// Stops at the first value for which the predicate holds.
bool anyValueMatches(const DPreset &preset, const QList<TIAddr> &patterns,
                     const std::function<bool(const QVariant &)> &predicate);
// Detaches the item from its parent without the family-minimum check, deletes it later and reports the
// removal as the preset's structure change; nothing for an item without parent.
void removeItem(TreeItem *item);
// Null for an empty address, a null preset or an address the preset does not contain.
TreeItem *itemIfPresent(const DPreset *preset, const TIAddr &address);
// DPreset::setValue without clamping at every address the patterns name, with the description's checks.
void setValueAtAll(DPreset &preset, const QList<TIAddr> &patterns, const QVariant &value);
// The binary form of /device[0]/samplerate[0]; 0 when the preset has no such item.
quint8 presetSampleRateCode(const DPreset &preset);

} // namespace Ost
