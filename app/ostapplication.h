#pragma once

// The application object: keeps the interactive program to one running instance per profile, carries the
// messages a second start hands over on a local socket, turns file-open requests into a signal and reports
// exceptions that escape an event handler.

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class InstanceLock;
class QLocalServer;
class QWidget;

class OstApplication : public QApplication
{
    Q_OBJECT

public:
    OstApplication(const QString &organisation, const QString &application, int &argc, char **argv);
    ~OstApplication() override;

    // The data folder of the application's profile (made when missing), named by its organisation and
    // application: the working project, the logs and the instance lock live there.
    static QString profileDataFolder();
    // The instance key of the organisation, the application and the profile's data folder: SHA-256, Base64
    // with "/" replaced by "_". Two starts on one data folder share it, whatever their temporary folder.
    static QString instanceKey(const QString &organisation, const QString &application, const QString &dataFolder);
    // The user's own folder for what cannot live in the data folder: "/tmp/ost-UID" (never the temporary
    // folder of the environment, which another start of the profile may not share).
    static QString privateFolder();
    // The lock that the running instance holds: the one on the working project ("project.lock") of the data
    // folder, or where the data folder cannot be written, "KEY.lock" in the private folder.
    static QString instanceLockPath(const QString &key, const QString &dataFolder);
    // Where the running instance listens: in the data folder, or where the socket path would be too long there
    // or the data folder cannot be written, in the private folder.
    static QString instanceServerPath(const QString &key, const QString &dataFolder);

    // True when another instance holds the profile's lock, that is, when this instance has no server.
    bool isRunning() const;
    // The byte with which the running instance says that it took a hand-over and will act on it.
    static constexpr char handOverTaken = '\x06';
    // Hands a message to the running instance; true once it said it took it. A connection that fails, or that
    // the instance drops because its quit has begun, is tried again for a few seconds while the lock's holder
    // lives, and for as long as it lives once its quit has begun; false at once when the holder has ended
    // meanwhile. An instance that neither answers nor drops it within seconds (one still setting up its
    // window) reads it later. timeoutMs bounds a connect.
    bool sendMessage(const QByteArray &message, int timeoutMs);
    // Takes the single-instance role (lock and server) that the running instance has given up since this one
    // started, as one that was quitting does; true when this instance now holds it.
    bool claimInstance();

    // Gives up the single-instance role (server and lock) so that window starts are not handed to a process
    // that runs a headless job.
    void releaseInstance();
    // Once the quit has begun (also while it waits for work that must not be cut short): no further hand-over
    // is taken, and a new start waits for this one to end instead.
    void refuseHandOvers();

    // Acts on a message as on one handed over: after those taken before it, one at a time. False, and nothing
    // is done, once the quit has begun.
    bool postMessage(const QByteArray &message);

    // Why a second window on this profile is not prevented, or a later start cannot hand over; empty when
    // both hold. The window says it once (showInstanceProblem).
    QString instanceProblem() const { return m_problem; }
    void showInstanceProblem(QWidget *window) const;

    // Headless runs report an escaped exception in the log (and on the standard error stream unless the log
    // already goes there) instead of a message box.
    void setHeadless(bool headless, bool logOnConsole);

Q_SIGNALS:
    // Emitted from the event loop, never while the socket that brought the message is reading, and never while
    // an earlier message is acted on (but for "raise"): a box opened for one cannot run into the next or its
    // socket's end.
    void receivedMessage(QByteArray message);
    void fileOpenRequested(QString fnam);

protected:
    bool event(QEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;

public:
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void listen();
    void receiveConnections();
    void deliverMessages();
    void reportException(const QString &title, const QString &what);

    QString m_dataFolder;
    QString m_key;
    QString m_serverPath;
    std::unique_ptr<InstanceLock> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_problem;
    QList<QByteArray> m_pending;
    bool m_delivering = false;
    bool m_quitting = false;
    bool m_headless = false;
    bool m_logOnConsole = false;
};
