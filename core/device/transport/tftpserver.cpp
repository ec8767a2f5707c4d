/*
 * Serves one file, held in memory, over TFTP. The server object screens requests on its listening
 * socket and creates a transfer object for an accepted one; that object sends the file block by
 * block from its own socket, moving on when the current block is acknowledged and repeating it on
 * a timer otherwise. Transfers read the server's copy of the file by reference and report back
 * through signals, on which the server frees the client's address and passes the outcome on.
 * start() must succeed before requests are handled.
 */
#include "core/device/transport/tftpserver.h"

#include "core/preset/outsidefile.h"

#include <QDebug>
#include <QFile>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <mutex>

namespace Ost {

namespace {

// Queued connections look up argument types by name, so both must be registered before a server
// emits across threads. call_once keeps this to one run even if servers are built in several
// threads.
void registerTftpMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<QHostAddress>("QHostAddress");
        qRegisterMetaType<TftpServerProtocol *>("Ost::TftpServerProtocol*");
    });
}

} // namespace

namespace Tftp {

TftpRequest parseRequest(const QByteArray &datagram, int readCount)
{
    TftpRequest r;
    // A failed read (-1) is refused here too, and what passes is long enough for the opcode read
    // below.
    if (readCount < MinRequestSize || readCount > MaxRequestSize) {
        r.warning = QStringLiteral("Ignoring request, erroneous size: %1").arg(readCount);
        return r;
    }
    // Cutting off the buffer's zero padding keeps it from being split into extra empty items.
    // After the opcode, "a.bin", NUL, "octet", NUL splits into "a.bin", "octet" and an empty item;
    // items after the second are ignored.
    const QByteArray bytes = datagram.left(readCount);
    r.opcode = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData()));
    if (r.opcode != OpRrq) {
        r.warning = QStringLiteral("Received unsupported request, opcode: %1").arg(r.opcode);
        return r;
    }
    const QByteArray rest = bytes.mid(2);
    const QList<QByteArray> items = rest.split('\0');
    if (items.size() < 2) {
        r.warning = QStringLiteral("Malformed request, ignoring: %1").arg(QString::fromLatin1(rest.toHex()));
        return r;
    }
    r.fileName = items.at(0);
    r.mode = items.at(1);
    r.accepted = true;
    return r;
}

TftpAck parseAck(const QByteArray &datagram)
{
    TftpAck a;
    a.header = datagram.left(4);
    // Padding keeps both 16-bit reads in bounds for a short datagram; an empty one reads as opcode
    // 0 and so is no ack.
    a.header.append(QByteArray(4 - a.header.size(), '\0'));
    const auto *p = reinterpret_cast<const uchar *>(a.header.constData());
    a.isAck = qFromBigEndian<quint16>(p) == OpAck;
    a.block = qFromBigEndian<quint16>(p + 2);
    return a;
}

} // namespace Tftp

// The data is held by reference and must outlive the transfer. The block count includes the short
// block that ends a TFTP transfer: 1000 bytes take 2 blocks (512 + 488), while 1024 bytes take 3,
// the last one empty.
TftpServerProtocol::TftpServerProtocol(const QHostAddress &clientAddress, quint16 clientPort,
                                       const QByteArray &data, const QHostAddress &localAddress,
                                       int resendIntervalMs, SenderLogLimit *senderLog, QObject *parent)
    : QObject(parent), m_socket(new QUdpSocket(this)), m_data(data), m_clientAddress(clientAddress),
      m_clientPort(clientPort), m_blockCount(data.size() / Tftp::BlockSize + 1),
      m_resendTimer(new QTimer(this)), m_resendIntervalMs(resendIntervalMs), m_senderLog(senderLog)
{
    qDebug() << "Started TftpServerProtocol, preparing to send" << m_blockCount << "blocks.";
    if (!m_socket->bind(localAddress, 0))
        qWarning() << "TFTP transfer socket could not be bound:" << m_socket->errorString();
    sendBlock();
    // The first send is not counted as a resend. If no ack comes, timer ticks 1 to 5 repeat block
    // 1 and the sixth gives up, 3 seconds after the start at 500 ms.
    m_sends = 0;
    m_resendTimer->start(m_resendIntervalMs);
    connect(m_socket, &QUdpSocket::readyRead, this, &TftpServerProtocol::processAck);
    connect(m_resendTimer, &QTimer::timeout, this, &TftpServerProtocol::sendBlock);
}

