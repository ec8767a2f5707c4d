// The preset backup against the scripted device: a sequential download of the live preset and the list,
// and a restore to positions and free slots that fails once.

#include "core/device/firmware/presetbackup.h"

#include "tests/core/device/firmware/backupbench.h"
#include "tests/core/device/support/logcapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using backuptest::BackupBench;
using Ost::PresetBackup;

namespace {

// Saves presets from a test device and writes them back, checking the order of the traffic and
// that one outcome is reported. A test fills the list and the served presets before download(),
// and a restore works from what that download left in the same PresetBackup object. Names are the
// means of comparison: this helper puts the live preset first and then the saved ones in their
// order, matching how the tests serve them.
QStringList namesOf(const PresetBackup &backup)
{
    QStringList names{backuptest::presetName(backup.livePreset())};
    for (const Ost::DPreset *p : backup.presets())
        names << backuptest::presetName(p);
    return names;
}

// Counts from zero: "S" and 3 give S0, S1, S2, and a count of 0 gives an empty list.
QStringList numbered(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QString::number(i);
    return out;
}

} // namespace

TEST(PresetBackup, DownloadsLivePresetThenEveryPositionOneByOne)
{
    BackupBench bench;
    bench.setList(10);
    // The live preset comes first because the download reads it first; S0 to S9 then match the ten
    // positions.
    bench.serve(QStringList{"Live"} + numbered("S", 10));
    PresetBackup backup;
    EXPECT_TRUE(backup.isEmpty());
    QSignalSpy finished(&backup, &PresetBackup::downloadFinished);
    QSignalSpy failed(&backup, &PresetBackup::downloadFailed);
    QList<double> progress;
    QObject::connect(&backup, &PresetBackup::operationProgressed, [&](double p) { progress << p; });
    // One request at a time: no second read is sent before an answer came. A loaded machine may report a send
    // after its answer, so the check is on the order: never two sends in a row.
    int sent = 0;
    bool lastWasSend = false, overlapped = false;
    QObject::connect(&bench.device.comm, &Ost::DeviceCommunicator::cmdSent, [&] {
        // Once set, the flag stays set, so a single pair of sends without an answer between them
        // is still seen at the end.
        overlapped = overlapped || lastWasSend;
        lastWasSend = true;
        ++sent;
    });
    QObject::connect(&bench.device.comm, &Ost::DeviceCommunicator::receivedResponse, [&] { lastWasSend = false; });

    backup.download(bench.syncer, Ost::PresetListSyncer::WholeDevice);
    // Waits for either outcome, so that a failure ends the wait at once instead of running into
    // the time limit.
    ASSERT_TRUE(OstTest::waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_GT(sent, 0);
    EXPECT_FALSE(overlapped);

    EXPECT_EQ(namesOf(backup), QStringList{"Live"} + numbered("S", 10));
    // Entries read direction, position and bank: "r255.0" is the read of the live preset, "r4.1"
    // the read of position 4 in bank 1.
    QStringList reads{"r255.0"};
    for (int i = 0; i < 10; ++i)
        reads << QStringLiteral("r%1.1").arg(i);
    EXPECT_EQ(bench.presetTraffic(), reads);
    // The saved presets are children of the backup object, which ties their lifetime to it.
    for (const Ost::DPreset *p : backup.presets())
        EXPECT_EQ(p->parent(), &backup);
    EXPECT_FALSE(backup.isEmpty());

    // 11 operations: request k ends at (k + 1) / 11, and the progress never goes back.
    ASSERT_FALSE(progress.isEmpty());
    // contains() compares doubles exactly, so the expected value is formed by the same division:
    // 1/11 after the live preset, 11/11 after the last position.
    for (int k = 0; k < 11; ++k)
        EXPECT_TRUE(progress.contains(double(k + 1) / 11)) << k;
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
}

TEST(PresetBackup, DownloadEnds)
{
    struct Case
    {
        const char *what;
        int listSize;      // -1: no list
        int servedPresets; // what the device still has
        bool finishes;
        int presets;
    } cases[] = {
        {"no list: the live preset alone", -1, 0, true, 0},
        {"an empty list", 0, 0, true, 0},
        {"a position that vanished meanwhile", 3, 1, false, 1},
    };
    for (const Case &k : cases) {
        BackupBench bench;
        bench.setList(k.listSize);
        bench.serve(QStringList{"Live"} + numbered("S", k.servedPresets));
        OstTest::LogCapture log;
        PresetBackup backup;
        QSignalSpy finished(&backup, &PresetBackup::downloadFinished);
        QSignalSpy failed(&backup, &PresetBackup::downloadFailed);
        // True only for the vanished position, 1 < 3. Without a list the values are 0 and -1, with
        // an empty one 0 and 0.
        if (k.servedPresets < k.listSize) {
            // The list shrinks to one entry while the download runs.
            bench.device.comm.device.readData[backuptest::ListMsg] = backuptest::listBlock(k.servedPresets);
            bench.syncer->retrievePresetList();
        }
        backup.download(bench.syncer, Ost::PresetListSyncer::WholeDevice);
        ASSERT_TRUE(OstTest::waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }));
        // Gives a second or contrary signal 50 ms to turn up before the counts are checked.
        OstTest::waitUntil([] { return false; }, 50);
        EXPECT_EQ(finished.size(), k.finishes ? 1 : 0) << k.what;
        EXPECT_EQ(failed.size(), k.finishes ? 0 : 1) << k.what;
        // What was read before a failure is kept: the live preset and S0 are still there although
        // the download failed.
        EXPECT_EQ(backup.presets().size(), k.presets) << k.what;
        EXPECT_EQ(backuptest::presetName(backup.livePreset()), QStringLiteral("Live")) << k.what;
    }

    // A failing read ends the download at once; nothing is retried.
    BackupBench bench;
    bench.setList(4);
    // Only preset messages are refused, so the list stays usable and the very first read, that of
    // the live preset, is the one that fails.
    bench.device.comm.device.rejections[backuptest::PresetMsg] = 0x10;
    PresetBackup backup;
    QSignalSpy failed(&backup, &PresetBackup::downloadFailed);
    backup.download(bench.syncer, Ost::PresetListSyncer::WholeDevice);
    ASSERT_TRUE(failed.wait(20000));
    // A retry or a read of the next position would show in the traffic during this time; only
    // "r255.0" may be there.
    OstTest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(bench.presetTraffic(), QStringList{"r255.0"});
}

