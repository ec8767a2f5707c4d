/*
 * Replaces a file by writing a sibling in the same folder, flushing it to the disk and renaming it
 * over the target, so that a failure midway leaves the old content in place. freshSibling clears
 * leftovers and picks the name, the caller writes and closes the sibling, and replaceWithSibling
 * flushes and renames. writeFileDurably does all of this for a byte array.
 */
#include "logic/persistence/durablefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Tav {

bool renameOver(const QString &from, const QString &to)
{
    // Unlike QFile::rename, which refuses an existing target, rename(2) replaces it in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

namespace {

// Flushes a file, or a folder's entries, to the disk; false with the reason.
bool syncToDisk(const QString &path, bool folder, QString *error)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // errno is read before close, which could change it.
    if (!synced && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return synced;
#else
    // Not written for other systems yet.
    Q_UNUSED(path)
    Q_UNUSED(folder)
    Q_UNUSED(error)
    return true;
#endif
}

} // namespace

QString uniqueSiblingPath(const QString &base, const QString &firstSuffix, const QString &numberedPattern)
{
    const auto taken = [](const QString &path) {
        // exists() follows links and is false for a dangling one, so links are tested separately.
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    // For "a.db" this tries "a.db~new", then "a.db~new1", "a.db~new2" and so on.
    QString path = base + firstSuffix;
    for (int n = 1; taken(path); ++n)
        path = base + numberedPattern.arg(n);
    return path;
}

QString freshSibling(const QString &target)
{
    const QFileInfo info(target);
    // For "a.db" this matches "a.db~new" and "a.db~new12-wal" but not "a.db~newer". Matches are
    // deleted, so only one writer per target may be at work.
    const QRegularExpression stale(
        QStringLiteral("^%1~new\\d*(-journal|-wal|-shm)?$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.dir();
    for (const QString &name :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!stale.match(name).hasMatch())
            continue;
        const QFileInfo sibling(folder.filePath(name));
        // A real folder of that name stays, and the numbering below steps past it.
        if (sibling.isDir() && !sibling.isSymLink())
            continue;
        if (!QFile::remove(sibling.filePath()))
            qWarning() << "Failed removing" << sibling.filePath();
    }
    return uniqueSiblingPath(target, QStringLiteral("~new"), QStringLiteral("~new%1"));
}

DurableReplace replaceWithSibling(const QString &sibling, const QString &target, const FileReplacer &replace)
{
    // Without this a power loss soon after the rename can leave a short file under the target's name.
    QString error;
    if (!syncToDisk(sibling, false, &error)) {
        qWarning() << "Failed flushing" << sibling << error;
        QFile::remove(sibling);
        return DurableReplace::NotWritten;
    }
    if (!replace(sibling, target)) {
        qCritical() << "Failed renaming file to" << target << "... leaving @" << sibling << "to avoid data loss";
        return DurableReplace::SiblingKept;
    }
    // The complete file is in place; only the new name may not have reached the disk yet.
    if (!syncToDisk(QFileInfo(target).absolutePath(), true, &error))
        qWarning() << "Failed syncing the folder of" << target << error;
    return DurableReplace::Replaced;
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString sibling = freshSibling(path);
    QFile file(sibling);
    // NewOnly makes the open fail if the name was taken in the meantime.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // QFile tells a full disk or a size limit only as an unknown error.
    if (!written)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    // Closing and removing come after errno was read, as both could overwrite it.
    file.close();
    if (!written) {
        QFile::remove(sibling);
        return false;
    }
    switch (replaceWithSibling(sibling, path)) {
    case DurableReplace::Replaced:
        return true;
    case DurableReplace::NotWritten:
        *error = QStringLiteral("the new content could not be flushed to the disk");
        return false;
    case DurableReplace::SiblingKept:
        *error = QStringLiteral("the new content could not replace the file; it stays as %1").arg(sibling);
        return false;
    }
    return false;
}

} // namespace Tav
