#include "tools/resultfilewriter.h"

#include "core/preset/exception.h"
#include "logic/persistence/durablefile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Zos {

namespace {

// What follows the last entry in Qt's indented form of the file's object.
const QByteArray kClosing("\n    ]\n}\n");
// An entry sits two levels deep: inside the object, inside "results".
const QByteArray kEntryIndent(8, ' ');

QByteArray indentedEntry(const QJsonObject &entry)
{
    QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Indented);
    text.chop(1);
    // Line breaks inside strings are escaped, so every line break is one of the layout's.
    return kEntryIndent + text.replace('\n', QByteArray("\n") + kEntryIndent);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ResultFileWriter::ResultFileWriter(const QString &path, const QString &name) : m_path(path)
{
    const QByteArray empty =
        QJsonDocument(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("results"), QJsonArray()}})
            .toJson(QJsonDocument::Indented);
    // "[\n    ]\n}\n" closes the empty list; the head keeps its "[\n".
    m_head = empty.left(empty.size() - kClosing.size() + 1);
}

void ResultFileWriter::fail(const QString &reason) const
{
    throw Ost::Exception(QStringLiteral("Failed writing %1: %2").arg(m_path, reason));
}

void ResultFileWriter::append(const QJsonObject &entry)
{
    const QByteArray text = indentedEntry(entry);
    if (m_entries == 0) {
        const QByteArray whole = m_head + text + kClosing;
        QString error;
        if (!Tav::writeFileDurably(m_path, whole, &error))
            fail(error);
        m_size = whole.size();
    } else {
        appendInPlace(QByteArray(",\n") + text + kClosing);
    }
    ++m_entries;
}

void ResultFileWriter::appendInPlace(const QByteArray &bytes)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    const qint64 at = m_size - kClosing.size();
    if (file.size() != m_size || !file.seek(at) || file.read(kClosing.size()) != kClosing)
        fail(QStringLiteral("the file changed while the run wrote it"));
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    // The blocks first: without them nothing is overwritten.
    const int reserved = ::posix_fallocate(fd, at, bytes.size());
    if (reserved != 0) {
        errno = reserved;
        const QString reason = systemError();
        // Where the file system has no fallocate of its own, the C library writes a zero byte into each
        // block past the end: a reservation that fails half-way has grown the file by NUL bytes. The
        // closing lines are untouched (only zero bytes are written over), so the file is cut back.
        if (::ftruncate(fd, m_size) != 0)
            fail(reason + QStringLiteral("; the file may end in NUL bytes"));
        fail(reason);
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + written, size_t(bytes.size() - written), at + written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = n < 0 ? systemError() : QStringLiteral("nothing written");
            // The closing lines lie in blocks the file already had.
            if (::pwrite(fd, kClosing.constData(), size_t(kClosing.size()), at) != kClosing.size() ||
                ::ftruncate(fd, m_size) != 0)
                fail(reason + QStringLiteral("; the file's last entry may be cut"));
            fail(reason);
        }
        written += n;
    }
    if (::fdatasync(fd) != 0)
        fail(systemError());
#else
    // Not written for other systems yet: no space is reserved, nothing flushed.
    if (!file.seek(at) || file.write(bytes) != bytes.size() || !file.flush())
        fail(file.errorString());
#endif
    m_size = at + bytes.size();
}

} // namespace Zos
