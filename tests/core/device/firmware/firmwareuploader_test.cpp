// The firmware uploader and its version-2 strategies against the scripted device on the loopback
// communicator: the status titles in order, bootloaders per component, the restart, the backup around the
// update, and every failure ending once.

#include "core/device/firmware/firmwareuploader.h"
#include "core/device/firmware/presetbackup.h"

#include "tests/core/device/firmware/uploadbench.h"
#include "tests/core/device/support/logcapture.h"

#include <gtest/gtest.h>

using Ost::FirmwareUploader;
using uploadtest::Restart;
using uploadtest::V2Bench;

namespace {

// Runs whole firmware updates on a bench that records titles, texts, progress and final statuses
// while the uploader works. A test first prepares the fake repository and the device's answers or
// refusals, then starts through this helper, which identifies the file before start() because the
// uploader needs to know the file by then. runToEnd() waits for the end, and only afterwards are
// the records compared with what the device received. Timeouts are shortened where a test waits
// for a restart that does not happen.
void startWith(V2Bench &bench, const QByteArray &file, Ost::PresetBackup *backup = nullptr,
               bool follow = true)
{
    bench.uploader.identifyFirmware(uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), file));
    bench.uploader.start(&bench.device, backup, follow);
}

} // namespace

TEST(V2UploadStrategy, SuccessShowsEveryStepAndSendsTheFileToAllComponents)
{
    V2Bench bench(2);
    const QByteArray file = uploadtest::fwuFile(3000);
    startWith(bench, file);
    EXPECT_EQ(bench.uploader.state(), FirmwareUploader::Uploading);
    // Held at its address through the restart, until the update ends.
    EXPECT_TRUE(bench.device.isConnectionHeld());
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_FALSE(bench.device.isConnectionHeld());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Succeeded});
    // The two closing "Done" entries carry different texts, checked below; the second appears only
    // when the uploader follows the device, as the test with following off shows.
    EXPECT_EQ(bench.distinctTitles(), (QStringList{"Preparing...", "Uploading...", "Initiating...",
                                                   "Initiating...", "Processing...", "Done", "Done"}));
    EXPECT_GT(bench.titles.count(QStringLiteral("Uploading...")), 1) << "once per progress report";
    EXPECT_EQ(bench.texts.at(bench.texts.size() - 2),
              QStringLiteral("Amp is now up and running with the new firmare"));
    EXPECT_EQ(bench.texts.last(), QStringLiteral("Amp is now up and running with the new firmware."));
    EXPECT_EQ(bench.uploader.state(), FirmwareUploader::Idle);
    // No bootloader asked for: the firmware, as the file is, to each component.
    EXPECT_EQ(bench.imageTransfers(), (QStringList{"0:0", "1:0"}));
    EXPECT_EQ(bench.comm.device.writes.value(uploadtest::FirmwareMsg), (QList<QByteArray>{file, file}));
    // The upload spans 0 to 0.9, the device's return gives 1.
    ASSERT_FALSE(bench.progress.isEmpty());
    // The last report is left out of the range because it is the 1.0 of the returned device, which
    // would hide the upload's own peak of 0.9. The range needs at least one report, hence the
    // assertion before it.
    EXPECT_DOUBLE_EQ(*std::max_element(bench.progress.cbegin(), bench.progress.cend() - 1), 0.9);
    EXPECT_DOUBLE_EQ(bench.progress.last(), 1.0);
    // Versions read before the transfer and after the restart, four calls for two components.
    EXPECT_EQ(bench.repository.matchCalls, 4);
}

TEST(V2UploadStrategy, TheDeviceNameIsEscapedInTheRichStatusTexts)
{
    // The name holds an ampersand and a tag, so a text that inserts it raw would differ from the
    // expected one in each of the escaped characters.
    V2Bench bench(1, 1, QHostAddress(QStringLiteral("127.0.0.1")), "A&<b>1</b>");
    startWith(bench, uploadtest::fwuFile(3000));
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_EQ(bench.texts.last(),
              QStringLiteral("A&amp;&lt;b&gt;1&lt;/b&gt; is now up and running with the new firmware."));
    EXPECT_EQ(bench.uploader.statusText(), bench.texts.last());
}

