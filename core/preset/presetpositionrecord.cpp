/*
 * Numbers slot records with three nested counters, so a result follows from the element's place in
 * the list and not from its own index.
 */
#include "core/preset/presetpositionrecord.h"

namespace Ost {

namespace {
constexpr quint8 CounterWrap = 14;
}

std::vector<PresetPositionRecord> assignPresetPositions(const std::vector<PresetSlotRecord> &records)
{
    std::vector<PresetPositionRecord> out;
    out.reserve(records.size());
    quint8 position = 0, group = 0, page = 1;
    for (const PresetSlotRecord &s : records) {
        PresetPositionRecord r;
        r.slot.index = s.index;
        r.slot.up = 0;
        r.slot.bank = s.bank;
        r.group = group;
        r.position = position;
        r.value = s.value;
        r.page = page;
        out.push_back(r);
        // The counters move after the record is stored: element 14 gets position 14 in group 0,
        // element 15 position 0 in group 1, element 225 opens page 2.
        if (position == CounterWrap) {
            position = 0;
            if (group == CounterWrap) {
                group = 0;
                ++page; // eight bits: wraps after page 255
            } else {
                ++group;
            }
        } else {
            ++position;
        }
    }
    return out;
}

} // namespace Ost
