#pragma once

// The presets of a device that a user may choose: the first component's entries, in list order, at positions
// every component offers (combined state not 2), and of bank 0 only on devices of type 273. A device without
// a preset-list syncer, with an empty list or with components whose lists differ offers none.

#include "core/preset/presetinfolist.h"

#include <QList>
#include <QStringList>

namespace Ost {
class Device;
}

// Copies of the entries; empty for a null device.
QList<Ost::PresetInfoList::Entry> selectablePresetInfos(const Ost::Device *device);
QList<Ost::PresetInfoList::Index> selectablePresetIndices(const Ost::Device *device);
QStringList selectablePresetNames(const Ost::Device *device);
