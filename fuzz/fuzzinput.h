#pragma once

// A fuzzer's input the way the readers take it: as a stream (seekable like a file, or forward-only like a zip
// entry, which takes the readers' other path: sizes unknown in advance) or as a file on disk.

#include "tests/core/dsp/unseekablestream.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace OstFuzz {

inline std::unique_ptr<std::istream> makeStream(const uint8_t *data, std::size_t size, bool seekable)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (seekable)
        return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
    return std::make_unique<RadiatorTest::UnseekableStream>(std::move(bytes));
}

// Objects the code under test ends with deleteLater, deleted now: no event loop runs between inputs, so they
// would pile up input after input. The second pass drops the spent entries that the first leaves in the
// thread's list of posted events, so that the list stops growing too.
inline void deleteDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
}

inline QByteArray bytes(const uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Where the targets put the files they write for each input: a folder in memory where there is one, so that
// an input never waits for the disk; the temporary folder otherwise.
inline QString scratchPath()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

// One file per process (parallel jobs share the scratch folder), rewritten for every input, removed at exit.
class InputFile
{
public:
    explicit InputFile(const QString &suffix)
        : m_path(QDir(scratchPath()).filePath(QStringLiteral("ostfuzz-%1%2").arg(getpid()).arg(suffix)))
    {
    }
    ~InputFile() { QFile::remove(m_path); }

    const QString &write(const uint8_t *data, std::size_t size)
    {
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            abort();
        return m_path;
    }

private:
    QString m_path;
};

} // namespace OstFuzz