void TftpServerProtocol::sendBlock()
{
    const int block = m_lastAcked + 1;
    if (++m_sends > Tftp::MaxResends) {
        qWarning().nospace() << "Maximum number of resends reached at block #" << block << ". Giving up.";
        m_resendTimer->stop();
        Q_EMIT failed(this);
        return;
    }
    QByteArray packet(4, '\0');
    qToBigEndian<quint16>(Tftp::OpData, packet.data());
    qToBigEndian<quint16>(quint16(block), packet.data() + 2);
    const qint64 offset = qint64(block - 1) * Tftp::BlockSize;
    // When the size is a multiple of 512, the last block starts at the end of the data and goes
    // out as a bare header: for 1024 bytes, block 3 has offset 1024.
    if (offset < m_data.size())
        packet.append(m_data.constData() + offset,
                      int(qMin<qint64>(Tftp::BlockSize, m_data.size() - offset)));
    m_socket->writeDatagram(packet, m_clientAddress, m_clientPort);
}

void TftpServerProtocol::sendNextBlock()
{
    sendBlock();
    m_sends = 0;
    m_resendTimer->start(m_resendIntervalMs);
}

void TftpServerProtocol::processAck()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(4);
        if (datagram.senderAddress() != m_clientAddress || datagram.senderPort() != int(m_clientPort))
            continue;
        // Anyone may send with the client's address and port: its acks are logged as any host's.
        const SenderLogScope scope(m_senderLog, m_clientAddress.toString(), SenderLogScope::LimitAlways);
        const TftpAck ack = Tftp::parseAck(datagram.data());
        if (!ack.isAck) {
            qWarning() << "Expecting ack, received unrecognised header:" << ack.header.toHex();
            continue;
        }
        // A repeated ack must not trigger a send, or every later block could go out twice; lost
        // blocks are left to the timer. An ack for block 0 also ends up here.
        if (ack.block <= m_lastAcked) {
            qDebug().nospace() << "Received repeated ack for block #" << ack.block << ". Ignoring.";
            continue;
        }
        if (ack.block > m_lastAcked + 1) {
            qWarning().nospace() << "Received ack for unsent block #" << ack.block << ". Ignoring.";
            continue;
        }
        m_lastAcked = ack.block;
        Q_EMIT progressed(this, double(ack.block) / m_blockCount);
        if (m_lastAcked < m_blockCount) {
            sendNextBlock();
        } else {
            qDebug() << "Transfer finished.";
            // The timer must be stopped before finished is emitted, as the object lives on until
            // its deferred deletion and would otherwise send again.
            m_resendTimer->stop();
            Q_EMIT finished(this);
            return;
        }
    }
}

// Takes no parent, since a QObject with a parent cannot be moved to another thread; the socket is
// a child and moves along. m_file is a QDir on the file's own path, so its dirName() is the file
// name a request has to match.
TftpServer::TftpServer(const QString &filePath, const QHostAddress &localAddress, const QHostAddress &peer,
                       quint16 port)
    : m_localAddress(localAddress), m_peer(peer), m_port(port), m_socket(new QUdpSocket(this)),
      m_file(filePath)
{
    registerTftpMetaTypes();
    QString why;
    // No more than TFTP's block numbers can carry, which is less than any firmware file's bound.
    if (!tryReadOutsideFile(m_file.absolutePath(), qMin(maxFirmwareFileBytes, Tftp::MaxFileSize), &m_data,
                            &why)) {
        qCritical().noquote()
            << QStringLiteral("Failed to read file: %1: %2").arg(m_file.absolutePath(), why);
        m_data.clear();
        return;
    }
    m_fileReadable = true;
}

TftpServer::~TftpServer() = default;

quint16 TftpServer::serverPort() const
{
    return m_socket->localPort();
}

