#pragma once

// The settings file of the program, checked once at start. Qt does not write back an INI file it could not
// parse, so a damaged file would silently lose every setting of the session: such a file (or a folder in its
// place) is moved aside and replaced by an empty one.

#include <QString>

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

SettingsRepair repairSettingsFile(const QString &path);

// A repair's message for the user at the window: a box over it that does not hold up the start. Nothing for a
// sound file.
void showSettingsRepair(const SettingsRepair &repair, QWidget *window);

} // namespace OstGui
