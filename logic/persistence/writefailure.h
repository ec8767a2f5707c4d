#pragma once

// Why a write into one of the program's database files failed, told so that a user can act on it: the folder
// and the cause (the disk full, a read-only file or folder, the process's file-size limit), or the driver's
// own text when none of these holds.

#include "core/preset/filewritefailure.h"

#include <QString>

class QSqlError;

namespace Tav {

using WriteFailureCause = Ost::WriteFailureCause;

// SQLite's result code where it says full or read-only; otherwise the file's folder and the process's
// file-size limit are looked at.
WriteFailureCause writeFailureCause(const QSqlError &error, const QString &filePath);

// "<what> could not be written to the folder "<folder>": the disk is full." and the like.
QString writeFailureText(const QString &what, const QString &filePath, const QSqlError &error);

} // namespace Tav
