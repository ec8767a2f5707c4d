#pragma once

// The lock of a profile's running instance: flock(2) on an open file, which the kernel releases when its holder
// ends, however it ends (a crash, SIGKILL, the OOM killer) and whatever process id the next start gets. The
// file's text names the holder (process id and host) for messages only, and says once the holder's quit has
// begun, so that a new start waits for the lock instead of handing over to a window that goes.

#include <QByteArray>
#include <QString>

// A folder of this user's alone outside the profile (for a lock, a socket, Qt's runtime files): a directory,
// not a link, owned by the user, closed to others. Made with mode 0700 when missing and create is set; with
// narrow set, one of the user's of another mode is set to 0700 (as Qt wants its runtime folder) instead of
// refused.
bool isPrivateFolder(const QByteArray &path, bool create, bool narrow = false);

class InstanceLock
{
public:
    struct Holder
    {
        qint64 pid = 0; // 0 when the file names none
        QString host;
        bool quitting = false;
    };

    // Opens (or makes) the file; nothing is locked yet.
    explicit InstanceLock(const QString &path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    QString path() const { return m_path; }
    // False when the file can be neither opened nor made; errorString() says why.
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // True when this process holds the lock now; never waits.
    bool tryLock();
    // Lets go of the lock and leaves the file, naming no one: removing it would let a start that has it open
    // and one that makes a new one both hold "the" lock.
    void unlock();

    // What the file says; read by a start that does not hold the lock.
    Holder holder() const;
    // The holder says that its quit has begun.
    void markQuitting();

private:
    void writeHolder(bool quitting);

    QString m_path;
    QString m_error;
    int m_fd = -1;
    bool m_locked = false;
};