void TftpServer::start()
{
    qDebug() << "Starting server on" << m_localAddress << "...";
    if (!m_fileReadable) {
        qWarning() << "TFTP server has no file to serve:" << m_file.absolutePath();
        Q_EMIT startFailed();
        return;
    }
    if (!m_socket->bind(m_localAddress, m_port)) {
        qWarning() << "Failed to bind TFTP socket on port" << m_port << ":" << m_socket->errorString();
        Q_EMIT startFailed();
        return;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &TftpServer::processIncomingRequest);
    Q_EMIT started();
}

void TftpServer::stop()
{
    // Drops the readyRead connection, so that a later start() does not leave the slot connected
    // twice.
    m_socket->disconnect();
    m_socket->close();
    Q_EMIT finished();
}

void TftpServer::processIncomingRequest()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray buffer(Tftp::RequestBufferSize, '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 n = m_socket->readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
        // The firmware goes to the device being updated and to no other host that asks for it. What any host
        // sends is logged within its limit, the peer's too: anyone may send with its address.
        const bool fromPeer = !m_peer.isNull() && sender.isEqual(m_peer, QHostAddress::ConvertV4MappedToIPv4);
        const SenderLogScope scope(m_senderLog, sender.toString(), SenderLogScope::LimitAlways);
        qDebug() << "Received request from" << sender << ":" << senderPort;
        if (!fromPeer) {
            qWarning().noquote() << "Ignoring request from" << sender.toString() << ": only"
                                 << m_peer.toString() << "is served";
            continue;
        }
        // A datagram longer than the buffer reads as 128 bytes, which is refused by size.
        const TftpRequest request = Tftp::parseRequest(buffer, int(n));
        if (!request.accepted) {
            qWarning().noquote() << request.warning;
            continue;
        }
        qDebug() << "Received RRQ, filename:" << request.fileName << ", mode:" << request.mode;
        if (request.mode.toLower() != "octet") {
            qWarning() << "Unsupported transfer mode, ignoring:" << request.mode;
            continue;
        }
        if (QString::fromLatin1(request.fileName) != m_file.dirName()) {
            qWarning() << "Request for unknown file:" << request.fileName;
            continue;
        }
        // A client that repeats its request before block 1 arrives must not get a second transfer.
        // The key is the address alone, so a request from another port of the same host is refused
        // as well.
        if (m_activeClients.contains(sender)) {
            qWarning().nospace() << "There is already one transfer going on to " << sender
                                 << ". Ignoring this request";
            continue;
        }
        m_activeClients.insert(sender);
        // Block 1 is sent inside this constructor, but acks and timeouts need the event loop, so
        // the connections made below miss no signal.
        auto *protocol = new TftpServerProtocol(sender, senderPort, m_data, m_localAddress,
                                                m_resendIntervalMs, m_senderLog, this);
        connect(protocol, &TftpServerProtocol::finished, this, &TftpServer::onProtocolFinished);
        connect(protocol, &TftpServerProtocol::failed, this, &TftpServer::onProtocolFailed);
        connect(protocol, &TftpServerProtocol::progressed, this, &TftpServer::onProtocolProgressed);
        Q_EMIT startingTransfer(sender);
    }
}

void TftpServer::endTransfer(TftpServerProtocol *protocol)
{
    m_activeClients.remove(protocol->peerAddress());
    // The call comes from a signal the protocol is still emitting, so deleting it at once would
    // destroy an object whose method is still running.
    protocol->deleteLater();
}

void TftpServer::onProtocolFinished(TftpServerProtocol *protocol)
{
    // The address is copied first, and endTransfer runs before the signal, so a directly connected
    // receiver finds the client already free for a new transfer.
    const QHostAddress client = protocol->peerAddress();
    endTransfer(protocol);
    Q_EMIT transferFinished(client);
}

void TftpServer::onProtocolFailed(TftpServerProtocol *protocol)
{
    const QHostAddress client = protocol->peerAddress();
    endTransfer(protocol);
    Q_EMIT transferFailed(client);
}

void TftpServer::onProtocolProgressed(TftpServerProtocol *protocol, double progress)
{
    Q_EMIT transferProgressed(progress, protocol->peerAddress());
}

} // namespace Ost
