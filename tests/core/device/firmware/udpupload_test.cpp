// The version-1 strategy with its TFTP server in a worker thread: a scripted version-1 device on real UDP
// that fetches the firmware with tftp-hpa's client, another host whose fetch does not count, and the ways the
// server side ends before anything was sent.

#include "core/device/firmware/firmwareuploader.h"
#include "core/device/transport/ipdataexchanger.h"

#include "tests/core/device/firmware/uploadbench.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

using Ost::FirmwareUploader;

namespace {

const QHostAddress udpLoopback(QStringLiteral("127.0.0.1"));

// tftp-hpa's client fetching firmware.bin from the strategy's server.
QProcess *fetchFirmware(QObject *parent, quint16 port, const QString &out)
{
    auto *p = new QProcess(parent);
    p->start(QStringLiteral("tftp"),
             {QStringLiteral("-m"), QStringLiteral("octet"), udpLoopback.toString(), QString::number(port),
              QStringLiteral("-c"), QStringLiteral("get"), QStringLiteral("firmware.bin"), out});
    return p;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The switch into the update: a V1 record of type 0 whose value is the update guard.
bool isSwitch(const QByteArray &datagram)
{
    if (datagram.size() != 12 && datagram.size() != 16)
        return false;
    const QByteArray r = datagram.right(12);
    return qFromLittleEndian<quint16>(r.constData()) == 0 &&
           qFromLittleEndian<quint16>(r.constData() + 8) == 0xA55A;
}

enum class Fetch
{
    WhileOnline, // fetches at once and stays reachable
    WhileAway,   // falls silent, fetches, comes back
    AwayForGood, // falls silent, fetches, never returns
    Never        // answers the switch and does nothing
};

// V2: the switch is a message of type 12 from the program.
bool isV2Switch(const QByteArray &datagram)
{
    if (!Ost::isBasicHeaderDatagram(datagram))
        return false;
    const Ost::BasicHeader h(datagram);
    return h.messageType() == uploadtest::DeviceStateMsg && !h.flag(Ost::BasicHeader::RES);
}

struct UdpBench
{
    // A version-2 device answers the switch, falls silent past the connection time-out and answers again.
    explicit UdpBench(Fetch fetch, int version = Ost::V1)
        : fetch(fetch), udp(version, 0xBEEF), exchanger(udpLoopback, version, nullptr, udp.port(), 40)
    {
        Ost::DeviceCommunicator::registerMetaTypes();
        exchanger.setEngineTimings({400, 40});
        exchanger.setWatchlist({udp.address()});
        bool discovered = false;
        QObject::connect(&exchanger, &Ost::IpDataExchanger::newProtocolStarted, [&] { discovered = true; });
        exchanger.init();
        backuptest::spinUntil([&] { return discovered; });
        device = std::make_unique<Ost::DirectlyConnectedDevice>(&exchanger, Ost::ConnectionInfo(udpLoopback),
                                                                udp.uniqueId(), version);
        udp.messages().answerPayloads[uploadtest::VersionMsg] =
            QByteArray::fromHex("0000aaaaaaaa0100000001000000");
        device->init(backuptest::kyrDeviceData(), nullptr, nullptr, 1, {}, nullptr);
        // What the device manager does: the transport's online state goes to the device, and a device back
        // online has its data read again.
        QObject::connect(&exchanger, &Ost::IpDataExchanger::onlineStateChanged,
                         [this](QHostAddress, uint, int, bool online) {
                             device->setOnline(online);
                             if (online)
                                 Q_EMIT device->deviceDataChanged(device.get());
                             else if (udp.version() == Ost::V2)
                                 QTimer::singleShot(150, &udp, [this] { udp.setSilent(false); });
                             else if (this->fetch != Fetch::WhileOnline)
                                 startFetch();
                         });
        udp.script = [this](const QByteArray &datagram) {
            if (udp.version() == Ost::V2) {
                if (isV2Switch(datagram)) {
                    ++switches;
                    QTimer::singleShot(0, &udp, [this] { udp.setSilent(true); });
                }
                return false;
            }
            if (!isSwitch(datagram))
                return false;
            ++switches;
            if (this->fetch == Fetch::WhileOnline)
                startFetch();
            else if (this->fetch != Fetch::Never)
                udp.setSilent(true);
            return false;
        };
        uploader.setTimeout(3000);
        uploader.setTftpPort(uploadtest::freeUdpPort());
        uploader.setTftpResendInterval(100);
        QObject::connect(&uploader, &FirmwareUploader::logOutputAvailable, [this](const QString &text) {
            titles << uploader.statusTitle();
            texts << text;
        });
        QObject::connect(&uploader, &FirmwareUploader::finished,
                         [this](FirmwareUploader::Status s) { ends << s; });
        QObject::connect(&uploader, &FirmwareUploader::transferProgressed,
                         [this](double p) { progress << p; });
    }
    ~UdpBench()
    {
        if (client)
            client->waitForFinished(5000);
        backuptest::spinUntil([] { return false; }, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startFetch()
    {
        if (client)
            return;
        client = fetchFirmware(&uploader, uploader.tftpPort(), out);
        QObject::connect(client, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), [this] {
            if (fetch == Fetch::WhileAway)
                QTimer::singleShot(100, &udp, [this] { udp.setSilent(false); });
        });
    }
    bool runToEnd(int guardMs = 20000)
    {
        return backuptest::spinUntil([this] { return !ends.isEmpty(); }, guardMs);
    }
    void start(const QByteArray &file)
    {
        uploader.identifyFirmware(uploadtest::writeFile(dir, QStringLiteral("fw.bin"), file));
        uploader.start(device.get(), nullptr, true);
    }

    Fetch fetch;
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("fetched.bin"));
    OstTest::ScriptedUdpDevice udp;
    Ost::IpDataExchanger exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    uploadtest::FakeBootloaderRepository repository;
    FirmwareUploader uploader{QStringLiteral("tftp_tmp"), &repository};
    QProcess *client = nullptr;
    int switches = 0;
    QStringList titles, texts;
    QList<FirmwareUploader::Status> ends;
    QList<double> progress;
};

} // namespace

TEST(V1UploadStrategy, DeviceFetchesTheFirmwareByTftpAndComesBack)
{
    struct Case
    {
        const char *what;
        Fetch fetch;
        QByteArray file;
        QByteArray served;
        FirmwareUploader::Status end;
        QStringList titles;
    } cases[] = {
        {"away during the update: the uploader waits",
         Fetch::WhileAway,
         uploadtest::fwuFile(2000),
         uploadtest::fwuFile(2000).mid(8),
         FirmwareUploader::Succeeded,
         {"Preparing...", "Uploading...", "Upload Complete", "Processing...", "Done"}},
        {"still online: done at once",
         Fetch::WhileOnline,
         uploadtest::v1ImageFile(1024),
         uploadtest::v1ImageFile(1024),
         FirmwareUploader::Succeeded,
         {"Preparing...", "Uploading...", "Upload Complete", "Done"}},
        {"never back",
         Fetch::AwayForGood,
         uploadtest::fwuFile(700),
         uploadtest::fwuFile(700).mid(8),
         FirmwareUploader::Incomplete,
         {"Preparing...", "Uploading...", "Upload Complete", "Processing...", "Device Missing"}},
    };
    for (const Case &k : cases) {
        UdpBench bench(k.fetch);
        ASSERT_TRUE(bench.device->isOnline());
        OstTest::LogCapture log;
        bench.start(k.file);
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{k.end}) << k.what;
        EXPECT_EQ(bench.titles, k.titles) << k.what;
        EXPECT_EQ(bench.switches, 1) << k.what;
        ASSERT_TRUE(bench.client) << k.what;
        bench.client->waitForFinished(5000);
        EXPECT_EQ(bench.client->exitCode(), 0) << k.what;
        EXPECT_EQ(readAll(bench.out), k.served) << k.what;
        EXPECT_DOUBLE_EQ(*std::max_element(bench.progress.cbegin(), bench.progress.cend()),
                         k.end == FirmwareUploader::Succeeded ? 1.0 : 0.9)
            << k.what;
        if (k.fetch == Fetch::WhileOnline)
            EXPECT_EQ(log.count(QStringLiteral("Device is already online, finishing update immediately.")),
                      1);
        if (k.end == FirmwareUploader::Incomplete)
            EXPECT_EQ(
                bench.uploader.statusText(),
                QStringLiteral("<b>Warning:</b> The firmware update seems to have worked, but the device "
                               "cannot be found back on the network."));
        else
            EXPECT_EQ(bench.texts.last(), QStringLiteral("Amp is now up and running with the new firmware."));
    }
}

