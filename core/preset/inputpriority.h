#pragma once

// Automatic input selection: the device's ordered list of up to eight input priorities, exchanged as record
// type 8 of a type-length coded data block, and the conversions of an entry's gain and fall-back threshold
// through the item types of the device's preset description.
//
// An entry is 8 bytes, held in a 64-bit value with byte 0 least significant: gainCode (uint16), entryFlags
// (uint16; bit 0 in use, bit 1 added in mode 1), inputType (uint8), reserved (0), thresholdCode (uint16).

#include <QByteArray>
#include <QList>
#include <QVector>
#include <QtGlobal>

namespace Ost {

class ItemProperties;
class PresetDescription;

using InputPriorities = QVector<quint64>;

constexpr int InputPriorityRecordType = 8;
constexpr int InputPriorityRecordSize = 66;
constexpr int InputPrioritySlotCount = 8;

// "aes-gain" for input types 7-9 and 23-25, "rariza-gain" for 10-15, "analog-gain" otherwise.
// PresetDescriptionError when the description has no item type for that tag.
const ItemProperties &gainPropertiesForInputType(const PresetDescription &description, int inputType);

// Appends an entry in use; gain and threshold go through their item types. IllegalItemData when a value is
// not accepted by its item type or its code does not fit 16 bits; Ost::Exception for an input type outside
// 0..255.
void appendInputPriority(InputPriorities &entries, int inputType, double gain, double threshold,
                         const PresetDescription &description, int mode);

// Header 0x08 0x42 and the first eight entries; free slots are zero.
QByteArray inputPriorityRecord(const InputPriorities &entries);
// The entries of the slots in use, in slot order. SplitOffParseFailed when fewer than 66 bytes are given.
InputPriorities inputPrioritiesFromRecord(const QByteArray &record);
// The input priority record of the first block; empty when there is none ("not set").
InputPriorities inputPrioritiesFromBlocks(const QList<QByteArray> &blocks);

// Per-entry readers; Ost::Exception for an index outside the list.
uint inputPriorityType(const InputPriorities &entries, int index);
QVector<int> inputPriorityTypes(const InputPriorities &entries);
double inputPriorityGain(const InputPriorities &entries, const PresetDescription &description, int index);
double inputPriorityThreshold(const InputPriorities &entries, const PresetDescription &description,
                              int index);

} // namespace Ost
