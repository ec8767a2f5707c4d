// The preset-list syncers and their upload schedulers against the scripted device.

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/devices/presetuploadscheduler.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/renamepresetrequest.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/exception.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/core/preset/pybytes.h"
#include "tests/eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using Ost::AbstractRequest;
using Ost::PresetInfoList;
using Index = Ost::PresetInfoList::Index;
using OstTest::runRequest;

namespace {

constexpr quint8 ListMsg = 3;
constexpr quint8 ActivePresetMsg = 4;
constexpr quint8 DeleteMsg = 5;
constexpr quint8 PresetMsg = 6;

// A preset-list answer of 32-byte entries (header word flags 0x10, no reported bank), one per index.
QByteArray listBlock(const QList<Index> &indexes)
{
    PresetInfoList::ComponentList entries;
    for (const Index &i : indexes) {
        PresetInfoList::Entry e;
        e.index = i;
        e.name = QStringLiteral("P%1").arg(i.index);
        entries << e;
    }
    PresetInfoList list;
    list.addComponentList(entries, -1);
    return QByteArray::fromHex("100000ff") + list.toBinary32();
}

QList<Index> userPresets(std::initializer_list<int> numbers)
{
    QList<Index> list;
    for (int n : numbers)
        list << Index{quint8(n), 1, 0};
    return list;
}

// Lets every pending request of the loopback device end.
void settle(OstTest::TestDevice &device)
{
    int last = -1;
    int quietTurns = 0;
    OstTest::waitUntil([&] {
        const int n = device.comm.device.received.size();
        quietTurns = n == last ? quietTurns + 1 : 0;
        last = n;
        return quietTurns >= 5;
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program's messages as "type" or "type?" (a request for data), in the order the device got them.
QStringList wire(const OstTest::TestDevice &device)
{
    QStringList out;
    for (const QByteArray &m : device.comm.device.received) {
        const Ost::BasicHeader h(m);
        if (!h.flag(Ost::BasicHeader::RES))
            out << QString::number(h.messageType()) + (h.isRequest() ? QStringLiteral("?") : QString());
    }
    return out;
}

struct SyncerBench
{
    explicit SyncerBench(const QList<Index> &list = {})
    {
        device.comm.device.readData[ListMsg] = listBlock(list);
        device.useSyncer(syncer);
        if (!list.isEmpty()) {
            syncer->retrievePresetList();
            settle(device);
            device.comm.device.received.clear();
            device.comm.queued.clear();
        }
    }
    ~SyncerBench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    OstTest::TestDevice device{1};
    Ost::PresetListSyncerUserBase *syncer = new Ost::PresetListSyncerUserBase(&device);
};

} // namespace

TEST(PresetUploadSchedulerBank0, PicksTheFirstFreeUserSlotAndKeepsItsPromises)
{
    SyncerBench empty;
    Ost::PresetUploadSchedulerBank0 &s = *empty.syncer->scheduler();
    EXPECT_EQ(s.schedule(true), (Index{0, 1, 0}));
    EXPECT_EQ(s.schedule(true), (Index{1, 1, 0}));
    EXPECT_EQ(s.schedule(false), (Index{0, 0, 0}));
    // Confirmed stays taken until the next release; an index never reserved changes nothing.
    s.confirm({0, 1, 0});
    s.confirm({9, 1, 0});
    EXPECT_EQ(s.schedule(true), (Index{2, 1, 0}));
    s.releaseConfirmed();
    EXPECT_FALSE(s.isReserved({0, 1, 0}));
    EXPECT_TRUE(s.isReserved({1, 1, 0}));
    EXPECT_EQ(s.schedule(true), (Index{0, 1, 0}));

    // Entries of bank 1 or of the other kind occupy no user slot of bank 0.
    SyncerBench some(userPresets({0, 1, 3}) + QList<Index>{{2, 1, 1}, {2, 0, 0}});
    EXPECT_EQ(some.syncer->scheduleUploadIndex(true), (Index{2, 1, 0}));
    EXPECT_EQ(some.syncer->scheduleUploadIndex(true), (Index{4, 1, 0}));

    // 254 is the last slot; 255 (the live preset) is never handed out.
    QList<Index> all;
    for (int n = 0; n < 254; ++n)
        all << Index{quint8(n), 1, 0};
    SyncerBench full(all);
    ASSERT_EQ(full.syncer->presetList().listSize(0), 254);
    EXPECT_EQ(full.syncer->scheduler()->schedule(true), (Index{254, 1, 0}));
    try {
        full.syncer->scheduler()->schedule(true);
        FAIL() << "no exception";
    } catch (const Ost::SchedulePresetIdxFailed &e) {
        EXPECT_STREQ(e.what(), "PresetUploadSchedulerBank0 failed to find free PresetIndex");
    }
    EXPECT_EQ(full.syncer->scheduler()->schedule(false), (Index{0, 0, 0}));
}

TEST(PresetListSyncer, ActivePresetReference)
{
    SyncerBench bench(userPresets({4, 7}));
    Ost::PresetListSyncer &s = *bench.syncer;
    QSignalSpy reference(&s, &Ost::PresetListSyncer::activePresetReferenceChanged);
    QSignalSpy changed(&s, &Ost::PresetListSyncer::activePresetChanged);
    EXPECT_EQ(s.activePresetPosition(), -1);

    Q_EMIT bench.device.recallNotificationReceived({7, 1, 0}, {7, 1, 0}, false);
    ASSERT_EQ(reference.size(), 1);
    EXPECT_EQ(reference.at(0), (QList<QVariant>{1, false}));
    EXPECT_EQ(changed.size(), 1);
    // The same triple again: only activePresetChanged.
    Q_EMIT bench.device.recallNotificationReceived({7, 1, 0}, {7, 1, 0}, false);
    EXPECT_EQ(reference.size(), 1);
    EXPECT_EQ(changed.size(), 2);
    s.setActivePresetReference({7, 1, 0}, {7, 1, 0}, false);
    EXPECT_EQ(reference.size(), 1);
    s.markActivePresetDirty();
    s.markActivePresetDirty();
    ASSERT_EQ(reference.size(), 2);
    EXPECT_EQ(reference.at(1), (QList<QVariant>{1, true}));
    // An index the list does not hold.
    s.setActivePresetReference({9, 1, 0}, {9, 1, 0}, false);
    EXPECT_EQ(s.activePresetPosition(), -1);
    EXPECT_EQ(changed.size(), 2);

    // A queried active preset updates it too: V2 payload flags 0x03, preset 4.
    bench.device.comm.device.answerPayloads[ActivePresetMsg] = QByteArray::fromHex("00030400");
    s.refreshActivePresetId();
    settle(bench.device);
    EXPECT_EQ(s.activePresetPosition(), 0);
    EXPECT_TRUE(s.isDirty());
    EXPECT_EQ(Ost::DeviceModelKey::fromPresetListSyncer(&s), Ost::DeviceModelKey::fromDevice(&bench.device));
    EXPECT_EQ(Ost::DeviceModelKey::fromPresetListSyncer(nullptr), Ost::DeviceModelKey());
    EXPECT_TRUE(s.toString().startsWith(QStringLiteral("PLS::\"")));
}

TEST(PresetListSyncer, FollowUpsAreQueuedRightBehindTheirCommand)
{
    SyncerBench bench(userPresets({4, 7}));
    Ost::PresetListSyncer &s = *bench.syncer;
    QSignalSpy changed(&s, &Ost::PresetListSyncer::activePresetChanged);
    const auto queuedTypes = [&] {
        QStringList out;
        for (const Ost::DeviceCommand &c : bench.device.comm.queued)
            out << QString::number(c.header()->messageType()) +
                       (c.header()->isRequest() ? QStringLiteral("?") : QString());
        return out;
    };

    // Recall outside the list: the live preset; silent with bit 0.
    auto *recall = s.recallPresetAt(-1, 1);
    EXPECT_TRUE(recall->companion());
    settle(bench.device);
    EXPECT_EQ(changed.size(), 0);
    s.recallPresetAt(2, 0);
    settle(bench.device);
    EXPECT_EQ(changed.size(), 1);
    s.recallPresetAt(1, 0);
    settle(bench.device);
    QList<QByteArray> recalls;
    for (const QByteArray &m : bench.device.comm.device.received) {
        const Ost::BasicHeader h(m);
        if (h.messageType() == ActivePresetMsg && !h.isRequest() && !h.flag(Ost::BasicHeader::RES))
            recalls << h.payload().toHex();
    }
    EXPECT_EQ(recalls, (QList<QByteArray>{"0108ff000000", "0008ff000000", "000a07000000"}));
    EXPECT_EQ(queuedTypes(), (QStringList{"4", "4?", "4", "4?", "4", "4?"}));

    // Three deletes, the first two in a batch: one list retrieval, after the third.
    bench.device.comm.queued.clear();
    s.deletePreset({4, 1, 0}, true, 255);
    s.deletePreset({5, 1, 0}, true, 255);
    auto *last = s.deletePreset({7, 1, 0}, false, 255);
    EXPECT_TRUE(last->companion());
    settle(bench.device);
    EXPECT_EQ(queuedTypes(), (QStringList{"5", "5", "5", "3?", "4?"}));

    // Reorder: the index bytes in the new order, then the list.
    bench.device.comm.queued.clear();
    s.reorderPresets({{7, 1, 0}, {4, 1, 0}}, true);
    settle(bench.device);
    EXPECT_EQ(queuedTypes(), (QStringList{"3", "3?", "4?"}));
    EXPECT_EQ(bench.device.comm.queued.at(0).header()->payload().toHex(), QByteArray("050000000704"));

    bench.device.comm.queued.clear();
    EXPECT_TRUE(s.returnToEncoderSetting()->companion());
    settle(bench.device);
    EXPECT_EQ(queuedTypes(), (QStringList{"4", "4?"}));
}

TEST(PresetListSyncer, UploadsToFreeSlotsAndFailsWithoutThrowing)
{
    SyncerBench bench(userPresets({0, 1}));
    Ost::PresetListSyncer &s = *bench.syncer;
    QSignalSpy retrieved(&s, &Ost::PresetListSyncer::retrievedPresetList);

    auto *submit = s.submitToFreeIndex({QByteArray(600, 'i')}, true);
    EXPECT_EQ(submit->targetIndex(), (Index{2, 1, 0}));
    // A second upload before the list shows the first gets the next slot.
    EXPECT_EQ(s.submitToFreeIndex({QByteArray(10, 'j')}, true)->targetIndex(), (Index{3, 1, 0}));
    settle(bench.device);
    EXPECT_EQ(bench.device.comm.device.writes.value(PresetMsg).size(), 2);
    EXPECT_EQ(retrieved.size(), 2);

    // A full device: a failing request, no exception, nothing sent.
    QList<Index> all;
    for (int n = 0; n < 255; ++n)
        all << Index{quint8(n), 1, 0};
    SyncerBench full(all);
    OstTest::LogCapture log;
    EXPECT_EQ(runRequest(full.syncer->submitToFreeIndex({QByteArray(4, 'x')}, true)).reason,
              AbstractRequest::ProcessingError);
    EXPECT_EQ(runRequest(full.syncer->uploadPreset(nullptr, true, false)).reason,
              AbstractRequest::ProcessingError);
    EXPECT_EQ(log.matching(QStringLiteral("failed to find free PresetIndex")).size(), 2);
    settle(full.device);
    EXPECT_TRUE(full.device.comm.device.received.isEmpty());

    // Positions that vanished read and write nothing.
    bench.device.comm.device.received.clear();
    EXPECT_EQ(runRequest(s.retrievePresetAtPosition(5, 254)).reason, AbstractRequest::ProcessingError);
    EXPECT_EQ(runRequest(s.retrievePresetAtPosition(0, 3)).reason, AbstractRequest::ProcessingError);
    EXPECT_EQ(runRequest(s.uploadPresetAtPosition(-1, nullptr)).reason, AbstractRequest::ProcessingError);
    EXPECT_TRUE(bench.device.comm.device.received.isEmpty());
    // A position within the list reads that preset of the component.
    bench.device.comm.device.readData[PresetMsg] = QByteArray(70, 'r');
    s.retrievePresetAtPosition(1, 0);
    settle(bench.device);
    ASSERT_FALSE(bench.device.comm.device.received.isEmpty());
    const Ost::BasicHeader read(bench.device.comm.device.received.first());
    EXPECT_EQ(read.component(), 0);
    EXPECT_EQ(read.payload().toHex(), QByteArray("01000100"));
}

TEST(PresetListSyncer, EraseFollowUps)
{
    SyncerBench bench(userPresets({4, 7}));

    // 10 re-reads the active preset, 8 the list; without a syncer neither.
    bench.device.eraseRequest(10);
    settle(bench.device);
    EXPECT_EQ(wire(bench.device), (QStringList{"7", "4?"}));
    bench.device.comm.device.received.clear();
    bench.device.eraseRequest(8);
    settle(bench.device);
    EXPECT_EQ(wire(bench.device), (QStringList{"7", "3?", "4?"}));
    OstTest::TestDevice alone;
    alone.eraseRequest(10);
    settle(alone);
    EXPECT_EQ(wire(alone), QStringList{"7"});
}

namespace {

// A crossover-list answer: the header word, then one 152-byte record without channel words per preset, all
// in the given bank, indexes from 0.
QByteArray xoverBlock(int count, int bank = 0)
{
    return QByteArray(4, '\0') +
           OstTest::pyBytes(
               QStringLiteral("b''.join(struct.pack('<BBBBHH16s24s16s24s16s24s24s', %1, i, 0, 2, "
                              "100, 2000, b'PL', b'PL name', b'SC', b'SC name', b'P%d' % i, "
                              "b'shown', b'device') for i in range(%2))")
                   .arg(bank)
                   .arg(count));
}

struct Amp2Bench
{
    Amp2Bench()
    {
        device.comm.device.readData[ListMsg] = listBlock({});
        device.useSyncer(syncer);
    }
    ~Amp2Bench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The crossover list retrievals the device got (list requests with flag byte 0x20).
    int xoverReads() const
    {
        int n = 0;
        for (const QByteArray &m : device.comm.device.received) {
            const Ost::BasicHeader h(m);
            if (h.messageType() == ListMsg && h.isRequest() && !h.flag(Ost::BasicHeader::RES) &&
                h.payload().startsWith('\x20'))
                ++n;
        }
        return n;
    }

    OstTest::TestDevice device{1};
    Ost::PresetListSyncerAmp2 *syncer = new Ost::PresetListSyncerAmp2(&device);
};

} // namespace

TEST(PresetListSyncerAmp2, CrossoverListStates)
{
    Amp2Bench bench;
    Ost::PresetListSyncerAmp2 &s = *bench.syncer;
    EXPECT_EQ(s.xoverListSyncState(), 2);
    bench.device.comm.device.readQueue[ListMsg] = {xoverBlock(3)};

    // Wanted in state 2: one retrieval, state 1, then 0.
    QSignalSpy states(&s, &Ost::PresetListSyncerAmp2::xoverListSyncStateChanged);
    s.setXoverListWanted(true);
    EXPECT_EQ(s.xoverListSyncState(), 1);
    // In state 1 with a retrieval running no second one starts.
    int ready = 0;
    s.withXoverList([&] { ++ready; }, [](AbstractRequest::FailureReason) {});
    settle(bench.device);
    EXPECT_EQ(bench.xoverReads(), 1);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(s.xoverListSyncState(), 0);
    EXPECT_EQ(states.size(), 2);
    EXPECT_EQ(s.xoverList().totalPresetCount(), 3);
    // In state 0 onReady runs before withXoverList returns.
    s.withXoverList([&] { ++ready; }, {});
    EXPECT_EQ(ready, 2);
    s.setXoverListWanted(true);
    EXPECT_EQ(bench.xoverReads(), 1);

    // Two crossover deletes, the first in a batch: state 2 after the first, one retrieval after the second.
    bench.device.comm.device.readQueue[ListMsg] = {xoverBlock(2)};
    s.deletePreset({1, 0, 0}, true, 255);
    EXPECT_EQ(s.xoverListSyncState(), 2);
    s.deletePreset({2, 0, 0}, false, 255);
    settle(bench.device);
    EXPECT_EQ(bench.xoverReads(), 2);
    EXPECT_EQ(s.xoverListSyncState(), 0);

    // A retrieval overtaken by a newer one replaces the mirror but leaves the state to the newer one.
    bench.device.comm.device.readQueue[ListMsg] = {xoverBlock(5), xoverBlock(1)};
    s.retrieveXoverList();
    s.retrieveXoverList();
    QList<std::pair<int, int>> seen; // (presets, state) at each retrieval's end
    QObject::connect(&s, &Ost::PresetListSyncerAmp2::retrievedXoverList, &s, [&] {
        seen << std::make_pair(s.xoverList().totalPresetCount(), s.xoverListSyncState());
    });
    settle(bench.device);
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{5, 1}, {1, 0}}));
    EXPECT_EQ(s.xoverList().totalPresetCount(), 1);
    EXPECT_EQ(s.xoverListSyncState(), 0);

