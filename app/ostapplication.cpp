#include "app/ostapplication.h"

#include "app/instancelock.h"
#include "ui/kit/quitguard.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <exception>

#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a second start keeps trying to reach a first instance that holds the lock and is not quitting, and
// how often.
constexpr int handOverRetryMs = 3000;
constexpr int handOverRetryStepMs = 20;
// An instance whose event loop runs takes a message within moments, even while it shows a box.
constexpr int handOverAnswerMs = 3000;
// A socket path with its closing zero must fit sockaddr_un.
constexpr int maxSocketPathBytes = int(sizeof(sockaddr_un::sun_path)) - 1;

// The folder of a socket or lock outside the data folder: the user's alone, or it is not used.
bool isPrivateFolder(const QString &folder, bool create)
{
    return ::isPrivateFolder(QFile::encodeName(folder), create);
}

bool canWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QString notTheUsersOwn(const QString &folder)
{
    return QStringLiteral("the folder %1 is not the user's own").arg(folder);
}

} // namespace

OstApplication::OstApplication(const QString &organisation, const QString &application, int &argc,
                               char **argv)
    : QApplication(argc, argv)
{
    setOrganizationName(organisation);
    setApplicationName(application);
    m_dataFolder = profileDataFolder();
    m_key = instanceKey(organisation, application, m_dataFolder);
    m_serverPath = instanceServerPath(m_key, m_dataFolder);

    // A start handed over to an instance whose quit has begun would be lost: a quitting instance takes none,
    // and the start waits for its lock instead.
    OstGui::QuitGuard::setQuitRequestHook([this] { refuseHandOvers(); });
    connect(this, &QCoreApplication::aboutToQuit, this, &OstApplication::refuseHandOvers);

    const QString lockPath = instanceLockPath(m_key, m_dataFolder);
    const QString lockFolder = QFileInfo(lockPath).path();
    QString lockFailure;
    if (lockFolder != m_dataFolder && !isPrivateFolder(lockFolder, true)) {
        lockFailure = notTheUsersOwn(lockFolder);
    } else {
        m_lock = std::make_unique<InstanceLock>(lockPath);
        if (m_lock->isOpen()) {
            if (m_lock->tryLock())
                listen();
            return;
        }
        lockFailure = m_lock->errorString();
        m_lock.reset();
    }
    // No other instance can hold a lock that none can take: this one runs, unguarded.
    qWarning().noquote() << "Cannot take the lock" << lockPath << ":" << lockFailure
                         << "; a second window on this profile is not prevented";
    m_problem = tr("The lock of this profile cannot be taken (%1: %2). Another start of %3 %4 opens a second "
                   "window on the same working project instead of bringing this one to the front.")
                    .arg(lockPath, lockFailure, organisation, application);
    listen();
}

OstApplication::~OstApplication()
{
    OstGui::QuitGuard::setQuitRequestHook({});
}

QString OstApplication::profileDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir(folder).absolutePath() : canonical;
}

QString OstApplication::instanceKey(const QString &organisation, const QString &application,
                                    const QString &dataFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("OstApplication");
    hash.addData(organisation.toUtf8());
    hash.addData(application.toUtf8());
    hash.addData(dataFolder.toUtf8());
    return QString::fromLatin1(hash.result().toBase64()).replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString OstApplication::privateFolder()
{
    return QStringLiteral("/tmp/ost-%1").arg(::getuid());
}

QString OstApplication::instanceLockPath(const QString &key, const QString &dataFolder)
{
    // Every start of the profile decides alike, as long as the folder stays as it is.
    const QString inDataFolder = QDir(dataFolder).filePath(QStringLiteral("project.lock"));
    if (QFileInfo::exists(inDataFolder) ? canWrite(inDataFolder) : canWrite(dataFolder))
        return inDataFolder;
    return privateFolder() + QLatin1Char('/') + key + QStringLiteral(".lock");
}

QString OstApplication::instanceServerPath(const QString &key, const QString &dataFolder)
{
    const QString inDataFolder = QDir(dataFolder).filePath(key);
    if (QFile::encodeName(inDataFolder).size() <= maxSocketPathBytes && canWrite(dataFolder))
        return inDataFolder;
    return privateFolder() + QLatin1Char('/') + key;
}

void OstApplication::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &OstApplication::receiveConnections);
    const QString folder = QFileInfo(m_serverPath).path();
    QString failure = notTheUsersOwn(folder);
    if (folder == m_dataFolder || isPrivateFolder(folder, true)) {
        // A socket left by a crashed instance goes first.
        QLocalServer::removeServer(m_serverPath);
        if (m_server->listen(m_serverPath))
            return;
        failure = m_server->errorString();
    }
    qWarning().noquote() << "A second start cannot hand over to this instance: no listening at" << m_serverPath
                         << ":" << failure;
    if (m_problem.isEmpty())
        m_problem = tr("A later start of %1 %2 cannot reach this window (%3: %4): it will say that this window "
                       "is not responding. Open files from this window instead.")
                        .arg(organizationName(), applicationName(), m_serverPath, failure);
}

void OstApplication::refuseHandOvers()
{
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_lock)
        m_lock->markQuitting();
    if (m_server) {
        // Connections taken before: a message on them now would be dropped after its start ended.
        for (QLocalSocket *socket : m_server->findChildren<QLocalSocket *>())
            socket->abort();
        m_server->close();
    }
    if (!m_pending.isEmpty())
        qWarning() << "Quitting; not acting on" << m_pending.size() << "handed over message(s)";
    m_pending.clear();
}

