/*
 * Opens and reads files named from outside, refusing what is not a regular file of bounded size.
 * openChecked opens first and then inspects the descriptor itself, so the checks concern the very
 * file that is read later, even if the path is replaced meanwhile. openOutsideFile puts that
 * descriptor into a QFile, tryReadOutsideFile reads it to its end under the same bound, and
 * readOutsideFile turns a refusal into an exception.
 */
#include "core/preset/outsidefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ost {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket");
    return QStringLiteral("is of an unknown kind");
}

// An open descriptor of the checked file, or -1 with the reason.
int openChecked(const QString &path, qint64 maxBytes, QString *why)
{
    if (path.isEmpty()) {
        *why = QStringLiteral("no file named");
        return -1;
    }
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    int fd;
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec. A signal can interrupt the open, hence the
    // retry.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why = errno == ENOENT ? QStringLiteral("does not exist")
                               : QString::fromLocal8Bit(std::strerror(errno)).toLower();
        return -1;
    }
    struct stat st;
    // The reason is taken before close, which may change errno. Each refusal from here on has to
    // close fd itself.
    if (::fstat(fd, &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno)).toLower();
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = kindOf(st.st_mode) + QStringLiteral(", not a regular file");
        ::close(fd);
        return -1;
    }
    // A file of exactly maxBytes passes.
    if (st.st_size > maxBytes) {
        *why = QStringLiteral("is larger than %1 bytes (%2 bytes)").arg(maxBytes).arg(qint64(st.st_size));
        ::close(fd);
        return -1;
    }
    // Reads of a regular file block as they always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

OutsideFileRefused::OutsideFileRefused(const QString &path, const QString &why)
    : ConfigurationError(Composed{}, QStringLiteral("Cannot read \"%1\": %2").arg(path, why))
{
}

QString outsideFileRefusal(const QString &path, qint64 maxBytes)
{
    QString why;
    const int fd = openChecked(path, maxBytes, &why);
    // The descriptor served only for the check, so the answer holds for this moment; an empty text
    // means no refusal.
    if (fd >= 0)
        ::close(fd);
    return why;
}

bool openOutsideFile(QFile &file, qint64 maxBytes, QString *why)
{
    // Collected locally because openChecked writes its reason without a null test, while why may
    // be null here.
    QString reason;
    // Built into the program: no outside file, and no path of the file system.
    if (file.fileName().startsWith(QLatin1Char(':'))) {
        if (!file.open(QIODevice::ReadOnly))
            reason = QStringLiteral("does not exist");
        else if (file.size() > maxBytes)
            reason = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
        if (!reason.isEmpty()) {
            file.close();
            if (why)
                *why = reason;
        }
        return reason.isEmpty();
    }
    const int fd = openChecked(file.fileName(), maxBytes, &reason);
    // AutoCloseHandle makes the QFile own the descriptor once this open succeeds; it is closed by
    // hand only when the open fails.
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = file.errorString();
        ::close(fd);
    }
    if (!reason.isEmpty() && why)
        *why = reason;
    return reason.isEmpty();
}

// content is assigned only after the whole file was read; on a refusal it keeps what it held.
bool tryReadOutsideFile(const QString &path, qint64 maxBytes, QByteArray *content, QString *why)
{
    QFile file(path);
    if (!openOutsideFile(file, maxBytes, why))
        return false;
    // Read up to its end, which may lie past the size measured if it grows meanwhile: never past the bound.
    QByteArray bytes;
    bytes.reserve(int(qMin<qint64>(file.size(), maxBytes)));
    constexpr qint64 chunk = 1 << 16;
    char buffer[chunk];
    for (;;) {
        const qint64 n = file.read(buffer, chunk);
        if (n < 0) {
            if (why)
                *why = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        // Tested before appending: with maxBytes 100000, a first chunk of 65536 and a second of
        // 34464 pass, and one byte more is refused.
        if (bytes.size() + n > maxBytes) {
            if (why)
                *why = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
            return false;
        }
        bytes.append(buffer, int(n));
    }
    *content = bytes;
    return true;
}

QByteArray readOutsideFile(const QString &path, qint64 maxBytes)
{
    QByteArray content;
    QString why;
    if (!tryReadOutsideFile(path, maxBytes, &content, &why))
        throw OutsideFileRefused(path, why);
    return content;
}

} // namespace Ost
