#pragma once

// Why a write into one of the program's files (a database, the settings file) failed, told so that a user
// can act on it: the folder and the cause (the disk full, a read-only file or folder, the process's file-size
// limit), or a text of the caller's when none of these holds.

#include <QString>

namespace Ost {

enum class WriteFailureCause
{
    DiskFull,
    ReadOnly,
    FileSizeLimit,
    Other
};

// What the file and its folder tell: the process's file-size limit, a read-only volume, a volume without
// free space, a file or folder that may not be written.
WriteFailureCause fileWriteFailureCause(const QString &filePath);

// True when the file (or its journal) is at the process's file-size limit: past it a write fails with EFBIG
// once SIGXFSZ is ignored, which the writer may have told only as a full disk or an I/O error.
bool isAtFileSizeLimit(const QString &filePath);

// "<what> could not be written to the folder "<folder>": the disk is full." and the like; otherCause stands
// for Other.
QString writeFailureText(const QString &what, const QString &filePath, WriteFailureCause cause,
                         const QString &otherCause);

} // namespace Ost