TEST(PresetBackup, RestoresToFormerPositionsAndTheRestToFreeSlots)
{
    BackupBench bench;
    bench.setList(12);
    bench.serve(QStringList{"Live"} + numbered("S", 12));
    PresetBackup backup;
    QSignalSpy downloaded(&backup, &PresetBackup::downloadFinished);
    backup.download(bench.syncer, Ost::PresetListSyncer::WholeDevice);
    ASSERT_TRUE(OstTest::waitUntil([&] { return !downloaded.isEmpty(); }));

    // After the update the device lists 10 presets.
    bench.setList(10);
    // Forgets the reads of the download, so that the traffic compared below belongs to the
    // restore.
    bench.device.comm.device.received.clear();
    QSignalSpy finished(&backup, &PresetBackup::restoreFinished);
    QSignalSpy failed(&backup, &PresetBackup::restoreFailed);
    QList<double> progress;
    QObject::connect(&backup, &PresetBackup::operationProgressed, [&](double p) { progress << p; });
    OstTest::LogCapture log;
    backup.restore(bench.syncer);
    ASSERT_TRUE(OstTest::waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Before restore: 10 Presets in device library.")), 1);

    QStringList writes;
    // Keeps the writes only; reads the restore may cause are not part of this check.
    for (const QString &t : bench.presetTraffic())
        if (t.startsWith(QLatin1Char('w')))
            writes << t;
    QStringList expected{"w255.0"};
    // The ten positions that still exist take back S0 to S9. S10 and S11 have no former position
    // left, 12 - 10 = 2, and go to slots 0 and 1 of the other bank.
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("w%1.1").arg(i);
    // Two more in the first free slots of bank 0 for presets that are not user presets.
    expected << "w0.0"
             << "w1.0";
    EXPECT_EQ(writes, expected);
    const QList<QByteArray> images = bench.device.comm.device.writes.value(backuptest::PresetMsg);
    // 1 live preset + 10 positions + 2 free slots. The size must hold before single images are
    // picked out by index.
    ASSERT_EQ(images.size(), 13);
    EXPECT_EQ(backuptest::imageName(*bench.converter, images.first()), QStringLiteral("Live"));
    EXPECT_EQ(backuptest::imageName(*bench.converter, images.at(1)), QStringLiteral("S0"));
    // The last write has to be S11, which shows that the presets without a position follow in
    // their old order.
    EXPECT_EQ(backuptest::imageName(*bench.converter, images.last()), QStringLiteral("S11"));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
}

TEST(PresetBackup, FirstFailingRestoreAbortsTheOthersAndReportsOnce)
{
    BackupBench bench;
    bench.setList(3);
    bench.serve(QStringList{"Live"} + numbered("S", 3));
    PresetBackup backup;
    QSignalSpy downloaded(&backup, &PresetBackup::downloadFinished);
    backup.download(bench.syncer, Ost::PresetListSyncer::WholeDevice);
    ASSERT_TRUE(OstTest::waitUntil([&] { return !downloaded.isEmpty(); }));

    // Every write is refused: the first failure aborts the rest, whose ends are only logged.
    bench.device.comm.device.rejections[backuptest::PresetMsg] = 0x10;
    // The refusal is set only after the download, because reads and writes share the message type
    // and the backup could not have been filled otherwise.
    bench.device.comm.device.received.clear();
    QSignalSpy finished(&backup, &PresetBackup::restoreFinished);
    QSignalSpy failed(&backup, &PresetBackup::restoreFailed);
    OstTest::LogCapture log;
    backup.restore(bench.syncer);
    ASSERT_TRUE(failed.wait(20000));
    // Lets the aborted uploads end as well, since each of them could wrongly report a further
    // failure.
    OstTest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_TRUE(finished.isEmpty());
    // The live preset and three others make four tasks, and none has been taken off when the first
    // failure is logged. Later ends show -1 instead, which marks them as following the abort.
    EXPECT_EQ(log.count(QStringLiteral("Preset upload failed. Reason 1 , tasks left 4")), 1);
    EXPECT_GE(log.count(QStringLiteral("Preset upload failed. Reason 0 , tasks left -1")), 1);
    // The device does not record refused writes, so nothing may be stored even though requests
    // reached it.
    EXPECT_TRUE(bench.device.comm.device.writes.value(backuptest::PresetMsg).isEmpty());
}
