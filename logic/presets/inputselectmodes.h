#pragma once

// The input settings of devices that choose their input by priority: a mode names one input or a chain of two
// or three inputs of different kinds, each with one priority list of input ids per channel. Pure functions.

#include "core/preset/inputpriority.h"

#include <QVector>

namespace Tav {

// Modes 0-14 are known; 15 stands for a setting that none of them describes.
constexpr int InputSelectModeCount = 15;
constexpr int UnknownInputSelectMode = 15;
constexpr int InputSelectChannelCount = 3;

// The input ids of the mode's chain on channel 0-2, highest priority first; empty for any other mode or
// channel.
QVector<int> inputPriorities(int mode, int channel);
// The first mode whose list on some channel equals the entries' input ids in order; 15 (logged) when none
// does.
int modeOf(const Ost::InputPriorities &entries);

} // namespace Tav
