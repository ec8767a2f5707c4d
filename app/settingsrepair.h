#pragma once

// The settings file of the program, checked once at start. Qt does not write back an INI file it could not
// parse, so a damaged file would silently lose every setting of the session: such a file (or a folder in its
// place) is moved aside and replaced by an empty one.

#include <QString>
#include <QStringList>

class QWidget;

namespace OstGui {

struct SettingsRepair
{
    // False when the file was sound or missing; nothing was touched then.
    bool broken = false;
    // Where the broken file went: path + ".broken", or ".broken.N" with the first free N from 1; empty when
    // it could not be moved.
    QString movedTo;
    // The text for the log and the standard error stream; empty when the file was sound.
    QString message;
};

// A file that is not a regular one (a folder, a FIFO, a link to a device), larger than
// Ost::maxSettingsFileBytes or not parsed by Qt is broken.
SettingsRepair repairSettingsFile(const QString &path);

// The files Qt reads for a QSettings object of the user scope with the default INI format: the program's own
// (the first) and the organisation's, which Qt falls back on.
QStringList settingsFilePaths();
// Repairs each of them; the first broken one's result, with the messages of all broken ones.
SettingsRepair repairSettingsFiles();

// A repair's message for the user at the window: a box over it that does not hold up the start. Nothing for a
// sound file.
void showSettingsRepair(const SettingsRepair &repair, QWidget *window);

} // namespace OstGui
