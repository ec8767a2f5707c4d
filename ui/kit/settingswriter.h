#pragma once

// Every write of a setting a user changed into the program's settings file goes through here. The settings
// are written at once; a write that the file refuses (a full disk, a read-only folder, the file-size limit,
// a file that could not be read) is told once, in a box that names the folder and the cause, until a write
// succeeds again, and the program goes on. The values stay in this session's settings, and the next write
// that succeeds stores them too. GUI thread only.

#include <QStringList>
#include <QVariant>

#include <functional>

class QSettings;

namespace OstGui {

// The callable writes into the settings; false when the file refused them. Values the settings hold already
// are no write: true, and nothing is told.
bool writeSettings(const std::function<void(QSettings &settings)> &write);
bool storeSetting(const QString &key, const QVariant &value);
bool removeSettings(const QStringList &keys);

} // namespace OstGui
