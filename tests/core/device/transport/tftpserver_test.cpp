// The read-only TFTP server against tftp-hpa's client and against test sockets on loopback: files fetched
// whole by its peer and by no other host, resends and their limit, and the requests it refuses without an
// answer.

#include "core/device/transport/ipdataexchanger.h" // QHostAddress as a meta type
#include "core/device/transport/tftpserver.h"

#include "tests/core/device/support/filelog.h"
#include "tests/core/device/support/logcapture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace Ost;

namespace {

const QHostAddress tftpLoopback(QStringLiteral("127.0.0.1"));

// 512 is a multiple of 256, so i * 7 alone would repeat in each block. Adding i / 512 makes
// neighbouring blocks differ: byte 0 is 0 and byte 512 is 1, so a repeated or swapped block shows
// up in the comparison.
QByteArray patternBytes(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 512) & 0xFF);
    return b;
}

// A started server with its one file in a directory of its own. The directory is declared first,
// so the server is destroyed before the directory and its file are removed.
struct Served
{
    QTemporaryDir dir;
    std::unique_ptr<TftpServer> server;

    explicit Served(const QByteArray &content, int resendMs = Tftp::ResendIntervalMs,
                    const QHostAddress &peer = tftpLoopback)
    {
        QFile f(dir.filePath(QStringLiteral("firmware.bin")));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        // Closing flushes the content to disk. The server gets only the path, so the file must be
        // complete before start().
        f.close();
        // Port 0 lets the system pick a free port, so tests can run side by side. port() tells
        // which one it became.
        server = std::make_unique<TftpServer>(f.fileName(), tftpLoopback, peer, quint16(0));
        server->setResendInterval(resendMs);
        QSignalSpy started(server.get(), &TftpServer::started);
        server->start();
        // No event loop has run since start(), so the signal must be emitted from within that
        // call. The spy has to be connected before it.
        EXPECT_EQ(started.count(), 1);
    }
    quint16 port() const { return server->serverPort(); }
};

// Runs tftp-hpa's client while the event loop serves; the exit code.
int fetchWithTftp(quint16 port, const QString &name, const QString &out)
{
    QProcess tftp;
    QEventLoop loop;
    QObject::connect(&tftp, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    // A client that cannot be started emits errorOccurred but not finished. Without this
    // connection the loop would then run until the guard.
    QObject::connect(&tftp, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The client takes -c as its last option, since what follows it is the command to run.
    tftp.start(QStringLiteral("tftp"),
               {QStringLiteral("-m"), QStringLiteral("octet"), tftpLoopback.toString(), QString::number(port),
                QStringLiteral("-c"), QStringLiteral("get"), name, out});
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // guard only
    loop.exec();
    // -1 stands for a client that crashed or that is still running when the guard ends the loop.
    return tftp.state() == QProcess::NotRunning && tftp.exitStatus() == QProcess::NormalExit ? tftp.exitCode()
                                                                                             : -1;
}

// Builds opcode, name, zero, mode, zero. The zeros are appended as chars, since a string literal
// of a zero would append nothing. Passing another opcode gives a request of the same shape that is
// not a read.
QByteArray rrq(const QByteArray &name, const QByteArray &mode, quint16 opcode = Tftp::OpRrq)
{
    QByteArray b(2, '\0');
    qToBigEndian<quint16>(opcode, b.data());
    return b + name + '\0' + mode + '\0';
}

// Opcode in bytes 0 and 1, block number in bytes 2 and 3, both big-endian.
QByteArray ack(quint16 block)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint16>(Tftp::OpAck, b.data());
    qToBigEndian<quint16>(block, b.data() + 2);
    return b;
}

// The datagrams that reach the socket within the wait.
QList<QNetworkDatagram> receivedWithin(QUdpSocket &socket, int ms)
{
    QList<QNetworkDatagram> got;
    // The server lives in this thread, so it can answer only while the event loop runs. qWait runs
    // it for the full time, even when a datagram comes early, which is what makes an empty result
    // meaningful.
    QTest::qWait(ms);
    while (socket.hasPendingDatagrams())
        got << socket.receiveDatagram();
    return got;
}

std::unique_ptr<QUdpSocket> clientSocket(const QHostAddress &address = tftpLoopback)
{
    auto s = std::make_unique<QUdpSocket>();
    EXPECT_TRUE(s->bind(address, 0));
    return s;
}

} // namespace

