#include "app/ostapplication.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSharedMemory>
#include <QThread>

#include <cstdio>
#include <exception>

namespace {

// How long a second start keeps trying to reach a first instance that holds the segment, and how often.
constexpr int handOverRetryMs = 3000;
constexpr int handOverRetryStepMs = 20;

} // namespace

OstApplication::OstApplication(const QString &organisation, const QString &application, int &argc,
                               char **argv)
    : QApplication(argc, argv), m_key(instanceKey(organisation, application))
{
    m_sharedMemory = new QSharedMemory(m_key, this);
    setOrganizationName(organisation);
    setApplicationName(application);

    // A segment left by a crashed first instance survives it: attaching and detaching removes it when nobody
    // else is attached, while a live owner keeps its segment.
    if (m_sharedMemory->attach())
        m_sharedMemory->detach();

    if (m_sharedMemory->create(1, QSharedMemory::ReadWrite)) {
        QLocalServer::removeServer(m_key);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->listen(m_key);
        connect(m_server, &QLocalServer::newConnection, this, &OstApplication::receiveConnections);
    }
}

OstApplication::~OstApplication() = default;

QString OstApplication::instanceKey(const QString &organisation, const QString &application)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("OstApplication");
    hash.addData(organisation.toUtf8());
    hash.addData(application.toUtf8());
    return QString::fromLatin1(hash.result().toBase64()).replace(QLatin1Char('/'), QLatin1Char('_'));
}

bool OstApplication::isRunning() const
{
    return m_server == nullptr;
}

bool OstApplication::sendMessage(const QByteArray &message, int timeoutMs)
{
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        socket.connectToServer(m_key, QIODevice::ReadWrite);
        if (socket.waitForConnected(timeoutMs))
            break;
        // The first instance holds the segment a moment before its server listens: while the segment's owner
        // lives, its server is coming.
        if (waited.elapsed() >= handOverRetryMs || !segmentHasOwner())
            return false;
        socket.abort();
        QThread::msleep(handOverRetryStepMs);
    }
    socket.write(message);
    return socket.waitForBytesWritten(timeoutMs);
}

bool OstApplication::segmentHasOwner()
{
    // Detaching the last attachment removes the segment, so a dead owner's segment is gone by the next look.
    if (!m_sharedMemory->attach(QSharedMemory::ReadOnly))
        return false;
    m_sharedMemory->detach();
    return true;
}

void OstApplication::releaseInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_sharedMemory->isAttached())
        m_sharedMemory->detach();
}

void OstApplication::setHeadless(bool headless, bool logOnConsole)
{
    m_headless = headless;
    m_logOnConsole = logOnConsole;
}

void OstApplication::receiveConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket] { Q_EMIT receivedMessage(socket->readAll()); });
        // Qt emits no aboutToClose when the peer closes, only disconnected.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            Q_EMIT receivedMessage(socket->readAll());
    }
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