TEST(V2UploadStrategy, BootloaderOfOneComponentGoesBeforeTheFirmware)
{
    V2Bench bench(2);
    // Answers to the repository's match calls in order: components 0 and 1 before the transfer,
    // then both again after the restart. A true asks for a bootloader, so here only component 1
    // gets one.
    bench.repository.matches = {false, true, false, false};
    const QByteArray bootloader(700, 'b');
    bench.repository.paths =
        QStringList{uploadtest::writeFile(bench.dir, QStringLiteral("bl.bin"), bootloader)};
    startWith(bench, uploadtest::fwuFile(100));
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Succeeded});
    // The bootloader for component 1 must be through before the firmware starts, and the firmware
    // still goes to both components.
    EXPECT_EQ(bench.imageTransfers(), (QStringList{"1:1", "0:0", "1:0"}));
    EXPECT_EQ(bench.comm.device.writes.value(uploadtest::FirmwareMsg).first(), bootloader);
    EXPECT_EQ(bench.distinctTitles().first(), QStringLiteral("Updating BL..."));
    // One path was asked for, since only one component needed a bootloader.
    EXPECT_EQ(bench.repository.askedPaths,
              QList<Ost::FirmwareVersionNumber>{Ost::FirmwareVersionNumber(0, 0, 0, 1)});
}

TEST(V2UploadStrategy, FailuresEndOnceWithTheirText)
{
    struct Case
    {
        const char *what;
        std::function<void(V2Bench &)> setUp;
        QByteArray file;
        const char *title;
        const char *text;
        // Image transfers that must have been started by the time of the failure. Empty means that
        // the update ended before an image was sent; a refused image still counts as started.
        QStringList transfers;
    } cases[] = {
        {"versions refused",
         [](V2Bench &b) { b.comm.device.rejections[uploadtest::VersionMsg] = 0x10; },
         uploadtest::fwuFile(10),
         "Failed",
         "The bootloader version could not be determined.",
         {}},
        {"unreadable firmware file",
         [](V2Bench &) {},
         QByteArray(),
         "Failed",
         "Error when reading firmware file",
         {}},
        {"empty bootloader file",
         [](V2Bench &b) {
             // The single component asks for a bootloader and a path is found, but the file has no
             // content, so the update fails with no transfer started.
             b.repository.matches = {true};
             b.repository.paths =
                 QStringList{uploadtest::writeFile(b.dir, QStringLiteral("bl.bin"), QByteArray())};
         },
         uploadtest::fwuFile(10),
         "Failed",
         "Bootloader update failed.",
         {}},
        {"firmware refused",
         [](V2Bench &b) { b.comm.device.rejections[uploadtest::FirmwareMsg] = 0x10; },
         uploadtest::fwuFile(10),
         "Failed",
         "The firmware update could not be completed.",
         {"0:0"}},
        {"switch refused",
         [](V2Bench &b) { b.comm.device.rejections[uploadtest::DeviceStateMsg] = 0x10; },
         uploadtest::fwuFile(10),
         "Failed",
         "Could not switch the device to bootloader.",
         {"0:0"}},
        {"never goes offline",
         [](V2Bench &b) { b.restart = Restart::StaysOnline; },
         uploadtest::fwuFile(10),
         "Failed",
         "Amp cannot be detected going offline.",
         {"0:0"}},
        {"never comes back",
         [](V2Bench &b) { b.restart = Restart::NeverReturns; },
         uploadtest::fwuFile(10),
         "Disappeared",
         "Amp is not coming back online.",
         {"0:0"}},
        {"missing bootloader file: one report, the running bootloader transfer aborted",
         [](V2Bench &b) {
             // Both components ask for a bootloader but there is a path for one only. Component 0
             // is already being sent when component 1 finds none, which is how a running transfer
             // comes to be cancelled.
             b.repository.matches = {true, true};
             b.repository.paths =
                 QStringList{uploadtest::writeFile(b.dir, QStringLiteral("bl.bin"), QByteArray(3000, 'b'))};
         },
         uploadtest::fwuFile(10),
         "Failed",
         "No bootloader available for firmware 0.0.0.0.",
         {"0:1"}},
    };
    for (const Case &k : cases) {
        // The expected transfers also choose the bench: only the case with the "0:1" transfer
        // needs a second component. value(0) gives an empty string for an empty list, so cases
        // without transfers fall to one component.
        V2Bench bench(k.transfers.value(0) == QLatin1String("0:1") ? 2 : 1);
        // Keeps the two restart cases short, as they end only when this time has run out.
        bench.uploader.setTimeout(300);
        k.setUp(bench);
        OstTest::LogCapture log;
        // An empty file entry stands for a path that was never written. startWith() cannot be used
        // for it, because it would create the file.
        if (k.file.isEmpty()) {
            bench.uploader.identifyFirmware(bench.dir.filePath(QStringLiteral("missing")));
            bench.uploader.start(&bench.device, nullptr, true);
        } else
            startWith(bench, k.file);
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        // Keeps the event loop running for 400 ms, longer than the 300 ms timeout, so that a late
        // second end would be recorded and break the comparison with a single entry below.
        OstTest::waitUntil([] { return false; }, 400);
        EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Failed}) << k.what;
        EXPECT_EQ(bench.uploader.statusTitle(), QString::fromLatin1(k.title)) << k.what;
        EXPECT_EQ(bench.uploader.statusText(), QStringLiteral("<b>Error:</b> ") + k.text) << k.what;
        EXPECT_EQ(bench.imageTransfers(), k.transfers) << k.what;
        EXPECT_EQ(bench.uploader.state(), FirmwareUploader::Idle) << k.what;
        EXPECT_FALSE(bench.device.isConnectionHeld()) << k.what;
        // The aborted bootloader was started, so it shows up among the transfers, but it must not
        // count as a completed write on the device.
        if (k.transfers == QStringList{"0:1"}) {
            EXPECT_FALSE(bench.comm.cancelled.isEmpty()) << k.what;
            EXPECT_TRUE(bench.comm.device.writes.value(uploadtest::FirmwareMsg).isEmpty()) << k.what;
        }
    }
}