TEST(TftpServer, TftpHpaFetchesFilesWhole)
{
    // A block shorter than 512 bytes ends a transfer. So 0 bytes take one empty block, 512 take a
    // full and an empty one, 1000 take 512 and 488, and 2577 take five full ones and one of 17.
    for (int size : {0, 512, 1000, 5 * 512 + 17}) {
        const QByteArray content = patternBytes(size);
        Served served(content);
        QSignalSpy starting(served.server.get(), &TftpServer::startingTransfer);
        QSignalSpy done(served.server.get(), &TftpServer::transferFinished);
        QList<double> progress;
        QObject::connect(served.server.get(), &TftpServer::transferProgressed,
                         [&](double p, QHostAddress) { progress << p; });
        const QString out = served.dir.filePath(QStringLiteral("out.bin"));
        ASSERT_EQ(fetchWithTftp(served.port(), QStringLiteral("firmware.bin"), out), 0) << size;
        // The client may exit before the server has read its last ack, so the end of the transfer
        // is awaited separately.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 5000));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << size;
        EXPECT_EQ(f.readAll(), content) << size;
        EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {out, served.dir.filePath("firmware.bin")}), 0);
        ASSERT_EQ(starting.count(), 1) << size;
        EXPECT_EQ(starting.at(0).at(0).value<QHostAddress>(), tftpLoopback);
        EXPECT_EQ(done.count(), 1) << size;
        // Progress is reported once per block, the closing short or empty one included: 1, 2, 2
        // and 6 for the four sizes.
        const int blocks = size / 512 + 1;
        ASSERT_EQ(progress.size(), blocks) << size;
        EXPECT_DOUBLE_EQ(progress.last(), 1.0) << size;
        // Progress counts blocks, not bytes: one of two blocks gives 0.5, where 512 of 1000 bytes
        // would give 0.512.
        if (size == 1000)
            EXPECT_DOUBLE_EQ(progress.first(), 0.5);
    }
}

