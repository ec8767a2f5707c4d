/*
 * Turns the parsed rows of a preset list into crossover preset infos, in one pass in row order. It
 * works on presets the model already holds, and an exception from building or inserting an info
 * ends the pass and reaches the caller.
 */
#include "logic/persistence/dddpresetreader.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/presetidentifiers.h"

#include <QDebug>

namespace Tav {

namespace {

constexpr int kXoverPresetTypeId = 4000;

} // namespace

Ost::XoverPresetInfoList xoverPresetInfoListFromDb(const PresetListSqlModel &model)
{
    Ost::XoverPresetInfoList list;
    // The list parsed every row of the table when it was selected.
    for (int row = 0; row < model.rowCount(); ++row) {
        // The parsed presets may be fewer than the rows; a row beyond them counts as unparsed.
        const Ost::DPreset *preset = row < model.presetRowCount() ? model.cachedPreset(row) : nullptr;
        if (!preset) {
            qWarning().noquote() << "In DDD: Ignoring unparsable preset @" << row;
            continue;
        }
        if (preset->presetTypeId() != kXoverPresetTypeId) {
            qWarning().noquote() << "In DDD: Ignoring preset of type"
                                 << QStringLiteral("PTI%1").arg(preset->presetTypeId()) << "@" << row;
            continue;
        }
        list.insert(xoverPresetInfoFromPreset(*preset, row));
    }
    return list;
}

} // namespace Tav