TEST(V1UploadStrategy, AnotherHostsFetchDoesNotCountAndNoTransferEndsInInitFail)
{
    UdpBench bench(Fetch::Never);
    bench.uploader.setInitialisationTimeout(1500);
    // When the server runs, a host on 127.0.0.2 fetches the file by hand.
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QByteArray fetched;
    bool otherDone = false;
    QObject::connect(&other, &QUdpSocket::readyRead, [&] {
        while (other.hasPendingDatagrams()) {
            QByteArray d(int(other.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            other.readDatagram(d.data(), d.size(), &from, &port);
            fetched += d.mid(4);
            other.writeDatagram(QByteArray::fromHex("0004") + d.mid(2, 2), from, port);
            otherDone = d.size() < 4 + 512;
        }
    });
    QObject::connect(&bench.uploader, &FirmwareUploader::logOutputAvailable, [&] {
        if (bench.uploader.statusTitle() == QLatin1String("Preparing..."))
            other.writeDatagram(QByteArray::fromHex("0001") + "firmware.bin" + QByteArray(1, '\0') + "octet" +
                                    QByteArray(1, '\0'),
                                udpLoopback, bench.uploader.tftpPort());
    });
    OstTest::LogCapture log;
    const QByteArray file = uploadtest::v1ImageFile(600);
    bench.start(file);
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(fetched, file);
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Aborted});
    EXPECT_EQ(bench.titles, (QStringList{"Preparing...", "Init Fail"}));
    EXPECT_EQ(
        bench.uploader.statusText(),
        QStringLiteral("<b>Error:</b> The firmware update could not be initialized.\nThis may have happened "
                       "because of a conflict with your system's firewall."));
    EXPECT_GE(log.count(QStringLiteral("TFTP transfer to another host than the device ignored")), 1);
    EXPECT_TRUE(bench.progress.isEmpty());
}

