#pragma once

// Designer project files ("*.kyrp"): how the manager window and the preset manager recognise one.

#include <QString>

namespace Tav {

// True when the path's suffix (QFileInfo::suffix, after the last dot of the file name) is "kyrp" in any case.
bool isDesignerProjectFileName(const QString &path);

} // namespace Tav
