// The version-1 strategy with its TFTP server in a worker thread: a scripted version-1 device on real UDP
// that fetches the firmware with tftp-hpa's client, another host that gets nothing, and the ways the server
// side ends before anything was sent.

#include "tests/core/device/firmware/udpbench.h"
#include "tests/core/device/support/logcapture.h"

#include <gtest/gtest.h>

using Ost::FirmwareUploader;

namespace {

using udptest::Fetch;
using udptest::fetchFirmware;
using udptest::readAll;
using udptest::UdpBench;
using udptest::udpLoopback;

} // namespace

// Each case gets its own bench and runs one whole update, from the start to the uploader's end.
// The cases differ in whether the device goes away after the fetch and whether it returns, which
// decides if "Processing..." appears and how the run ends.
TEST(V1UploadStrategy, DeviceFetchesTheFirmwareByTftpAndComesBack)
{
    struct Case
    {
        const char *what;
        Fetch fetch;
        QByteArray file;
        // What the client must end up with. fwuFile(2000) is 2008 bytes, and the 8-byte tag
        // ")KYR)FWU" is not served, so 2000 bytes arrive. The image without a tag is served whole;
        // its 1024 bytes are exactly two TFTP blocks of 512, so an empty third block has to mark
        // the end.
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
        // An ASSERT leaves the whole test, so a case that never ends also skips the cases after
        // it; the streamed text tells which one it was.
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{k.end}) << k.what;
        EXPECT_EQ(bench.titles, k.titles) << k.what;
        EXPECT_EQ(bench.switches, 1) << k.what;
        ASSERT_TRUE(bench.client) << k.what;
        // The uploader's end and the exit of the client process are separate events. The output
        // file and exit code are read only after this wait, whose result is ignored because the
        // client may already have finished.
        bench.client->waitForFinished(5000);
        EXPECT_EQ(bench.client->exitCode(), 0) << k.what;
        EXPECT_EQ(readAll(bench.out), k.served) << k.what;
        // The last tenth of the progress belongs to the device's return: a device that stays away
        // leaves the maximum at 0.9, although its transfer was complete.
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

TEST(V1UploadStrategy, AnotherHostGetsNothingAndNoTransferEndsInInitFail)
{
    UdpBench bench(Fetch::Never);
    // Nobody entitled to the file asks for it here, so the run is expected to end through this
    // time-out, 1.5 seconds, well inside the guard of runToEnd.
    bench.uploader.setInitialisationTimeout(1500);
    // When the server runs, a host on 127.0.0.2 asks for the file by hand.
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QByteArray fetched;
    bool otherDone = false;
    // A small but complete TFTP client, so that a server which did serve this host would be led
    // through the whole transfer and be noticed. It drops the 4 header bytes, then acknowledges
    // (opcode 4) the block number found in bytes 2 and 3, to whichever port the datagram came
    // from. It doesn't look at the opcode, so the text of an error reply would land in fetched as
    // well.
    QObject::connect(&other, &QUdpSocket::readyRead, [&] {
        while (other.hasPendingDatagrams()) {
            QByteArray d(int(other.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            other.readDatagram(d.data(), d.size(), &from, &port);
            fetched += d.mid(4);
            other.writeDatagram(QByteArray::fromHex("0004") + d.mid(2, 2), from, port);
            // A data block shorter than 512 bytes is the last. The 600-byte file would come as
            // datagrams of 516 and 92 bytes, and the second would set the flag.
            otherDone = d.size() < 4 + 512;
        }
    });
    // A read request: opcode 1, the file name and the mode, each closed by a zero byte. The zeros
    // are appended as byte arrays because a string literal converted to QByteArray ends at its
    // first zero. The title check keeps the later "Init Fail" report from sending a second
    // request, which would disturb the count of log lines below.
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
    EXPECT_FALSE(otherDone);
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Aborted});
    EXPECT_EQ(bench.titles, (QStringList{"Preparing...", "Init Fail"}));
    EXPECT_EQ(
        bench.uploader.statusText(),
        QStringLiteral("<b>Error:</b> The firmware update could not be initialized.\nThis may have happened "
                       "because of a conflict with your system's firewall."));
    EXPECT_EQ(log.count(QStringLiteral("Ignoring request from 127.0.0.2 : only 127.0.0.1 is served")), 1);
    EXPECT_TRUE(bench.progress.isEmpty());
}

TEST(V1UploadStrategy, ServerSideFailuresAbortBeforeAnythingIsSent)
{
    struct Case
    {
        const char *what;
        // The first case's file is the 8-byte tag alone, so no image remains behind it to be
        // served.
        QByteArray file;
        bool portTaken;
        QHostAddress device;
        const char *text;
    } cases[] = {
        {"a firmware file that cannot be copied", QByteArray(")KYR)FWU"), false, udpLoopback,
         "<b>Error:</b> The firmware file could not be prepared for the update."},
        {"a server that cannot start", uploadtest::fwuFile(100), true, udpLoopback,
         "<b>Error:</b> Failed to initialize the server for firmware update."},
        // No local address toward the device: the server would listen on every interface.
        {"a device without address", uploadtest::fwuFile(100), false, QHostAddress(),
         "<b>Error:</b> No IP to retain."},
    };
    for (const Case &k : cases) {
        // A version-1 device that is never reached: nothing may be sent.
        uploadtest::V2Bench bench(1, Ost::V1, k.device);
        // Declared outside the if so that the socket holds its port until the end of the
        // iteration; inside the block it would be closed before the server tries to bind. The port
        // set here replaces the free one chosen by the bench.
        QUdpSocket taken;
        if (k.portTaken) {
            ASSERT_TRUE(taken.bind(udpLoopback, 0));
            bench.uploader.setTftpPort(taken.localPort());
        }
        OstTest::LogCapture log;
        bench.uploader.identifyFirmware(uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), k.file));
        bench.uploader.start(&bench.device, nullptr, true);
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        // The condition never holds, so this simply lets events run for 100 ms. A datagram or
        // status that came after the end would then still be seen by the checks below.
        OstTest::waitUntil([] { return false; }, 100);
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
    // The repository hands out one path per call, so a second request for a bootloader would get
    // an empty path.
    bench.repository.paths =
        QStringList{uploadtest::writeFile(bench.dir, QStringLiteral("v1bl.bin"), bootloader)};
    const QString out = bench.dir.filePath(QStringLiteral("fetched.bin"));
    QProcess *client = nullptr;
    // The device, switched into the update, fetches the image.
    QObject::connect(&bench.uploader, &FirmwareUploader::logOutputAvailable, [&] {
        // The status signal can come more than once under the same title; the check of client
        // keeps a second fetch from starting.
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
    // One transfer, to component 0 with mode 1, went over the device protocol: the bootloader, all
    // 900 bytes of it. The firmware itself doesn't show up among these writes, since the device
    // fetches it by TFTP.
    EXPECT_EQ(bench.imageTransfers(), QStringList{"0:1"});
    EXPECT_EQ(bench.comm.device.writes.value(uploadtest::FirmwareMsg), QList<QByteArray>{bootloader});
    ASSERT_TRUE(client);
    client->waitForFinished(5000);
    EXPECT_EQ(readAll(out), file);
}

TEST(V1UploadStrategy, UploaderDestroyedWhileTheServerRunsStopsItsThread)
{
    UdpBench bench(Fetch::Never);
    // A separate uploader on the heap, so that it can be deleted in the middle of a run while the
    // bench keeps the device, repository and directory it uses alive.
    auto *uploader = new FirmwareUploader(QStringLiteral("tftp_tmp"), &bench.repository);
    uploader->setTftpPort(uploadtest::freeUdpPort());
    uploader->identifyFirmware(
        uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), uploadtest::fwuFile(50)));
    bool serving = false;
    QObject::connect(uploader, &FirmwareUploader::logOutputAvailable, [&] { serving = true; });
    uploader->start(bench.device.get(), nullptr, true);
    // Both conditions are needed to delete at the right moment: the uploader has reported and the
    // device has been switched. With Fetch::Never no client comes, so the server is still waiting
    // then.
    ASSERT_TRUE(OstTest::waitUntil([&] { return serving && bench.switches == 1; }));
    const quint16 port = uploader->tftpPort();
    delete uploader;
    OstTest::waitUntil([] { return false; }, 100);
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
    // Only neighbouring "Uploading..." titles are merged, as their number depends on the progress
    // of the transfer. Other repeats stay, which is why "Initiating..." and "Done" are each
    // expected twice.
    for (const QString &t : bench.titles)
        if (distinct.isEmpty() || distinct.last() != t || t != QLatin1String("Uploading..."))
            distinct << t;
    EXPECT_EQ(distinct, (QStringList{"Preparing...", "Uploading...", "Initiating...", "Initiating...",
                                     "Processing...", "Done", "Done"}));
    EXPECT_EQ(bench.switches, 1);
    // Unlike the TFTP path, this one sends the file with its tag: one write of 1208 bytes for a
    // body of 1200.
    EXPECT_EQ(bench.udp.messages().writes.value(uploadtest::FirmwareMsg), QList<QByteArray>{file});
    EXPECT_DOUBLE_EQ(bench.progress.last(), 1.0);
}
