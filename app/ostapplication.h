#pragma once

// The application object: keeps the interactive program to one running instance, carries the messages a
// second start hands over on a local socket, turns file-open requests into a signal and reports exceptions
// that escape an event handler.

#include <QApplication>
#include <QByteArray>
#include <QString>

class QLocalServer;
class QSharedMemory;

class OstApplication : public QApplication
{
    Q_OBJECT

public:
    OstApplication(const QString &organisation, const QString &application, int &argc, char **argv);
    ~OstApplication() override;

    // The instance key of the organisation and application: SHA-256, Base64 with "/" replaced by "_".
    static QString instanceKey(const QString &organisation, const QString &application);

    // True when another instance owns the key, that is, when this instance has no server.
    bool isRunning() const;
    // Hands a message to the running instance; true when it was written within the time-out (ms). A
    // connection that fails is tried again for a few seconds while the instance's segment has an owner.
    bool sendMessage(const QByteArray &message, int timeoutMs);

    // Gives up the single-instance role (server and segment) so that window starts are not handed to a
    // process that runs a headless job.
    void releaseInstance();

    // Headless runs report an escaped exception in the log (and on the standard error stream unless the log
    // already goes there) instead of a message box.
    void setHeadless(bool headless, bool logOnConsole);

Q_SIGNALS:
    void receivedMessage(QByteArray message);
    void fileOpenRequested(QString fnam);

protected:
    bool event(QEvent *event) override;

public:
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void receiveConnections();
    bool segmentHasOwner();
    void reportException(const QString &title, const QString &what);

    QString m_key;
    QSharedMemory *m_sharedMemory = nullptr;
    QLocalServer *m_server = nullptr;
    bool m_headless = false;
    bool m_logOnConsole = false;
};
