/*
 * Answers which crossover presets the speaker-library packages define, and fetches them. The
 * constructor copies each package's info list, keyed by package id, and both queries search that
 * copy. Fetching a preset also goes back to the library for the package's database, so the library
 * must still exist then, whereas containsAll() needs only the copy.
 */
#include "logic/scenario/devices/packagexoverlookup.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/speakerlib/speakerlibrary.h"

namespace Tav {

namespace {

bool isFound(const Ost::XoverPresetInfoList &list, const Ost::XoverPresetKey &key)
{
    return list.positionOf(key).isValid();
}

} // namespace

PackageXoverLookup::PackageXoverLookup(SpeakerLibrary *library)
    : library(library),
      lists(library ? library->xoverPresetInfoLists() : QMap<QString, Ost::XoverPresetInfoList>())
{
}

bool PackageXoverLookup::containsAll(const QList<Ost::XoverPresetKey> &keys) const
{
    for (const Ost::XoverPresetKey &key : keys) {
        bool found = false;
        for (auto it = lists.cbegin(); it != lists.cend() && !found; ++it)
            found = isFound(*it, key);
        if (!found)
            return false;
    }
    return true;
}

std::shared_ptr<Ost::DPreset> PackageXoverLookup::presetFor(const Ost::XoverPresetKey &key) const
{
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        if (!isFound(*it, key))
            continue;
        const auto *row = std::get_if<qint32>(&it->find(key).location);
        // The first package that lists the key decides: if its info names no row, later packages
        // are not tried.
        if (!row || !library)
            return nullptr;
        const std::shared_ptr<DbManager> db = library->presetDb(it.key());
        PresetListSqlModel *presets = db ? db->presetListModel() : nullptr;
        if (!presets || *row < 0 || *row >= presets->presetRowCount())
            return nullptr;
        return std::shared_ptr<Ost::DPreset>(presets->presetAt(*row, true));
    }
    return nullptr;
}

} // namespace Tav