TEST(V2UploadStrategy, LinkLocalDevicesGetMoreTimeToRestart)
{
    for (const char *address : {"127.0.0.1", "169.254.3.4"}) {
        V2Bench bench(1, 1, QHostAddress(QString::fromLatin1(address)));
        // The device stays online, so the update reaches the restart wait and then ends by timeout
        // without a real restart.
        bench.restart = Restart::StaysOnline;
        bench.uploader.setTimeout(200);
        bench.uploader.setLinkLocalGrace(100);
        OstTest::LogCapture log;
        startWith(bench, uploadtest::fwuFile(10));
        ASSERT_TRUE(bench.runToEnd()) << address;
        // The grace is added to the timeout: 200 + 100 = 300 ms for the link-local address, 200 ms
        // for the other.
        const int expected = QByteArray(address).startsWith("169") ? 300 : 200;
        EXPECT_EQ(log.count(QStringLiteral("Waiting up to %1 ms for the device to restart").arg(expected)), 1)
            << address;
    }
}

TEST(V2toV1DowngradeStrategy, WithoutCompatibleBootloaderNothingIsSent)
{
    V2Bench bench;
    startWith(bench, uploadtest::v1ImageFile(300));
    // The format is known as soon as the file is identified; it is what leads to the downgrade
    // path instead of the normal update.
    EXPECT_EQ(bench.uploader.format(), FirmwareUploader::V1Image);
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Failed});
    EXPECT_EQ(bench.uploader.statusTitle(), QStringLiteral("Failed"));
    EXPECT_EQ(bench.uploader.statusText(),
              QStringLiteral("<b>Error:</b> No downgrade compatible bootloader available."));
    // The repository is asked once and has no path to offer. The update ends on that answer alone,
    // before even a version request goes out.
    EXPECT_EQ(bench.repository.askedPaths,
              QList<Ost::FirmwareVersionNumber>{Ost::FirmwareVersionNumber(0, 0, 0, 0)});
    EXPECT_TRUE(bench.comm.device.received.isEmpty());
}

