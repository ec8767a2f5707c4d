#pragma once

// Entries of speaker-definition packages (zip files), by case-sensitive name. Entries are read and extracted in
// chunks and never past a size cap, so that a small package cannot inflate into all memory or disk.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tav {

// Most content of one entry that is read or extracted: 1 GiB.
constexpr qint64 maxZipEntryBytes = qint64(1) << 30;

enum class ZipEntryStatus
{
    Read,
    NoArchive,  // not a readable zip
    NoEntry,    // no entry of that name
    Unreadable, // damaged data, a CRC that does not match, a failed write
    TooLarge    // more content than the cap (logged with its size)
};

// The whole entry when the status is Read; nothing else is kept.
QByteArray tryReadZipEntry(const QString &zipPath, const QString &entryName, ZipEntryStatus *status,
                           qint64 maxBytes = maxZipEntryBytes);

// The whole entry; throws Ost::ConfigurationError for the entry name with "cannot be opened".
QByteArray readZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes = maxZipEntryBytes);

// Writes the entry to the target file (created or truncated). On any status but Read the target is removed.
ZipEntryStatus extractZipEntry(const QString &zipPath, const QString &entryName, const QString &targetPath,
                               qint64 maxBytes = maxZipEntryBytes);

// Entry names in archive order, directories included; empty for an archive that does not open.
QStringList zipEntryNames(const QString &zipPath);

} // namespace Tav
