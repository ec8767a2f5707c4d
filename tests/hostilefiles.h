#pragma once

// Paths that are no plain files, for the readers of outside files: a FIFO nobody writes, a link to a device
// that never ends, a sparse file of any size.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace OstTest {

inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool makeLinkToDevZero(const QString &path)
{
    return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0;
}

// A file of that size, holey past its head.
inline bool makeSparseFile(const QString &path, qint64 size, const QByteArray &head = QByteArray())
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size() &&
           file.resize(size);
}

// The kinds of path each reader is tried with; over: one byte past the reader's bound.
enum class HostileKind
{
    Fifo,
    LinkToDevZero,
    OverBound
};

inline const char *hostileKindName(HostileKind kind)
{
    switch (kind) {
    case HostileKind::Fifo:
        return "a FIFO";
    case HostileKind::LinkToDevZero:
        return "a link to /dev/zero";
    case HostileKind::OverBound:
        return "a file over its bound";
    }
    return "";
}

inline bool makeHostile(HostileKind kind, const QString &path, qint64 bound, const QByteArray &head = {})
{
    switch (kind) {
    case HostileKind::Fifo:
        return makeFifo(path);
    case HostileKind::LinkToDevZero:
        return makeLinkToDevZero(path);
    case HostileKind::OverBound:
        return makeSparseFile(path, bound + 1, head);
    }
    return false;
}

} // namespace OstTest