TEST(FirmwareUploader, FollowingOffEndsWithoutItsOwnDoneAndFweIsReadThroughTheRepository)
{
    V2Bench bench;
    // Sixteen bytes, the 8-byte marker and 8 further bytes, stand before 600 bytes of image. Only
    // those 600 may reach the device, so the front part has to be removed on the way.
    const QByteArray fwe = QByteArray(")KYR)FWE") + QByteArray(8, 'w') + QByteArray(600, 'i');
    // The last argument turns following off, which leaves one "Done" instead of two.
    startWith(bench, fwe, nullptr, false);
    ASSERT_TRUE(bench.runToEnd());
    EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{FirmwareUploader::Succeeded});
    EXPECT_EQ(bench.titles.count(QStringLiteral("Done")), 1);
    EXPECT_EQ(bench.texts.last(), QStringLiteral("Amp is now up and running with the new firmare"));
    EXPECT_EQ(bench.comm.device.writes.value(uploadtest::FirmwareMsg),
              QList<QByteArray>{QByteArray(600, 'i')});
}

TEST(FirmwareUploader, BackupAroundTheUpdate)
{
    struct Case
    {
        const char *what;
        int presets;        // -1: no list
        const char *refuse; // "download" or "restore"
        FirmwareUploader::Status end;
        QStringList lastTitles;
        // Part of the whole progress taken by the backup, and again by the restore. The update
        // gets what lies between, 1 - 2 * share: a third for 9 presets, 0.2 for 19, everything
        // without a list.
        double share;
    } cases[] = {
        {"9 presets",
         9,
         "",
         FirmwareUploader::Succeeded,
         {"Processing...", "Done", "Restoring Presets...", "Done"},
         1.0 / 3},
        {"19 presets", 19, "", FirmwareUploader::Succeeded, {"Done", "Restoring Presets...", "Done"}, 0.4},
        {"no list", -1, "", FirmwareUploader::Succeeded, {"Done", "Restoring Presets...", "Done"}, 0},
        {"download refused",
         9,
         "download",
         FirmwareUploader::Aborted,
         {"Backup...", "Preset Backup Fail"},
         1.0 / 3},
        {"restore refused",
         9,
         "restore",
         FirmwareUploader::Incomplete,
         {"Done", "Restoring Presets...", "Preset Restore Fail"},
         1.0 / 3},
    };
    for (const Case &k : cases) {
        V2Bench bench;
        // Without a list the syncer is left untouched, and only the live preset is saved.
        // Otherwise the list has to be in the syncer before the start, because the share is
        // checked right after it.
        if (k.presets >= 0) {
            bench.comm.device.readData[backuptest::ListMsg] = backuptest::listBlock(k.presets);
            bench.syncer->retrievePresetList();
            ASSERT_TRUE(
                OstTest::waitUntil([&] { return bench.syncer->presetList().componentCount() > 0; }));
        }
        QList<QByteArray> images;
        // One image more than the list has entries, for the live preset: N0 to N9 for 9 presets,
        // N0 alone without a list.
        for (int i = 0; i <= qMax(k.presets, 0); ++i) {
            auto p = binaryTestRepo().preset(6500);
            p->deviceItem()->child("name")->setValue(QStringLiteral("N%1").arg(i));
            images << bench.converter->exportPreset(*p);
        }
        bench.comm.device.readQueue[backuptest::PresetMsg] = images;
        if (QByteArray(k.refuse) == "download")
            bench.comm.device.rejections[backuptest::PresetMsg] = 0x10;
        // Download and restore use the same message type, so a refusal set now would already stop
        // the download. It is switched on only when the uploader logs that the restore begins.
        if (QByteArray(k.refuse) == "restore")
            QObject::connect(&bench.uploader, &FirmwareUploader::logOutputAvailable,
                             [&](const QString &text) {
                                 if (text == QLatin1String("Uploading Presets back to device..."))
                                     bench.comm.device.rejections[backuptest::PresetMsg] = 0x10;
                             });
        // Drops the messages of the list retrieval, so that the check for version requests sees
        // only what the update itself sent.
        bench.comm.device.received.clear();
        Ost::PresetBackup backup;
        startWith(bench, uploadtest::fwuFile(1500), &backup);
        EXPECT_DOUBLE_EQ(bench.uploader.backupShare(), k.share) << k.what;
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        EXPECT_EQ(bench.ends, QList<FirmwareUploader::Status>{k.end}) << k.what;
        // Compares just the tail of the titles, as the number of upload reports before it varies.
        EXPECT_EQ(bench.titles.mid(bench.titles.size() - k.lastTitles.size()), k.lastTitles) << k.what;
        EXPECT_EQ(bench.titles.first(), QStringLiteral("Backup...")) << k.what;
        if (k.end == FirmwareUploader::Aborted) {
            // Before any strategy: no version request reached the device.
            for (const QByteArray &m : bench.comm.device.received)
                EXPECT_NE(Ost::BasicHeader(m).messageType(), uploadtest::VersionMsg) << k.what;
            // An aborted backup has no update or restore, so the progress checks below do not
            // apply.
            continue;
        }
        const double s = k.share;
        EXPECT_TRUE(bench.progress.contains(s)) << k.what << ": end of the backup";
        EXPECT_TRUE(bench.progress.contains(1 - s)) << k.what << ": the device back";
        // Highest report before the device is back: the update's 0.9 scaled into its middle part.
        // For 9 presets that is 1/3 + 1/3 * 0.9 = 0.633, for 19 it is 0.4 + 0.2 * 0.9 = 0.58,
        // without a list 0.9.
        EXPECT_DOUBLE_EQ(*std::max_element(bench.progress.cbegin(),
                                           bench.progress.cbegin() + bench.progress.indexOf(1 - s)),
                         s + (1 - 2 * s) * 0.9)
            << k.what;
        if (k.end == FirmwareUploader::Succeeded) {
            EXPECT_DOUBLE_EQ(bench.progress.last(), 1.0) << k.what;
            // The live preset is written back as well: 10 writes for 9 presets, 1 without a list.
            EXPECT_EQ(bench.comm.device.writes.value(backuptest::PresetMsg).size(), qMax(k.presets, 0) + 1)
                << k.what;
        } else
            EXPECT_EQ(bench.uploader.statusText(),
                      QStringLiteral(
                          "<b>Error:</b> The firmware update worked, but not all Presets on Amp could be "
                          "restored."));
    }
}

