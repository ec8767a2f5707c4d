#include "core/preset/filewritefailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/resource.h>

namespace Ost {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Tav::WriteFailure", text);
}

// Less than this is no room for a page of a database or a settings file written anew.
constexpr qint64 kLeastRoom = 65536;

} // namespace

bool isAtFileSizeLimit(const QString &filePath)
{
    struct rlimit limit
    {
    };
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // The journal beside the file grows too; a page more would have crossed the limit.
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        const QFileInfo file(filePath + suffix);
        if (file.exists() && quint64(file.size() + kLeastRoom) >= quint64(limit.rlim_cur))
            return true;
    }
    return false;
}

WriteFailureCause fileWriteFailureCause(const QString &filePath)
{
    const QFileInfo file(filePath);
    if (isAtFileSizeLimit(file.absoluteFilePath()))
        return WriteFailureCause::FileSizeLimit;
    // A folder that is not there (a file in its place) is none of the causes below.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return WriteFailureCause::Other;
    const QStorageInfo volume(folder.absoluteFilePath());
    if (volume.isValid() && volume.isReadOnly())
        return WriteFailureCause::ReadOnly;
    if (volume.isValid() && volume.bytesAvailable() < kLeastRoom)
        return WriteFailureCause::DiskFull;
    if (!folder.isWritable() || (file.exists() && !file.isWritable()))
        return WriteFailureCause::ReadOnly;
    return WriteFailureCause::Other;
}

QString writeFailureText(const QString &what, const QString &filePath, WriteFailureCause cause,
                         const QString &otherCause)
{
    QString text;
    switch (cause) {
    case WriteFailureCause::DiskFull:
        text = tr("the disk is full");
        break;
    case WriteFailureCause::ReadOnly:
        text = tr("the file or its folder is read-only");
        break;
    case WriteFailureCause::FileSizeLimit:
        text = tr("the file has reached the size limit set for this program");
        break;
    case WriteFailureCause::Other:
        text = otherCause;
        break;
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
    return tr("%1 could not be written to the folder \"%2\": %3.").arg(what, folder, text);
}

} // namespace Ost
