#pragma once

// Which crossover presets the loaded speaker-library packages define, as they were when the lookup was made.
// A plain value; GUI thread only.

#include "core/preset/xoverpresetinfolist.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace Ost {
class DPreset;
}

namespace Tav {

class SpeakerLibrary;

struct PackageXoverLookup
{
    explicit PackageXoverLookup(SpeakerLibrary *library);

    // True when every key is found in some package; an empty list is always found.
    bool containsAll(const QList<Ost::XoverPresetKey> &keys) const;
    // The preset of the first package (in id order) defining the key, with its row's name; null when none
    // does or the info names no database row.
    std::shared_ptr<Ost::DPreset> presetFor(const Ost::XoverPresetKey &key) const;

    SpeakerLibrary *library; // not owned
    QMap<QString, Ost::XoverPresetInfoList> lists;
};

} // namespace Tav
