#pragma once

// The index of the crossover presets that the packages of a speaker library carry, in the form of a package's
// "xov_preset_lib" object: manufacturers with their product lines and components, the preset ids of each, and
// the Base64 signatures of the packages' preset databases.

#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QString>

namespace Tav {
class SpeakerLibrary;
}

namespace Zos {

// The position and a copy of the first object whose "id" is the string id (exact comparison); when there is
// none, {"id": id} is appended and its position returned. The caller writes its edited copy back there.
QPair<int, QJsonObject> findOrAppendById(QJsonArray &array, const QString &id);

// Changes nothing in the library. Throws what reading the packages' preset lists throws.
QJsonObject speakerLibraryIndex(const Tav::SpeakerLibrary &library);

} // namespace Zos
