#pragma once

#include <QString>

#include <string>

namespace Ost {

// The text with its white space simplified and every character that a file name cannot hold (> < : / \ | ? *
// ", control characters, a half of a surrogate pair that stands alone) replaced by "_", whatever the text.
QString sanitizedFileName(const QString &text);

// A safe file name made of base name and suffix, in the directory of path: the path itself when it is an
// existing directory, otherwise the directory that contains it.
QString composeSafeFilePath(const QString &path, const QString &baseName, const QString &suffix);

// The path in the local 8-bit file-name encoding, for libraries that take narrow path strings.
std::string toStdString(const QString &path);

} // namespace Ost
