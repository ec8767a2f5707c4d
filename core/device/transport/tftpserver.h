#pragma once

// A read-only TFTP server (RFC 1350) for one file and one peer: read requests in octet mode for exactly that
// file name from the peer's address, each carried out on a socket of its own. Nothing is ever written and no
// error packet is ever sent: refused requests are logged and get no answer. Lives in the thread it is moved
// to; its signals are meant to be queued to the GUI thread.

#include "core/log/senderloglimit.h"

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;
class QUdpSocket;

namespace Ost {

// A datagram received on the server port, as the server reads it.
struct TftpRequest
{
    bool accepted = false; // a well-formed read request; name and mode still to be checked
    QString warning;       // why it was refused, as logged
    quint16 opcode = 0;
    QByteArray fileName;
    QByteArray mode;
};

// An acknowledgement as a transfer reads it: the first 4 bytes, zero-filled.
struct TftpAck
{
    bool isAck = false; // bytes 0-1 are 00 04
    quint16 block = 0;
    QByteArray header; // the 4 bytes read
};

namespace Tftp {
constexpr quint16 ServerPort = 69;
constexpr quint16 OpRrq = 1;
constexpr quint16 OpData = 3;
constexpr quint16 OpAck = 4;
constexpr int BlockSize = 512;
constexpr int ResendIntervalMs = 500;
constexpr int MaxResends = 5;
constexpr int MinRequestSize = 10;
constexpr int MaxRequestSize = 127;
constexpr int RequestBufferSize = 128;
// Block numbers are 16 bits.
constexpr qint64 MaxFileSize = qint64(65535) * BlockSize - 1;

// The request in the first readCount bytes of a datagram (cut to 128 bytes by the reader); readCount -1 for
// a failed read.
TftpRequest parseRequest(const QByteArray &datagram, int readCount);
TftpAck parseAck(const QByteArray &datagram);
} // namespace Tftp

class TftpServerProtocol : public QObject
{
    Q_OBJECT
public:
    // Sends block 1 at once from a socket of its own on the local address. What the client's datagrams make
    // it log counts against the client under the limit (see SenderLogScope).
    TftpServerProtocol(const QHostAddress &clientAddress, quint16 clientPort, const QByteArray &data,
                       const QHostAddress &localAddress, int resendIntervalMs, SenderLogLimit *senderLog,
                       QObject *parent);

    QHostAddress peerAddress() const { return m_clientAddress; }
    int blockCount() const { return m_blockCount; }

Q_SIGNALS:
    void finished(Ost::TftpServerProtocol *protocol);
    void failed(Ost::TftpServerProtocol *protocol);
    // Acknowledged blocks over all blocks, 0 to 1.
    void progressed(Ost::TftpServerProtocol *protocol, double progress);

private Q_SLOTS:
    void processAck();
    void sendBlock();

private:
    void sendNextBlock();

    QUdpSocket *m_socket;
    const QByteArray &m_data;
    QHostAddress m_clientAddress;
    quint16 m_clientPort;
    int m_blockCount;
    quint16 m_lastAcked = 0;
    QTimer *m_resendTimer;
    int m_sends = 0;
    int m_resendIntervalMs;
    QPointer<SenderLogLimit> m_senderLog;
};

class TftpServer : public QObject
{
    Q_OBJECT
public:
    // Reads the file whole. A file that cannot be read, or that needs more than 65535 blocks, is never
    // served: start() then emits startFailed. Only requests from the peer's address are served (an
    // IPv4-mapped form counts as the same address); a null peer is served nothing.
    TftpServer(const QString &filePath, const QHostAddress &localAddress, const QHostAddress &peer,
               quint16 port = Tftp::ServerPort);
    ~TftpServer() override;

    // For transfers started afterwards.
    void setResendInterval(int ms) { m_resendIntervalMs = ms; }
    bool fileReadable() const { return m_fileReadable; }
    // The bound port once started (the given one, or the system's choice for 0).
    quint16 serverPort() const;

Q_SIGNALS:
    void startingTransfer(QHostAddress destination);
    void transferFinished(QHostAddress destination);
    void transferFailed(QHostAddress destination);
    void transferProgressed(double progress, QHostAddress destination);
    void finished();
    void started();
    void startFailed();

public Q_SLOTS:
    void start();
    // Running transfers go on to their end on their own sockets.
    void stop();

private Q_SLOTS:
    void processIncomingRequest();
    void onProtocolFinished(Ost::TftpServerProtocol *protocol);
    void onProtocolFailed(Ost::TftpServerProtocol *protocol);
    void onProtocolProgressed(Ost::TftpServerProtocol *protocol, double progress);

private:
    void endTransfer(TftpServerProtocol *protocol);

    QHostAddress m_localAddress;
    QHostAddress m_peer;
    quint16 m_port;
    QUdpSocket *m_socket;
    QDir m_file;
    QByteArray m_data;
    bool m_fileReadable = false;
    QSet<QHostAddress> m_activeClients;
    int m_resendIntervalMs = Tftp::ResendIntervalMs;
    // Lines about the requests of hosts other than the peer, per host.
    SenderLogLimit *m_senderLog = new SenderLogLimit(this);
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::TftpServerProtocol *)