TEST(TftpServer, SilentClientGetsFiveResendsThenTheTransferFails)
{
    Served served(patternBytes(1000), 20);
    QSignalSpy failed(served.server.get(), &TftpServer::transferFailed);
    OstTest::LogCapture log;
    auto client = clientSocket();
    client->writeDatagram(rrq("firmware.bin", "octet"), tftpLoopback, served.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
    // The blocks sent so far are already waiting in the socket. The further 100 ms are five resend
    // intervals, in which a resend after the failure would still show up.
    const QList<QNetworkDatagram> got = receivedWithin(*client, 100);
    ASSERT_EQ(got.size(), 6); // the block and five resends
    for (const QNetworkDatagram &d : got) {
        // Opcode 3 is data, followed by block number 1. The transfer must not move on without an
        // ack.
        EXPECT_EQ(d.data().left(4).toHex(), QByteArray("00030001"));
        EXPECT_EQ(d.data().size(), 4 + 512);
    }
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Maximum number of resends reached at block #1. Giving up.")), 1);
}

TEST(TftpServer, AcksThatDoNotAdvanceTheTransferLeaveItsResendsAlone)
{
    // 1000 bytes: block 1 of 512, block 2 of 488. After block 1 the acks of a case follow; the block then
    // out goes six times in all (once and five resends) and the one after it never.
    struct Case
    {
        const char *what;
        bool clientAcksBlock1;
        bool laterAcksFromAnotherPort;
        quint16 repeatedBlock;
    } cases[] = {
        {"the client repeats its last ack", true, false, 2},
        {"the current block acked from another port of the client's address", false, true, 1},
    };
    for (const Case &k : cases) {
        Served served(patternBytes(1000), 40);
        QSignalSpy failed(served.server.get(), &TftpServer::transferFailed);
        auto client = clientSocket();
        auto otherPort = clientSocket();
        // The mode is in capitals here and must be accepted all the same. The file name, by
        // contrast, is compared with its case.
        client->writeDatagram(rrq("firmware.bin", "OCTET"), tftpLoopback, served.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->hasPendingDatagrams(); }, 5000)) << k.what;
        const QNetworkDatagram first = client->receiveDatagram();
        ASSERT_EQ(first.data().size(), 516) << k.what;
        // Acks go to the address and port that the block came from, not to the port that took the
        // request.
        const QHostAddress transfer = first.senderAddress();
        const quint16 transferPort = quint16(first.senderPort());
        // In the first case this ack moves the transfer to block 2, so the later acks of block 1
        // are stale. In the second, block 1 stays current and the later acks carry the right
        // number but come from the wrong port.
        if (k.clientAcksBlock1)
            client->writeDatagram(ack(1), transfer, transferPort);
        QUdpSocket &acker = k.laterAcksFromAnotherPort ? *otherPort : *client;
        for (int i = 0; i < 3; ++i) {
            // Acks at about 30, 60 and 90 ms fall into the first three resend intervals of 40 ms.
            // One that triggered a resend or reset the count would bring the total above six.
            QTest::qWait(30);
            acker.writeDatagram(ack(1), transfer, transferPort);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000)) << k.what;
        // The first block was already taken from the socket, so it is put back in front. In the
        // second case it is one of the six that are counted.
        const QList<QNetworkDatagram> got = QList<QNetworkDatagram>{first} + receivedWithin(*client, 50);
        int repeated = 0, next = 0;
        for (const QNetworkDatagram &d : got) {
            const quint16 block = qFromBigEndian<quint16>(d.data().constData() + 2);
            if (block == k.repeatedBlock) {
                EXPECT_EQ(d.data().size(), 4 + (block == 1 ? 512 : 488)) << k.what;
                ++repeated;
            } else if (block == k.repeatedBlock + 1) {
                ++next;
            }
        }
        EXPECT_EQ(repeated, 6) << k.what;
        EXPECT_EQ(next, 0) << k.what;
        EXPECT_EQ(failed.count(), 1) << k.what;
        EXPECT_FALSE(otherPort->hasPendingDatagrams()) << k.what;
    }
}

TEST(TftpServer, RefusedRequestsGetNoAnswer)
{
    // One server takes all the cases, since a refused request starts no transfer that could block
    // the next one.
    Served served(patternBytes(100));
    QByteArray nine = rrq("a", "octet").left(9);
    QByteArray big = rrq(QByteArray(120, 'x'), "octet");
    big.append(QByteArray(128 - big.size(), 'y'));
    // The name must equal the file's own name, without a directory and in the same case. The
    // request without a zero has 22 bytes, so it passes the size check and is refused as
    // malformed.
    struct Case
    {
        const char *what;
        QByteArray datagram;
        const char *warning;
    } cases[] = {
        {"netascii", rrq("firmware.bin", "netascii"), "Unsupported transfer mode, ignoring:"},
        {"directory in front", rrq("tmp/firmware.bin", "octet"), "Request for unknown file:"},
        {"other case", rrq("FIRMWARE.BIN", "octet"), "Request for unknown file:"},
        {"write request", rrq("firmware.bin", "octet", 2), "Received unsupported request, opcode: 2"},
        {"9 bytes", nine, "Ignoring request, erroneous size: 9"},
        {"128 bytes", big, "Ignoring request, erroneous size: 128"},
        {"no zero", QByteArray::fromHex("0001") + QByteArray(20, 'n'), "Malformed request, ignoring:"},
    };
    for (const Case &k : cases) {
        OstTest::LogCapture log;
        auto client = clientSocket();
        client->writeDatagram(k.datagram, tftpLoopback, served.port());
        // The wait is also what lets the server read the request, so the log can be checked only
        // after it.
        EXPECT_TRUE(receivedWithin(*client, 100).isEmpty()) << k.what;
        EXPECT_EQ(log.count(QString::fromLatin1(k.warning)), 1) << k.what;
    }
}

