#include "logic/speakerlib/zipentry.h"

#include "core/preset/exception.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QFile>
#include <QDebug>

#include <functional>

namespace Tav {

namespace {

// Streams the entry's content to sink in chunks; stops before the content passes maxBytes.
ZipEntryStatus streamZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes,
                              const std::function<bool(const char *, qint64)> &sink)
{
    if (zipPath.isEmpty())
        return ZipEntryStatus::NoArchive;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return ZipEntryStatus::NoArchive;
    if (!zip.setCurrentFile(entryName, QuaZip::csSensitive))
        return ZipEntryStatus::NoEntry;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return ZipEntryStatus::Unreadable;
    const auto tooLarge = [&] {
        qWarning().noquote() << QStringLiteral("Zip entry \"%1\" of \"%2\" holds more than %3 bytes (%4 declared); "
                                               "not read")
                                    .arg(entryName, zipPath)
                                    .arg(maxBytes)
                                    .arg(file.usize());
        return ZipEntryStatus::TooLarge;
    };
    // The declared size is refused at once; the bytes are counted all the same.
    if (file.usize() > maxBytes)
        return tooLarge();
    constexpr qint64 chunk = 1 << 16;
    QByteArray buffer(int(chunk), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunk);
        if (n < 0)
            return ZipEntryStatus::Unreadable;
        if (n == 0)
            break;
        total += n;
        if (total > maxBytes)
            return tooLarge();
        if (!sink(buffer.constData(), n))
            return ZipEntryStatus::Unreadable;
    }
    file.close();
    // The CRC of the entry is checked when it is closed.
    if (file.getZipError() != UNZ_OK)
        return ZipEntryStatus::Unreadable;
    return ZipEntryStatus::Read;
}

} // namespace

QByteArray tryReadZipEntry(const QString &zipPath, const QString &entryName, ZipEntryStatus *status,
                           qint64 maxBytes)
{
    QByteArray content;
    *status = streamZipEntry(zipPath, entryName, maxBytes, [&content](const char *data, qint64 n) {
        content.append(data, int(n));
        return true;
    });
    if (*status != ZipEntryStatus::Read)
        return QByteArray();
    return content;
}

QString zipEntryTooLarge(qint64 maxBytes)
{
    return QStringLiteral("holds more than %1 bytes").arg(maxBytes);
}

void throwZipEntryTooLarge(const QString &entryName, qint64 maxBytes)
{
    throw Ost::ConfigurationError(entryName, zipEntryTooLarge(maxBytes));
}

QByteArray readZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes)
{
    ZipEntryStatus status;
    QByteArray content = tryReadZipEntry(zipPath, entryName, &status, maxBytes);
    if (status == ZipEntryStatus::TooLarge)
        throwZipEntryTooLarge(entryName, maxBytes);
    if (status != ZipEntryStatus::Read)
        throw Ost::ConfigurationError(entryName, QStringLiteral("cannot be opened"));
    return content;
}

ZipEntryStatus extractZipEntry(const QString &zipPath, const QString &entryName, const QString &targetPath,
                               qint64 maxBytes)
{
    ZipEntryStatus status;
    {
        QFile target(targetPath);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return ZipEntryStatus::Unreadable;
        status = streamZipEntry(zipPath, entryName, maxBytes, [&target](const char *data, qint64 n) {
            return target.write(data, n) == n;
        });
        if (status == ZipEntryStatus::Read && !target.flush())
            status = ZipEntryStatus::Unreadable;
    }
    if (status != ZipEntryStatus::Read)
        QFile::remove(targetPath);
    return status;
}

QStringList zipEntryNames(const QString &zipPath)
{
    if (zipPath.isEmpty())
        return {};
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileNameList();
}

} // namespace Tav
