#pragma once

// Editing around user presets and channel settings: the channel paste, comparing and equalising a linked pair
// of inputs, resetting a user EQ to the base's, the base's user filters of an output, and the round trip of a
// preset through its binary image. GUI thread; nothing keeps state. Errors of the preset model pass through.

#include "core/preset/tiaddr.h"

#include <QPair>

namespace Ost {
class DPreset;
class DeviceConfigRepo;
class TreeItem;
} // namespace Ost

namespace Tav {

// (first special low pass, first special high pass) of the base preset of the user preset's context under the
// output; null when absent or without a base preset.
QPair<Ost::TreeItem *, Ost::TreeItem *> filterItemsUnder(const Ost::DPreset &userPreset,
                                                         const Ost::TIAddr &output);

namespace Rux {

// The channel paste, in the order the window calls them; writes go through DPreset::setValue.
void copyEqValues(const Ost::DPreset &source, const Ost::TIAddr &sourceChannel, Ost::DPreset &destination,
                  const Ost::TIAddr &destinationChannel);
// Ost::TreeItemDataOutOfRange for a filtertype other than 0 or 1; the child-not-found error when the
// destination has no filter of an active source filter's type.
void copyFilters(const Ost::DPreset &source, const Ost::TIAddr &sourceChannel, Ost::DPreset &destination,
                 const Ost::TIAddr &destinationChannel);
void copyChannelValues(const Ost::DPreset &source, const Ost::TIAddr &sourceChannel,
                       Ost::DPreset &destination, const Ost::TIAddr &destinationChannel);
void copyLimiterValues(const Ost::DPreset &source, const Ost::TIAddr &sourceChannel,
                       Ost::DPreset &destination, const Ost::TIAddr &destinationChannel);

// Inputs a and a+1 are linked and differ in their binary values (surplus inactive EQs do not count).
bool eqCountOfLinkedInputs(const Ost::DPreset &preset, int a);
// Input b takes input a's values on the tree items (no mirroring); surplus EQs of either are switched off.
void copyEqsBetweenInputs(Ost::DPreset &preset, int a, int b);
// The target's EQ takes the values of the source's corresponding special EQ; without one, a warning and no
// change.
void copySpecialEqs(Ost::DPreset &target, const Ost::DPreset &source, const Ost::TIAddr &eq);
// Ost::TreeItemDataOutOfRange (value, "filtertype") for anything but 0 or 1.
int filterTypeAt(const Ost::TreeItem *filter, int index = 0);
// The preset as its binary image gives it back; the converter's failures leave it unchanged.
void setUserPresetType(Ost::DPreset &preset, const Ost::DeviceConfigRepo *repository);

} // namespace Rux
} // namespace Tav