TEST(TftpServer, OnlyThePeerIsServed)
{
    // The peer as a device's connection names it, plain or IPv4-mapped: the same host.
    for (const QString &peer : {QStringLiteral("127.0.0.1"), QStringLiteral("::ffff:127.0.0.1")}) {
        const QByteArray content = patternBytes(1500);
        Served served(content, Tftp::ResendIntervalMs, QHostAddress(peer));
        QSignalSpy starting(served.server.get(), &TftpServer::startingTransfer);
        OstTest::LogCapture log;
        // Another host asks first; the server reads its requests in order, so by the end of the peer's
        // fetch this one has had its answer, if any.
        auto other = clientSocket(QHostAddress(QStringLiteral("127.0.0.2")));
        other->writeDatagram(rrq("firmware.bin", "octet"), tftpLoopback, served.port());
        const QString out = served.dir.filePath(QStringLiteral("out.bin"));
        ASSERT_EQ(fetchWithTftp(served.port(), QStringLiteral("firmware.bin"), out), 0) << peer.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content) << peer.toStdString();
        ASSERT_EQ(starting.count(), 1) << peer.toStdString();
        // The client's address is reported in its plain form, also when the peer was given as
        // IPv4-mapped.
        EXPECT_EQ(starting.at(0).at(0).value<QHostAddress>(), tftpLoopback);
        EXPECT_FALSE(other->hasPendingDatagrams()) << peer.toStdString();
        // The warning quotes the peer in the form it was given, so the second round expects the
        // ::ffff: prefix.
        EXPECT_EQ(log.count(QStringLiteral("Ignoring request from 127.0.0.2 : only %1 is served").arg(peer)),
                  1)
            << log.all().join('\n').toStdString();
    }
}

// What any host sends is logged within its limit, the peer's requests and acks too: anyone may send with the
// peer's address.
TEST(TftpServer, WhatAnyHostSendsIsLoggedWithinItsLimit)
{
    // A resend interval of 60 s keeps resends out of this test, so what arrives after the last ack
    // is the answer to it.
    Served served(patternBytes(1000), 60000);
    OstTest::FileLog log;
    QSignalSpy starting(served.server.get(), &TftpServer::startingTransfer);
    auto other = clientSocket(QHostAddress(QStringLiteral("127.0.0.2")));
    auto peer = clientSocket();
    constexpr int Datagrams = 200;
    for (int i = 1; i <= Datagrams; ++i) {
        other->writeDatagram(rrq("firmware.bin", "octet"), tftpLoopback, served.port());
        peer->writeDatagram(rrq("other.bin", "octet"), tftpLoopback, served.port());
        // Read before the socket's buffer fills: loopback has them there at once.
        QCoreApplication::processEvents();
    }
    // Requests are read in order: once the peer's own one is served, every one before it was handled.
    peer->writeDatagram(rrq("firmware.bin", "octet"), tftpLoopback, served.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->hasPendingDatagrams(); }, 10000));
    const QNetworkDatagram first = peer->receiveDatagram();
    EXPECT_EQ(starting.count(), 1);
    // The 200 refused requests of the other host leave exactly one burst of lines, and the peer's
    // flood must not use up any of them.
    EXPECT_EQ(log.lines().filter(QStringLiteral("127.0.0.2")).size(), Ost::SenderLogLimit::DefaultBurst);
    // At least one line must be there, or the upper bound below would also hold for an empty log.
    EXPECT_GT(log.count(QStringLiteral("Request for unknown file")), 0);
    EXPECT_LE(log.count(QStringLiteral("Request for unknown file")), Ost::SenderLogLimit::DefaultBurst);

    // Acks that do not advance the transfer, then the one that does.
    for (int i = 1; i <= Datagrams; ++i) {
        // Block 1 is outstanding, so an ack of block 0 is stale. The transfer must neither move on
        // nor end because of it.
        peer->writeDatagram(ack(0), first.senderAddress(), quint16(first.senderPort()));
        QCoreApplication::processEvents();
    }
    peer->writeDatagram(ack(1), first.senderAddress(), quint16(first.senderPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->hasPendingDatagrams(); }, 10000));
    // The next datagram being block 2 also shows that none of the stale acks had block 1 sent
    // again, as that copy would have come first.
    EXPECT_EQ(qFromBigEndian<quint16>(peer->receiveDatagram().data().constData() + 2), 2);
    EXPECT_LE(log.count(QStringLiteral("Received repeated ack")), Ost::SenderLogLimit::DefaultBurst);
}

