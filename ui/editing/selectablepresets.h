#pragma once

// The presets of a device that a user may choose, and a combo box of them: the first component's entries, in
// list order, at positions every component offers (combined state not 2), and of bank 0 only on devices of
// type 273. A device without a preset-list syncer, with an empty list or with components whose lists differ
// offers none.

#include "core/preset/presetinfolist.h"

#include <QList>
#include <QStringList>

class QComboBox;

namespace Ost {
class Device;
}

// Copies of the entries; empty for a null device.
QList<Ost::PresetInfoList::Entry> selectablePresetInfos(const Ost::Device *device);
QList<Ost::PresetInfoList::Index> selectablePresetIndices(const Ost::Device *device);
QStringList selectablePresetNames(const Ost::Device *device);

// Refills the box with the selectable presets, without emitting currentIndexChanged: each item is the entry's
// name, with "*" on the active preset while it is modified, its data the entry's index; a user-preset or
// factory icon unless the device's user-preset variant is 0. The active preset is current, else none (-1).
void fillPresetComboBox(const Ost::Device *device, QComboBox *box);
