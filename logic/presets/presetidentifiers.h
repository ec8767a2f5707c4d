#pragma once

// Identifiers and speaker metadata of crossover presets: their validation, the crossover-preset info of the
// preset lists, and the binary record a device of that family reports.

#include "core/preset/xoverpresetinfolist.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

namespace Ost {
class DPreset;
class TreeItem;
} // namespace Ost

namespace Tav {

// Identifiers of speaker metadata. Kind 0 a product-line id (needs a dot), 1 the common rules only, 2 a
// speaker-component id (no dot), 3 a preset id (optional ".v" and one or two digits). 0 valid, 1 incomplete,
// 2 invalid.
int checkSystemId(const QString &text, int kind);

// The texts of /device/speaker-meta, the device name, the speaker-channel category of each output
// (TreeItemDataOutOfRange above 11), the sample-rate code, and the database row when given.
Ost::XoverPresetInfo xoverPresetInfoFromPreset(const Ost::DPreset &preset, std::optional<int> row);
// Product-line name, the speaker-component name in bold, the display name in italics.
QString threeLineTooltip(const Ost::XoverPresetInfo &info);

// Every position of the list: product lines, their speaker components, their presets, each in list order.
QVector<Ost::XoverPresetPosition> xoverPresetPositions(const Ost::XoverPresetInfoList &list);

// (position in first, position in second) for each info of first, in its order, whose key the second list
// holds.
using XoverDuplicate = QPair<Ost::XoverPresetPosition, Ost::XoverPresetPosition>;
QVector<XoverDuplicate> findXoverDuplicates(const Ost::XoverPresetInfoList &first,
                                            const Ost::XoverPresetInfoList &second);

constexpr int speakerMetaRecordSize = 152;
// The 152-byte record: key bytes 2 and 0, output count, sample-rate code, the two nominal bands, then the six
// texts and the device name, Latin-1, cut at their widths and zero-padded. Missing key bytes read as 0.
QByteArray speakerMetaRecord(const Ost::DPreset &preset, const QByteArray &key);
// The record, then 4 bytes per output with speaker-channel metadata: its category and three zeros.
QByteArray packSpeakerChannelCategories(const Ost::DPreset &preset, const QByteArray &key);

// The item's "preset-id", "speaker-component-id" and "product-line-id".
Ost::XoverPresetKey speakerMetaIds(const Ost::TreeItem *item);

bool hasNoZeroByte(const QByteArray &bytes);

struct FlagRecord3
{
    quint8 bytes[3] = {0, 0, 0};
    bool byte2Below16() const { return bytes[2] < 16; }
};

} // namespace Tav
