#pragma once

// Entries of speaker-definition packages (zip files), by case-sensitive name. Entries are read and extracted in
// chunks and never past a size cap, so that a small package cannot inflate into all memory or disk.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Tav {

// Most content of one entry, by what the entry holds. Each is refused before more than this is inflated, and
// leaves a wide margin above the largest entries real packages carry (given beside each limit).
// The definition text: well below 1 MB even for a vendor's whole range.
constexpr qint64 maxDefinitionEntryBytes = qint64(16) << 20;
// A measurement (.dat balloon, per-angle or filter .spk): a full-sphere dat of 242 bands at 5° is 5.2 MB,
// an .spk channel of 8193 bins 64 kB.
constexpr qint64 maxMeasurementEntryBytes = qint64(64) << 20;
// A cabinet geometry (JSON drawing) or a picture: some hundred kB; parsed, the JSON costs about fifteen
// times its size.
constexpr qint64 maxCabinetEntryBytes = qint64(8) << 20;
// The index and the XML presets of an extra preset library: some kB each.
constexpr qint64 maxPresetEntryBytes = qint64(4) << 20;
// The preset database, extracted to disk rather than held in memory at every start and every design run:
// a few MB.
constexpr qint64 maxPresetDatabaseBytes = qint64(64) << 20;

// The most entries a package's directory may name: real ones name some ten thousand (a full sphere at 5° is
// 2664 files a measurement).
constexpr int maxPackageEntries = 1 << 20;

enum class ZipEntryStatus
{
    Read,
    NoArchive,  // not a readable zip, or one refused as a whole (ZipPackage::refusal)
    NoEntry,    // no entry of that name
    Unreadable, // damaged data, a CRC that does not match, a failed write
    TooLarge    // more content than the limit (logged with its size)
};

// One package opened for reading: a regular file within Ost::maxPackageFileBytes (outsidefile.h) whose
// directory names no entry twice (zip tools disagree on which of two such entries counts) and at most
// maxPackageEntries ones. Its directory is walked once per file as it is on disk and kept, so that an entry
// is found without walking it again. Not shared between threads; any number may be open at once.
class ZipPackage
{
public:
    explicit ZipPackage(const QString &zipPath);
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    // False also for a missing file or one that is no zip.
    bool isOpen() const;
    // Why the package was refused ("is a FIFO, not a regular file", "names the entry \"x\" twice", ...);
    // empty when it is open, missing or no zip.
    QString refusal() const;
    // Entry names in archive order, directories included; empty when not open.
    QStringList entryNames() const;
    bool contains(const QString &entryName) const;
    // Streams the entry's content to sink in chunks, never past maxBytes.
    ZipEntryStatus read(const QString &entryName, qint64 maxBytes,
                        const std::function<bool(const char *, qint64)> &sink);
    // The whole entry when the status is Read.
    QByteArray readAll(const QString &entryName, ZipEntryStatus *status, qint64 maxBytes);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The whole entry when the status is Read; nothing else is kept. maxBytes is one of the limits above.
QByteArray tryReadZipEntry(const QString &zipPath, const QString &entryName, ZipEntryStatus *status,
                           qint64 maxBytes);

// The whole entry; throws Ost::ConfigurationError for the entry name with "cannot be opened", or for an entry
// above the limit with zipEntryTooLarge's text.
QByteArray readZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes);

// "holds more than %1 bytes": the detail of the error for an entry above its limit.
QString zipEntryTooLarge(qint64 maxBytes);

// Throws Ost::ConfigurationError for the entry name with zipEntryTooLarge's text.
[[noreturn]] void throwZipEntryTooLarge(const QString &entryName, qint64 maxBytes);

// Writes the entry to the target file (created or truncated). On any status but Read the target is removed.
ZipEntryStatus extractZipEntry(const QString &zipPath, const QString &entryName, const QString &targetPath,
                               qint64 maxBytes);

// Entry names in archive order, directories included; empty for an archive that does not open.
QStringList zipEntryNames(const QString &zipPath);

} // namespace Tav