TEST(V1UploadStrategy, ServerSideFailuresAbortBeforeAnythingIsSent)
{
    struct Case
    {
        const char *what;
        QByteArray file;
        bool portTaken;
        const char *text;
    } cases[] = {
        {"a firmware file that cannot be copied", QByteArray(")KYR)FWU"), false,
         "<b>Error:</b> The firmware file could not be prepared for the update."},
        {"a server that cannot start", uploadtest::fwuFile(100), true,
         "<b>Error:</b> Failed to initialize the server for firmware update."},
    };
    for (const Case &k : cases) {
        // A version-1 device that is never reached: nothing may be sent.
        uploadtest::V2Bench bench(1, Ost::V1);
        QUdpSocket taken;
        if (k.portTaken) {
            ASSERT_TRUE(taken.bind(udpLoopback, 0));
            bench.uploader.setTftpPort(taken.localPort());
        }
        OstTest::LogCapture log;
        bench.uploader.identifyFirmware(uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), k.file));
        bench.uploader.start(&bench.device, nullptr, true);
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        backuptest::spinUntil([] { return false; }, 100);
        EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Aborted}) << k.what;
        EXPECT_EQ(bench.titles, QStringList{"Init Fail"}) << k.what;
        EXPECT_EQ(bench.uploader.statusText(), QString::fromLatin1(k.text)) << k.what;
        EXPECT_TRUE(bench.comm.device.received.isEmpty()) << k.what;
    }
}

