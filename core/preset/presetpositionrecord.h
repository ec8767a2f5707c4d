#pragma once

// Numbering of the preset slots of a preset-list message by position: an inner counter through 15 values, a
// group that advances when it wraps, and a page that advances when the group wraps.

#include "core/preset/presetinfolist.h"

#include <QtGlobal>

#include <vector>

namespace Ost {

// One slot as received: index (byte 0), bank (byte 1), value (int32 LE, bytes 2-5).
struct PresetSlotRecord
{
    quint8 index = 0;
    quint8 bank = 0;
    qint32 value = 0; // passed through unchanged
};

struct PresetPositionRecord
{
    PresetInfoList::Index slot; // up is always clear
    quint8 group = 0;           // 0..14
    quint8 position = 0;        // 0..14
    qint32 value = 0;
    quint8 page = 1; // from 1
};

// Element k gets position k mod 15, group (k div 15) mod 15 and page 1 + k div 225; same length and order.
std::vector<PresetPositionRecord> assignPresetPositions(const std::vector<PresetSlotRecord> &records);

} // namespace Ost
