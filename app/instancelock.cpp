/*
 * Checks private folders and keeps a single-instance lock on a file that the constructor opens
 * once. tryLock() takes the flock and then writes process id, host and state through the same
 * descriptor; holder() reads that text without needing the lock. m_locked gates writing and
 * emptying, so a start that was refused the lock leaves the holder's text alone.
 */
#include "app/instancelock.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maxHolderBytes = 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool isPrivateFolder(const QByteArray &path, bool create, bool narrow)
{
    // An entry that already exists is no failure here; the checks below judge it.
    if (create && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    // lstat() does not follow a link, so a link to a directory fails S_ISDIR.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const mode_t mode = st.st_mode & 07777;
    // Only group and other bits count: 0750 & 077 leaves 050 and is refused, 0500 passes.
    if (!narrow)
        return (mode & 077) == 0;
    return mode == 0700 || ::chmod(path.constData(), 0700) == 0;
}

InstanceLock::InstanceLock(const QString &path) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // Written by its holder: a read-only file could not say that the holder quits.
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        m_error = systemError(errno);
}

InstanceLock::~InstanceLock()
{
    unlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceLock::tryLock()
{
    if (m_locked)
        return true;
    if (m_fd < 0)
        return false;
    int result;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // EWOULDBLOCK means the lock is held elsewhere, an ordinary answer that leaves
        // errorString() as it was.
        if (errno != EWOULDBLOCK)
            m_error = systemError(errno);
        return false;
    }
    m_locked = true;
    writeHolder(false);
    return true;
}

// Empties the file while still locked: after LOCK_UN the truncation could erase the next holder's
// text.
void InstanceLock::unlock()
{
    if (!m_locked)
        return;
    // Should the names stay, they only name a holder in a message.
    [[maybe_unused]] const int emptied = ::ftruncate(m_fd, 0);
    ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

InstanceLock::Holder InstanceLock::holder() const
{
    Holder holder;
    if (m_fd < 0)
        return holder;
    char buffer[maxHolderBytes];
    const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return holder;
    const QStringList lines = QString::fromUtf8(buffer, int(n)).split(QLatin1Char('\n'));
    // value() gives an empty string for a missing line, so a text without a number yields pid 0.
    holder.pid = lines.value(0).toLongLong();
    holder.host = lines.value(1);
    holder.quitting = lines.value(2) == QLatin1String("quitting");
    return holder;
}

void InstanceLock::markQuitting()
{
    if (m_locked)
        writeHolder(true);
}

void InstanceLock::writeHolder(bool quitting)
{
    // The quitting text is longer than the running one: overwritten in place, the file is never seen empty.
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QSysInfo::machineHostName().toUtf8() + '\n' +
                            (quitting ? QByteArrayLiteral("quitting\n") : QByteArrayLiteral("running\n"));
    // A crashed holder's text may remain, and its tail would outlast a shorter new one.
    if (!quitting && ::ftruncate(m_fd, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = ::pwrite(m_fd, text.constData(), size_t(text.size()), 0);
}
