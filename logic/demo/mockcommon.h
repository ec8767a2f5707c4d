#pragma once

// What every demo device shares beside Ost::MockDevice: the reading of records a program wrote,
// controller-list names, preset-index order and value reads of a preset. Records of its own blocks are
// replaced with Ost::replaceExtensionRecord.

#include "core/preset/exception.h"
#include "core/preset/presetinfolist.h"
#include "core/preset/tiaddr.h"

#include <QByteArray>
#include <QList>
#include <QVector>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// The record of stored's type among the records a program wrote, over a zero-filled buffer of stored's size;
// bytes 0-1 keep stored's type and length so that the block stays walkable. Empty when written holds none.
QByteArray writtenExtensionRecord(const QByteArray &written, const QByteArray &stored);

// The id of a 32-byte controller-list entry: bytes 7 up to the first NUL, which must lie in bytes 7-29
// (Ost::TreeImportFailure "Name misses 0 termination" otherwise).
QByteArray readMockName(const char *entry);

// The value of every item the patterns find, as float (0 where it does not convert).
QVector<float> mockFloatValues(const Ost::DPreset &preset, const QList<Ost::TIAddr> &patterns);

// By up flag (false first), then index byte; the bank is not compared and equal elements keep their order, so
// that lists built from the store's key order are the same on every run.
void sortPresetIndices(QList<Ost::PresetInfoList::Index> &indices);

// The 50-byte identity record (type 4): the name's first 24 bytes at 2, the model id (little-endian) at 26,
// zeros elsewhere.
QByteArray mockIdentityRecord(const QByteArray &name, quint16 modelId);

// A simulated meter level: exponential with rate 4, times 0.9, from one MT19937 (default seed) that every
// demo device of the process shares. GUI thread.
float mockLevel();

} // namespace Tav
