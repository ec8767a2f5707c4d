#pragma once

// Small tree helpers of the image mappers.

#include "core/preset/tiaddr.h"

#include <QByteArray>
#include <QVector>

namespace Ost {

class DPreset;

// device/input[n].
TIAddr inputPath(int n);
// One byte per item the pattern finds, in the preset's order: 1 for a value that converts to true, else 0.
QByteArray childValueBytes(const DPreset &preset, const TIAddr &pattern);
// The value of every item the pattern finds, in the preset's order, as an int (0 when it does not convert).
QVector<int> childValueInts(const DPreset &preset, const TIAddr &pattern);
// The text at device/name; empty when the preset has none.
QString presetDeviceName(const DPreset &preset);

} // namespace Ost