bool OstApplication::claimInstance()
{
    if (!isRunning())
        return true;
    if (!m_lock || !m_lock->tryLock())
        return false;
    listen();
    return true;
}

bool OstApplication::isRunning() const
{
    return m_server == nullptr;
}

bool OstApplication::sendMessage(const QByteArray &message, int timeoutMs)
{
    const QString folder = QFileInfo(m_serverPath).path();
    if (m_dataFolder != folder && !isPrivateFolder(folder, false))
        return false;
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    bool toldOfTheQuit = false;
    for (;;) {
        socket.connectToServer(m_serverPath, QIODevice::ReadWrite);
        if (socket.waitForConnected(timeoutMs)) {
            socket.write(message);
            socket.waitForBytesWritten(timeoutMs);
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(handOverAnswerMs))
                return socket.read(1) == QByteArray(1, handOverTaken);
            // Neither taken nor dropped: an instance still setting up its window reads it once it has.
            if (socket.state() == QLocalSocket::ConnectedState) {
                qInfo().noquote() << "The running instance has not answered at" << m_serverPath << "within"
                                  << handOverAnswerMs << "ms; it reads the message once its window stands";
                return true;
            }
            // Dropped unanswered: the instance has begun its quit, or ended.
        }
        socket.abort();
        // The lock's holder has ended: this start is the instance now.
        if (!m_lock || m_lock->tryLock())
            return false;
        const InstanceLock::Holder holder = m_lock->holder();
        if (holder.quitting) {
            // However long the quit waits for its work, this start becomes the window after it.
            if (!toldOfTheQuit)
                qInfo().noquote() << "Waiting for the running instance (process" << holder.pid << "on"
                                  << holder.host << ") to end its quit";
            toldOfTheQuit = true;
            // A new holder that is about to listen gets its moments too.
            waited.restart();
        } else if (waited.elapsed() >= handOverRetryMs) {
            // A holder that is starting listens within moments; one that does not has no working server.
            qWarning().noquote() << "The running instance (process" << holder.pid << "on" << holder.host
                                 << ") holds" << m_lock->path() << "but does not answer at" << m_serverPath;
            return false;
        }
        QThread::msleep(handOverRetryStepMs);
    }
}

void OstApplication::releaseInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock)
        m_lock->unlock();
}

void OstApplication::setHeadless(bool headless, bool logOnConsole)
{
    m_headless = headless;
    m_logOnConsole = logOnConsole;
}

bool OstApplication::postMessage(const QByteArray &message)
{
    if (m_quitting) {
        qWarning() << "Quitting; not acting on the message" << message;
        return false;
    }
    m_pending.append(message);
    QMetaObject::invokeMethod(this, &OstApplication::deliverMessages, Qt::QueuedConnection);
    return true;
}

void OstApplication::receiveConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Taken off the socket here, acted on from the event loop: what the answer to a message opens (a box
        // and its event loop) may see the second start close, and the socket go. The start ends only once it
        // is told that the message is taken; one this instance no longer takes is dropped unanswered, and the
        // start waits for this instance's end.
        const auto take = [this, socket] {
            if (postMessage(socket->readAll()))
                socket->write(&handOverTaken, 1);
            else
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        // Qt emits no aboutToClose when the peer closes, only disconnected.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            take();
    }
}

void OstApplication::connectNotify(const QMetaMethod &signal)
{
    // Messages wait for their receiver (the window, once it stands).
    if (signal == QMetaMethod::fromSignal(&OstApplication::receivedMessage))
        QMetaObject::invokeMethod(this, &OstApplication::deliverMessages, Qt::QueuedConnection);
    QApplication::connectNotify(signal);
}

void OstApplication::deliverMessages()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&OstApplication::receivedMessage)))
        return;
    // A message arriving while one is acted on (in a box's event loop) waits for it to return; only a raise,
    // which opens nothing, goes ahead, so that a start brings the window and its box to the front.
    if (m_delivering) {
        for (int i = 0; i < m_pending.size() && !m_quitting;) {
            if (m_pending.at(i).startsWith("raise"))
                Q_EMIT receivedMessage(m_pending.takeAt(i));
            else
                ++i;
        }
        return;
    }
    m_delivering = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_delivering};
    while (!m_pending.isEmpty() && !m_quitting)
        Q_EMIT receivedMessage(m_pending.takeFirst());
}

void OstApplication::showInstanceProblem(QWidget *window) const
{
    if (m_problem.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("One Window per Profile Not Kept"), m_problem,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("instanceProblemBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool OstApplication::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        Q_EMIT fileOpenRequested(static_cast<QFileOpenEvent *>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

bool OstApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportException(QStringLiteral("Oops, something has gone wrong..."), QString::fromUtf8(e.what()));
    } catch (const char *text) {
        reportException(QStringLiteral("Ouch, it looks like the programmer has made a mistake..."),
                        QString::fromUtf8(text));
    }
    QCoreApplication::exit(1);
    return false;
}

void OstApplication::reportException(const QString &title, const QString &what)
{
    const QString text = tr("Tell this to the support team, they may be able to help you:\n\"%1\"").arg(what);
    // The log keeps the text whatever becomes of the box.
    qCritical().noquote() << title << text;
    if (!m_headless) {
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
        return;
    }
    // No one could answer a box in a scripted run.
    if (!m_logOnConsole) {
        std::fprintf(stderr, "%s\n%s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}
