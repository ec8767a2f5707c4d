#pragma once

// The crossover presets of a device-definition database.

#include "core/preset/xoverpresetinfolist.h"

namespace Tav {

class PresetListSqlModel;

// One info per crossover preset (type 4000) of the list, with its row as database row. Other types and rows
// whose preset did not parse are skipped with a warning. Throws Ost::DuplicateInfoException for a preset id
// that exists twice in one component, and what Tav::xoverPresetInfoFromPreset throws.
Ost::XoverPresetInfoList xoverPresetInfoListFromDb(const PresetListSqlModel &model);

} // namespace Tav