    // Not wanted: a crossover delete and a resync only mark it out of step.
    s.setXoverListWanted(false);
    s.deletePreset({0, 0, 0}, false, 255);
    EXPECT_EQ(s.xoverListSyncState(), 2);
    settle(bench.device);
    EXPECT_EQ(bench.xoverReads(), 4);
    EXPECT_EQ(s.indexFromDeviceData(bench.device.data), (Index{0, 1, 0}));
}

TEST(PresetUploadSchedulerXover, WalksBankByBank)
{
    Amp2Bench bench;
    Ost::PresetListSyncerAmp2 &s = *bench.syncer;
    EXPECT_EQ(s.scheduleUploadIndex(false), (Index{0, 0, 0}));
    EXPECT_EQ(s.scheduleUploadIndex(true), (Index{0, 1, 0}));
    bench.device.comm.device.readQueue[ListMsg] = {xoverBlock(256)};
    s.retrieveXoverList();
    settle(bench.device);
    ASSERT_EQ(s.xoverList().totalPresetCount(), 256);
    // Bank 0 is full, index 255 included.
    EXPECT_EQ(s.scheduleUploadIndex(false), (Index{0, 0, 1}));
    EXPECT_EQ(s.scheduleUploadIndex(false), (Index{1, 0, 1}));
}