TEST(V2toV1DowngradeStrategy, BootloaderFirstThenTheVersion1Upload)
{
    uploadtest::V2Bench bench;
    const QByteArray bootloader(900, 'd');
    bench.repository.paths =
        QStringList{uploadtest::writeFile(bench.dir, QStringLiteral("v1bl.bin"), bootloader)};
    const QString out = bench.dir.filePath(QStringLiteral("fetched.bin"));
    QProcess *client = nullptr;
    // The device, switched into the update, fetches the image.
    QObject::connect(&bench.uploader, &FirmwareUploader::logOutputAvailable, [&] {
        if (bench.uploader.statusTitle() == QLatin1String("Preparing...") && !client)
            client = fetchFirmware(&bench.uploader, bench.uploader.tftpPort(), out);
    });
    const QByteArray file = uploadtest::v1ImageFile(1500);
    bench.uploader.identifyFirmware(uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), file));
    bench.uploader.start(&bench.device, nullptr, true);
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Succeeded});
    EXPECT_EQ(bench.titles,
              (QStringList{"Downgrading BL...", "Preparing...", "Uploading...", "Upload Complete", "Done"}));
    EXPECT_EQ(bench.imageTransfers(), QStringList{"0:1"});
    EXPECT_EQ(bench.comm.device.writes.value(uploadtest::FirmwareMsg), QList<QByteArray>{bootloader});
    ASSERT_TRUE(client);
    client->waitForFinished(5000);
    EXPECT_EQ(readAll(out), file);
}

TEST(V1UploadStrategy, UploaderDestroyedWhileTheServerRunsStopsItsThread)
{
    UdpBench bench(Fetch::Never);
    auto *uploader = new FirmwareUploader(QStringLiteral("tftp_tmp"), &bench.repository);
    uploader->setTftpPort(uploadtest::freeUdpPort());
    uploader->identifyFirmware(
        uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), uploadtest::fwuFile(50)));
    bool serving = false;
    QObject::connect(uploader, &FirmwareUploader::logOutputAvailable, [&] { serving = true; });
    uploader->start(bench.device.get(), nullptr, true);
    ASSERT_TRUE(backuptest::spinUntil([&] { return serving && bench.switches == 1; }));
    const quint16 port = uploader->tftpPort();
    delete uploader;
    backuptest::spinUntil([] { return false; }, 100);
    // The port is free again: the server and its socket are gone.
    QUdpSocket probe;
    EXPECT_TRUE(probe.bind(udpLoopback, port));
}

TEST(V2UploadStrategy, OverUdpTheDeviceFallsSilentThroughItsRestart)
{
    UdpBench bench(Fetch::Never, Ost::V2);
    ASSERT_TRUE(bench.device->isOnline());
    const QByteArray file = uploadtest::fwuFile(1200);
    bench.start(file);
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Succeeded});
    QStringList distinct;
    for (const QString &t : bench.titles)
        if (distinct.isEmpty() || distinct.last() != t || t != QLatin1String("Uploading..."))
            distinct << t;
    EXPECT_EQ(distinct, (QStringList{"Preparing...", "Uploading...", "Initiating...", "Initiating...",
                                     "Processing...", "Done", "Done"}));
    EXPECT_EQ(bench.switches, 1);
    EXPECT_EQ(bench.udp.messages().writes.value(uploadtest::FirmwareMsg), QList<QByteArray>{file});
    EXPECT_DOUBLE_EQ(bench.progress.last(), 1.0);
}
