/*
 * Reads zip packages through QuaZip with the help of a cache of walked directories. A ZipPackage
 * opens its file, takes the directory from the cache or walks it, and counts as open only when
 * that directory was not refused. read() then jumps to an entry by its stored position and streams
 * it to a sink; readAll() and the free functions build on it, each free function opening a package
 * for its own call. The cache is shared by all packages and guarded by a mutex.
 */
#include "logic/speakerlib/zipentry.h"

#include "core/preset/exception.h"
#include "core/preset/outsidefile.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <list>

#include <sys/stat.h>

namespace Tav {

namespace {

// The directory of one package file as it was on disk when it was walked.
struct PackageIndex
{
    // A package built into the program, which never changes; else the file's identity.
    QString resource;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = -1;
    qint64 changedNs = -1;
    QStringList names;
    // Where each entry stands in the zip's directory, so that read() can jump to it without a
    // scan.
    QHash<QString, unz64_file_pos> positions;
    // Set for a refused directory, whose names and positions are then empty. Refusals are cached
    // as well, so a bad package is not walked again while its file stays the same.
    QString refusal;

    bool describes(const QString &builtIn, const struct stat &st) const
    {
        // As soon as either side is built in, the paths alone decide: such a package has no stat
        // data, and it never matches a file on disk.
        if (!builtIn.isEmpty() || !resource.isEmpty())
            return builtIn == resource;
        // Times are compared in nanoseconds: 2 s and 5 ns give 2000000005. The change time also
        // catches a rewrite whose modification time was set back.
        return device == st.st_dev && inode == st.st_ino && size == qint64(st.st_size) &&
               modifiedNs == qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec &&
               changedNs == qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
};

// The directories walked last: every start and design run reads the same few packages many times.
class IndexCache
{
public:
    std::shared_ptr<const PackageIndex> find(const QString &builtIn, const struct stat &st)
    {
        const QMutexLocker lock(&m_mutex);
        for (auto it = m_indexes.begin(); it != m_indexes.end(); ++it) {
            if ((*it)->describes(builtIn, st)) {
                // A hit moves to the front, so the back holds the directory unused for longest.
                // splice relinks the node without copying, and returning at once ends the
                // iteration.
                m_indexes.splice(m_indexes.begin(), m_indexes, it);
                return m_indexes.front();
            }
        }
        return nullptr;
    }
    void add(std::shared_ptr<const PackageIndex> index)
    {
        const QMutexLocker lock(&m_mutex);
        // The front place matters when an outdated index with the same file identity is still
        // listed: find() searches from the front and meets the new one first.
        m_indexes.push_front(std::move(index));
        // Dropping an index here does not disturb a package still using it, which holds its own
        // shared pointer.
        while (m_indexes.size() > kKept)
            m_indexes.pop_back();
    }

private:
    static constexpr std::size_t kKept = 8;
    QMutex m_mutex;
    std::list<std::shared_ptr<const PackageIndex>> m_indexes;
};

IndexCache &indexCache()
{
    static IndexCache cache;
    return cache;
}

std::shared_ptr<const PackageIndex> walkDirectory(QuaZip &zip, const QString &builtIn, const struct stat &st)
{
    auto index = std::make_shared<PackageIndex>();
    index->resource = builtIn;
    index->device = st.st_dev;
    index->inode = st.st_ino;
    index->size = qint64(st.st_size);
    index->modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    index->changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The count the directory's end record gives is checked before a single entry is walked.
    if (zip.getEntriesCount() > maxPackageEntries) {
        index->refusal = QStringLiteral("names more than %1 entries").arg(maxPackageEntries);
        return index;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // The limit is kept during the walk too, since the walk does not stop at the declared
        // count: with 1048576 names gathered, one more entry refuses the package.
        if (index->names.size() >= maxPackageEntries) {
            index->refusal = QStringLiteral("names more than %1 entries").arg(maxPackageEntries);
            break;
        }
        const QString name = zip.getCurrentFileName();
        unz64_file_pos position{};
        if (name.isEmpty() || unzGetFilePos64(zip.getUnzFile(), &position) != UNZ_OK) {
            index->refusal = QStringLiteral("has a damaged directory");
            break;
        }
        if (index->positions.contains(name)) {
            index->refusal = QStringLiteral("names the entry \"%1\" twice").arg(name);
            break;
        }
        index->positions.insert(name, position);
        index->names.append(name);
    }
    // goToNextFile() returns false both at the end and on an error; the zip's error code tells the
    // two apart.
    if (index->refusal.isEmpty() && zip.getZipError() != UNZ_OK)
        index->refusal = QStringLiteral("has a damaged directory");
    // A partly walked directory is not kept, so a refused index offers no entries.
    if (!index->refusal.isEmpty()) {
        index->names.clear();
        index->positions.clear();
    }
    return index;
}

} // namespace

struct ZipPackage::Private
{
    QString path;
    QFile file;
    // Reads through the file above, so the file must be declared first: members are built in order
    // and destroyed in reverse.
    QuaZip zip{&file};
    std::shared_ptr<const PackageIndex> index;
    QString refusal;
    bool open = false;
};

ZipPackage::ZipPackage(const QString &zipPath) : d(std::make_unique<Private>())
{
    d->path = zipPath;
    d->file.setFileName(zipPath);
    if (zipPath.isEmpty())
        return;
    QString why;
    if (!Ost::openOutsideFile(d->file, Ost::maxPackageFileBytes, &why)) {
        // A missing file is no refusal.
        if (QFileInfo::exists(zipPath) || QFileInfo(zipPath).isSymLink()) {
            // exists() follows links, so a dangling link is caught only by the isSymLink() test.
            d->refusal = why;
            qWarning().noquote() << "Refused package" << zipPath << ":" << why;
        }
        return;
    }
    // A path starting with ":" names a Qt resource. It has no descriptor to ask, so st stays zero
    // and the path serves as its identity.
    const QString builtIn = zipPath.startsWith(QLatin1Char(':')) ? zipPath : QString();
    struct stat st = {};
    // Asking the open descriptor instead of the path ties the identity to the very file being
    // read, even if the path is replaced meanwhile. A file that is no zip leaves here without a
    // refusal.
    if ((builtIn.isEmpty() && ::fstat(d->file.handle(), &st) != 0) || !d->zip.open(QuaZip::mdUnzip))
        return;
    d->index = indexCache().find(builtIn, st);
    // A file rewritten within the clock's tick keeps its times: its count tells most such changes.
    if (d->index && d->index->refusal.isEmpty() && d->index->names.size() != d->zip.getEntriesCount())
        d->index.reset();
    // Reached on a cache miss or when the count check has just dropped the index.
    if (!d->index) {
        d->index = walkDirectory(d->zip, builtIn, st);
        indexCache().add(d->index);
    }
    d->refusal = d->index->refusal;
    d->open = d->refusal.isEmpty();
    if (!d->open)
        qWarning().noquote() << "Refused package" << zipPath << ":" << d->refusal;
}

ZipPackage::~ZipPackage()
{
    // Asks the zip and not isOpen(), because the zip is also open for a package refused by its
    // directory.
    if (d->zip.isOpen())
        d->zip.close();
}

bool ZipPackage::isOpen() const
{
    return d->open;
}

QString ZipPackage::refusal() const
{
    return d->refusal;
}

QStringList ZipPackage::entryNames() const
{
    return isOpen() ? d->index->names : QStringList();
}

bool ZipPackage::contains(const QString &entryName) const
{
    return isOpen() && d->index->positions.contains(entryName);
}

ZipEntryStatus ZipPackage::read(const QString &entryName, qint64 maxBytes,
                                const std::function<bool(const char *, qint64)> &sink)
{
    if (!isOpen())
        return ZipEntryStatus::NoArchive;
    const auto found = d->index->positions.constFind(entryName);
    if (found == d->index->positions.constEnd())
        return ZipEntryStatus::NoEntry;
    // goToFirstFile tells QuaZip that there is a current file; the position then names it directly.
    unz64_file_pos position = found.value();
    // The name read there again: a package changed since its directory was walked is not read by it.
    if (!d->zip.goToFirstFile() || unzGoToFilePos64(d->zip.getUnzFile(), &position) != UNZ_OK ||
        d->zip.getCurrentFileName() != entryName)
        return ZipEntryStatus::Unreadable;
    // Opens whatever entry is current in the zip, so the positioning above has to come first.
    QuaZipFile file(&d->zip);
    if (!file.open(QIODevice::ReadOnly))
        return ZipEntryStatus::Unreadable;
    const auto tooLarge = [&] {
        qWarning().noquote() << QStringLiteral(
                                    "Zip entry \"%1\" of \"%2\" holds more than %3 bytes (%4 declared); "
                                    "not read")
                                    .arg(entryName, d->path)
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
        // Counted before the sink gets the chunk, so the sink never receives more than maxBytes.
        // With a limit of 100000, a first full chunk of 65536 is passed on; a second brings the
        // total to 131072 and is refused.
        total += n;
        if (total > maxBytes)
            return tooLarge();
        // A sink that returns false stops the read, and the entry is reported as Unreadable.
        if (!sink(buffer.constData(), n))
            return ZipEntryStatus::Unreadable;
    }
    file.close();
    // The CRC of the entry is checked when it is closed.
    if (file.getZipError() != UNZ_OK)
        return ZipEntryStatus::Unreadable;
    return ZipEntryStatus::Read;
}

QByteArray ZipPackage::readAll(const QString &entryName, ZipEntryStatus *status, qint64 maxBytes)
{
    QByteArray content;
    *status = read(entryName, maxBytes, [&content](const char *data, qint64 n) {
        content.append(data, int(n));
        return true;
    });
    // Content gathered before a failure is dropped, so callers never get part of an entry.
    if (*status != ZipEntryStatus::Read)
        return QByteArray();
    return content;
}

namespace {

ZipEntryStatus streamZipEntry(const QString &zipPath, const QString &entryName, qint64 maxBytes,
                              const std::function<bool(const char *, qint64)> &sink)
{
    // The temporary package lives until the full expression ends, so it stays open for the whole
    // read.
    return ZipPackage(zipPath).read(entryName, maxBytes, sink);
}

} // namespace

QByteArray tryReadZipEntry(const QString &zipPath, const QString &entryName, ZipEntryStatus *status,
                           qint64 maxBytes)
{
    return ZipPackage(zipPath).readAll(entryName, status, maxBytes);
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
    // A missing archive, a missing entry and damaged data all share this text; only the size limit
    // has its own.
    if (status != ZipEntryStatus::Read)
        throw Ost::ConfigurationError(entryName, QStringLiteral("cannot be opened"));
    return content;
}

ZipEntryStatus extractZipEntry(const QString &zipPath, const QString &entryName, const QString &targetPath,
                               qint64 maxBytes)
{
    ZipEntryStatus status;
    {
        // The block closes the target before a failed one is removed.
        QFile target(targetPath);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return ZipEntryStatus::Unreadable;
        status = streamZipEntry(zipPath, entryName, maxBytes, [&target](const char *data, qint64 n) {
            // A short write counts as a failure and ends the extraction.
            return target.write(data, n) == n;
        });
        // Written bytes may still sit in QFile's buffer, so a full disk may show only at the
        // flush.
        if (status == ZipEntryStatus::Read && !target.flush())
            status = ZipEntryStatus::Unreadable;
    }
    if (status != ZipEntryStatus::Read)
        QFile::remove(targetPath);
    return status;
}

QStringList zipEntryNames(const QString &zipPath)
{
    return ZipPackage(zipPath).entryNames();
}

} // namespace Tav
