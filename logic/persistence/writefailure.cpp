/*
 * Turns a failed database write into a cause and a sentence for the user, asking the driver's
 * result code first and the state of the file and its folder after it.
 */
#include "logic/persistence/writefailure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>

#include <sqlite3.h>

namespace Tav {

WriteFailureCause writeFailureCause(const QSqlError &error, const QString &filePath)
{
    bool isNumber = false;
    // The low byte of an extended SQLite code is its primary code: 1032 & 0xff is 8,
    // SQLITE_READONLY. A text that is no number leaves isNumber false and skips both comparisons.
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    if (isNumber && code == SQLITE_READONLY)
        return WriteFailureCause::ReadOnly;
    // SQLite says "full" also for a write that the limit cut short.
    if (Ost::isAtFileSizeLimit(QFileInfo(filePath).absoluteFilePath()))
        return WriteFailureCause::FileSizeLimit;
    if (isNumber && code == SQLITE_FULL)
        return WriteFailureCause::DiskFull;
    return Ost::fileWriteFailureCause(filePath);
}

QString writeFailureText(const QString &what, const QString &filePath, const QSqlError &error)
{
    const QString driverText = error.text().trimmed();
    return Ost::writeFailureText(
        what, filePath, writeFailureCause(error, filePath),
        driverText.isEmpty()
            ? QCoreApplication::translate("Tav::WriteFailure", "the database refused the write")
            : driverText);
}

} // namespace Tav
