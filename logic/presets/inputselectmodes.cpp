/*
 * Maps input select modes to per-channel chains of input ids and back. Both directions use one
 * table: inputPriorities looks a chain up, and modeOf searches by calling inputPriorities, so an
 * edited row changes both.
 */
#include "logic/presets/inputselectmodes.h"

#include <QDebug>

#include <array>

namespace Tav {

namespace {

// Analog 3 4 5, AES 7 8 9, Dante 10 11 14: per mode, the chain on channel 0, 1 and 2.
using ModeLists = std::array<QVector<int>, InputSelectChannelCount>;

// A row's position is its mode number, so rows must keep their order: 0-8 name one input, 9-12
// two, 13 and 14 three.
const std::array<ModeLists, InputSelectModeCount> &modeTable()
{
    static const std::array<ModeLists, InputSelectModeCount> table = {{
        {{{3}, {3}, {3}}},
        {{{4}, {4}, {4}}},
        {{{5}, {5}, {5}}},
        {{{7}, {7}, {7}}},
        {{{8}, {8}, {8}}},
        {{{9}, {9}, {9}}},
        {{{10}, {10}, {10}}},
        {{{11}, {11}, {11}}},
        {{{14}, {14}, {14}}},
        {{{10, 7}, {11, 8}, {14, 9}}},
        {{{10, 3}, {11, 4}, {14, 5}}},
        {{{7, 10}, {8, 11}, {9, 14}}},
        {{{7, 3}, {8, 4}, {9, 5}}},
        {{{10, 7, 3}, {11, 8, 4}, {14, 9, 5}}},
        {{{7, 10, 3}, {8, 11, 4}, {9, 14, 5}}},
    }};
    return table;
}

} // namespace

QVector<int> inputPriorities(int mode, int channel)
{
    if (mode < 0 || mode >= InputSelectModeCount || channel < 0 || channel >= InputSelectChannelCount)
        return {};
    return modeTable()[std::size_t(mode)][std::size_t(channel)];
}

int modeOf(const Ost::InputPriorities &entries)
{
    const QVector<int> ids = Ost::inputPriorityTypes(entries);
    // The ids {11, 8} match mode 9 on channel 1; an empty list matches nothing, as no chain is
    // empty.
    for (int mode = 0; mode < InputSelectModeCount; ++mode)
        for (int channel = 0; channel < InputSelectChannelCount; ++channel)
            if (inputPriorities(mode, channel) == ids)
                return mode;
    qDebug() << "Got unsupported InputSelectPlus with" << entries.size() << "Prios";
    return UnknownInputSelectMode;
}

} // namespace Tav
