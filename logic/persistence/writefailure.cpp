#include "logic/persistence/writefailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QStorageInfo>

#include <sqlite3.h>
#include <sys/resource.h>

namespace Tav {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Tav::WriteFailure", text);
}

// A write at or past the limit fails with EFBIG once SIGXFSZ is ignored; SQLite says only "disk I/O error".
bool atFileSizeLimit(const QString &filePath)
{
    struct rlimit limit
    {
    };
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // The journal beside the file grows too; a page more would have crossed the limit.
    constexpr qint64 page = 65536;
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        const QFileInfo file(filePath + suffix);
        if (file.exists() && quint64(file.size() + page) >= quint64(limit.rlim_cur))
            return true;
    }
    return false;
}

} // namespace

WriteFailureCause writeFailureCause(const QSqlError &error, const QString &filePath)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    if (isNumber && code == SQLITE_READONLY)
        return WriteFailureCause::ReadOnly;
    const QFileInfo file(filePath);
    // SQLite says "full" also for a write that the limit cut short.
    if (atFileSizeLimit(file.absoluteFilePath()))
        return WriteFailureCause::FileSizeLimit;
    if (isNumber && code == SQLITE_FULL)
        return WriteFailureCause::DiskFull;
    const QStorageInfo volume(file.absolutePath());
    if (volume.isValid() && volume.isReadOnly())
        return WriteFailureCause::ReadOnly;
    if (volume.isValid() && volume.bytesAvailable() < 65536)
        return WriteFailureCause::DiskFull;
    if (!QFileInfo(file.absolutePath()).isWritable() || (file.exists() && !file.isWritable()))
        return WriteFailureCause::ReadOnly;
    return WriteFailureCause::Other;
}

QString writeFailureText(const QString &what, const QString &filePath, const QSqlError &error)
{
    QString cause;
    switch (writeFailureCause(error, filePath)) {
    case WriteFailureCause::DiskFull:
        cause = tr("the disk is full");
        break;
    case WriteFailureCause::ReadOnly:
        cause = tr("the file or its folder is read-only");
        break;
    case WriteFailureCause::FileSizeLimit:
        cause = tr("the file has reached the size limit set for this program");
        break;
    case WriteFailureCause::Other:
        cause =
            error.text().trimmed().isEmpty() ? tr("the database refused the write") : error.text().trimmed();
        break;
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
    return tr("%1 could not be written to the folder \"%2\": %3.").arg(what, folder, cause);
}

} // namespace Tav