TEST(FirmwareUploader, DefaultsBeforeAnyUpload)
{
    uploadtest::FakeBootloaderRepository repository;
    FirmwareUploader uploader(QStringLiteral("tftp_tmp"), &repository);
    EXPECT_EQ(uploader.timeout(), 30000);
    EXPECT_EQ(uploader.initialisationTimeout(), 10000);
    EXPECT_EQ(uploader.linkLocalGrace(), 30000);
    EXPECT_EQ(uploader.tftpPort(), 69);
    EXPECT_EQ(uploader.tftpResendInterval(), 500);
    EXPECT_EQ(uploader.state(), FirmwareUploader::Idle);
    // The status is already Succeeded before anything ran, so it says nothing about an upload
    // until finished() has been emitted.
    EXPECT_EQ(uploader.status(), FirmwareUploader::Succeeded);
    EXPECT_EQ(uploader.format(), FirmwareUploader::Unidentified);
    EXPECT_EQ(uploader.family(), FirmwareUploader::Other);
    EXPECT_DOUBLE_EQ(uploader.backupShare(), 0);

    // Started without a device: aborted once the event loop runs, nothing else.
    QList<FirmwareUploader::Status> ends;
    QObject::connect(&uploader, &FirmwareUploader::finished, [&](FirmwareUploader::Status s) { ends << s; });
    OstTest::LogCapture log;
    uploader.start(nullptr, nullptr, true);
    // start() must return before the end is reported; a caller can therefore still connect or
    // store state after the call.
    EXPECT_TRUE(ends.isEmpty());
    OstTest::waitUntil([&] { return !ends.isEmpty(); });
    EXPECT_EQ(ends, QList<FirmwareUploader::Status>{FirmwareUploader::Aborted});
    EXPECT_EQ(uploader.state(), FirmwareUploader::Idle);
}