TEST(TftpServer, OneTransferPerClientAddress)
{
    // With 1000 ms between resends the unanswered transfer is still going on when the second
    // request arrives.
    Served served(patternBytes(2000), 1000);
    QSignalSpy starting(served.server.get(), &TftpServer::startingTransfer);
    auto a = clientSocket();
    a->writeDatagram(rrq("firmware.bin", "octet"), tftpLoopback, served.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->hasPendingDatagrams(); }, 2000));
    a->receiveDatagram();

    OstTest::LogCapture log;
    // This socket has the same address but another port. Transfers are told apart by address, so
    // the second request is refused.
    auto again = clientSocket();
    again->writeDatagram(rrq("firmware.bin", "octet"), tftpLoopback, served.port());
    EXPECT_TRUE(receivedWithin(*again, 100).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("There is already one transfer going on to")), 1);
    EXPECT_EQ(starting.count(), 1);
}

TEST(TftpServer, UnreadableOrOversizedFilesAreNeverServed)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() sets the length without any data being written, so the limit can be tested to
        // the byte.
        ASSERT_TRUE(f.resize(Tftp::MaxFileSize + 1));
    }
    const QString exact = dir.filePath(QStringLiteral("exact.bin"));
    {
        QFile f(exact);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(Tftp::MaxFileSize));
    }
    struct Case
    {
        QString path;
        bool served;
    } cases[] = {{dir.filePath(QStringLiteral("missing.bin")), false},
                 {dir.path(), false},
                 {big, false},
                 {exact, true}};
    for (const Case &k : cases) {
        OstTest::LogCapture log;
        TftpServer server(k.path, tftpLoopback, tftpLoopback, 0);
        QSignalSpy started(&server, &TftpServer::started);
        QSignalSpy failed(&server, &TftpServer::startFailed);
        server.start();
        EXPECT_EQ(started.count(), k.served ? 1 : 0) << k.path.toStdString();
        EXPECT_EQ(failed.count(), k.served ? 0 : 1) << k.path.toStdString();
        // Connected after start(), so only the signal of stop() is counted. It comes once even
        // where the start has failed.
        QSignalSpy finished(&server, &TftpServer::finished);
        server.stop();
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(TftpServer, RequestAndAckParsing)
{
    // Options after the mode do not get a request refused, and they do not end up in the mode.
    const TftpRequest r = Tftp::parseRequest(rrq("f", "octet") + "blksize" + '\0' + "1024" + '\0', 25);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.fileName, QByteArray("f"));
    EXPECT_EQ(r.mode, QByteArray("octet"));
    // A failed socket read reports size -1. The request must be refused by that size, however long
    // the buffer is.
    EXPECT_FALSE(Tftp::parseRequest(QByteArray(128, '\0'), -1).accepted);
    // The fifth byte is ignored. The block is unsigned: 0xFFFE is 65534, not -2.
    const TftpAck a = Tftp::parseAck(QByteArray::fromHex("0004fffe99"));
    EXPECT_TRUE(a.isAck);
    EXPECT_EQ(a.block, 0xFFFE);
    // A datagram shorter than four bytes has its header filled up with zeros, so it can be
    // examined without reading past its end.
    const TftpAck error = Tftp::parseAck(QByteArray::fromHex("0005"));
    EXPECT_FALSE(error.isAck);
    EXPECT_EQ(error.header, QByteArray::fromHex("00050000"));
}
