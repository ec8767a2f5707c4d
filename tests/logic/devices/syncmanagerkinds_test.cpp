// What the sync manager kinds share, through a small kind over a directly connected device on a UDP exchanger
// with the scripted device on loopback, and over a mock device.

#include "logic/devices/syncmanagerbase.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/deviceerrorcode.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/dpreset.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/userpresets.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/device/support/testmockdevice.h"
#include "tests/logic/devices/syncmanagerfixture.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace syncmanagerkindstest {

using Index = Ost::PresetInfoList::Index;
using LinkState = Tav::AbstractSyncManager::LinkState;
using Tav::AbstractSyncManager;

constexpr quint32 SkUid = 0x7007;
constexpr int SkWaitMs = 10000;
// These numbers key the scripted device's tables of answers, rejections and writes and are also
// compared with the message type in received headers, so a test and its script have to use the
// same constant.
constexpr quint8 SkDeviceDataMsg = 2;
constexpr quint8 SkListMsg = 3;
constexpr quint8 SkRecallMsg = 4;
constexpr quint8 SkPresetMsg = 6;

// A kind that uses the shared behaviour for everything it has: its resync reads the live preset.
class SharedKind : public Tav::SyncManagerBase
{
public:
    // The kind does not own the device, which therefore has to outlive it. On deviceDataChanged
    // the base is handed the same query slot that resyncDeviceData() fills.
    explicit SharedKind(Ost::Device *device) : SyncManagerBase(device)
    {
        followPresetListSyncer();
        connect(device, &Ost::Device::deviceDataChanged, this, [this] { markDeviceDataInStep({&query}); });
    }

    // One slot per sort of request: the preset list read, the device data query, the live preset
    // read and the recall after an upload. The kind owns them and lends them to the base's
    // helpers, so a new request meets the pending one of its own sort and leaves the others alone.
    Tav::RequestSlot list, query, resync, followUp;
    // Read through a lambda that captures this, so the value that counts is the one at the moment
    // the base calls the lambda, not the one at the call of submitUserPreset().
    bool recallWanted = true;

    Ost::AbstractRequest *resyncPreset(std::function<void()> onSuccess,
                                       std::function<void()> onFailure) override
    {
        // Has to come before the state change and the new read. A caller arriving during a running
        // resync has its callbacks attached to that read and gets the same request back, so one
        // message to the device serves both.
        if (joinRunningResync(resync, onSuccess, onFailure))
            return resync.request();
        setLinkState(Preset, Syncing);
        Ost::RetrievePresetRequest *read = presetListSyncer()->retrieveLivePreset();
        // The next call looks at this slot to find a running read; without the line a second
        // caller would start a read of its own.
        resync.replace(read, this);
        // The state is set before the callback, so onSuccess already finds Preset InSync. With
        // this as context, a destroyed kind is no longer called.
        connect(read, &Ost::AbstractRequest::finished, this, [this, onSuccess] {
            setLinkState(Preset, InSync);
            onSuccess();
        });
        connect(read, &Ost::AbstractRequest::failed, this,
                [this, read, onFailure](Ost::AbstractRequest::FailureReason reason) {
                    // The reason alone does not settle the state: after a rejection the device's
                    // error code decides between Unreadable and OutOfSync. The captured read is
                    // still there, since it is the one emitting the signal.
                    setLinkState(Preset, resyncFailureState(reason, read->deviceErrorCode()));
                    onFailure();
                });
        return read;
    }
    const Ost::PresetDescription *presetDescription() const override { return nullptr; }
    QList<int> presetCategories() const override
    {
        return {Connection, DeviceData, PresetList, Preset, Monitoring};
    }
    QString newUserPresetName() const override { return Tav::Rux::defaultUserPresetName(); }
    Ost::AbstractRequest *uploadPreset(const QString &) override { return nullptr; }
    // Uploads to category 1 and ties a recall to that upload. The returned request is the upload,
    // so its finished signal says nothing yet about the recall, which lands in followUp. Callers
    // hand over the preset and do not delete it.
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *preset) override
    {
        Ost::SubmitPresetRequest *upload = uploadUserPresetTo(preset, 1);
        recallAfterUpload(
            upload, [this] { return recallWanted; }, followUp);
        return upload;
    }
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory) override
    {
        // The category also picks the list whose link state follows the upload: 0 gives XoverList,
        // any other value PresetList.
        return submitToFreeIndexOf(preset, uploadCategory, uploadCategory == 0 ? XoverList : PresetList);
    }
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &) override { return nullptr; }
    bool isSupportedPresetType(quint16 deviceTypeId) const override
    {
        return Tav::presetTypeIdForDeviceType(deviceTypeId) == 6500;
    }
    Ost::SimpleCommandRequest *recallPresetAt(const Index &index) override { return recallAndFollow(index); }
    // Retrievals share one slot, which is why a second one aborts the first instead of running
    // beside it.
    Ost::AbstractRequest *retrievePresetList() override { return retrievePresetListInto(list); }
    // A call that finds the query slot busy is logged and dropped, not queued.
    void resyncDeviceData() override { queryDeviceDataInto(query, {&query}); }
};

class SharedKinds : public OstTest::SyncManagerFixture
{
protected:
    // A family-6500 device that reads and writes presets through the repository's images.
    void start()
    {
        // A fatal failure inside openDevice() leaves that function alone; the wrapper makes
        // start() return as well, before it touches the device.
        ASSERT_NO_FATAL_FAILURE(openDevice(SkUid));
        auto *syncer = new Ost::PresetListSyncerUserBase(device.get());
        device->init(OstTest::device(130, OstTest::fw(1, 0, 4, 0)), converter.get(), nullptr, 1, {}, syncer);
        // Made last, because the constructor already follows the preset list syncer that the
        // device receives in init().
        kind = std::make_unique<SharedKind>(device.get());
    }
    void TearDown() override
    {
        // The kind uses the device and so goes before the base fixture takes that down. Looping
        // tests call TearDown() themselves and the framework calls it once more, so it has to cope
        // with an empty kind.
        kind.reset();
        SyncManagerFixture::TearDown();
    }
    bool waitFor(int category, LinkState state)
    {
        // Runs the event loop while it waits, which lets the UDP traffic be handled. It returns at
        // once if the state already holds, so a state left over from an earlier step would satisfy
        // it.
        return QTest::qWaitFor([&] { return kind->categoryLinkState(category) == state; }, SkWaitMs);
    }

    std::unique_ptr<SharedKind> kind;
};

} // namespace syncmanagerkindstest

using namespace syncmanagerkindstest;

TEST_F(SharedKinds, ASecondListRetrievalAbortsTheFirst)
{
    start();
    udp->messages().readData[SkListMsg] = userPresetList({4, 7});
    // The device holds back its answer to the first read.
    QByteArray held;
    // Returning true keeps the scripted device from answering. The check for an empty held limits
    // this to the first list request; the second finds held filled and is answered from readData.
    udp->script = [&](const QByteArray &m) {
        const Ost::BasicHeader h(m);
        const bool hold = held.isEmpty() && Ost::isBasicHeaderDatagram(m) && h.messageType() == SkListMsg &&
                          !h.flag(Ost::BasicHeader::RES);
        if (hold)
            held = m;
        return hold;
    };
    QList<LinkState> states;
    // The handler notes the list's state on whatever change is signalled, so the exact sequence
    // expected at the end also shows that no other category changed meanwhile.
    QObject::connect(kind.get(), &AbstractSyncManager::linkStateChanged, kind.get(),
                     [&] { states << kind->categoryLinkState(AbstractSyncManager::PresetList); });

    // The aborted request may be deleted, so it takes a pointer that turns null by itself to ask
    // about it afterwards.
    QPointer<Ost::AbstractRequest> firstRead = kind->retrievePresetList();
    // The first read has to be out before the second call, or the test would abort a request that
    // was still waiting to be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(SkListMsg).size() == 1; }, SkWaitMs));
    kind->retrievePresetList();
    EXPECT_TRUE(!firstRead || firstRead->isFinished());
    EXPECT_EQ(kind->categoryLinkState(AbstractSyncManager::PresetList), LinkState::Syncing);
    // A sent read cannot be called back: its late answer reaches nobody, then the second read goes out.
    udp->send(udp->messages().rejection(held, 3));
    ASSERT_TRUE(waitFor(AbstractSyncManager::PresetList, LinkState::InSync));
    // One message per retrieval: the abort itself sends no list request.
    EXPECT_EQ(sent(SkListMsg).size(), 2);
    EXPECT_EQ(kind->presetListSyncer()->presetList().firstOrEmpty().size(), 2);
    // Syncing, the aborted first, Syncing again, the second.
    EXPECT_EQ(states, (QList<LinkState>{LinkState::Syncing, LinkState::OutOfSync, LinkState::Syncing,
                                        LinkState::InSync}));
}

TEST_F(SharedKinds, DeviceDataIsQueriedOnceAtATime)
{
    struct Case
    {
        const char *name;
        bool rejected;
        LinkState end;
    };
    const Case cases[] = {{"answered", false, LinkState::InSync}, {"rejected", true, LinkState::OutOfSync}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        OstTest::LogCapture log;
        QByteArray entry = OstTest::deviceEntry({130, OstTest::fw(1, 0, 4, 0)});
        if (c.rejected)
            udp->messages().rejections[SkDeviceDataMsg] = 3;
        else
            udp->messages().answerPayloads[SkDeviceDataMsg] = QByteArray(2, '\0') + entry;
        kind->resyncDeviceData();
        EXPECT_EQ(kind->categoryLinkState(AbstractSyncManager::DeviceData), LinkState::Syncing);
        // No event loop runs between the two calls, so the first query is still pending here.
        kind->resyncDeviceData();
        EXPECT_EQ(log.count(QStringLiteral("Ignoring resyncDeviceData sync is ongoing:")), 1);
        ASSERT_TRUE(waitFor(AbstractSyncManager::DeviceData, c.end));
        // sent() gives one entry per message, so a single one proves that the dropped call reached
        // no wire.
        EXPECT_EQ(sent(SkDeviceDataMsg), QStringList{"?"});
        // Each case needs a fresh device with its own rejections and answers, which the next
        // start() sets up.
        TearDown();
    }

    // A mock device has its data at hand.
    OstTest::LogCapture log;
    OstTest::TestMockDevice mock(&repository);
    // Declared after the mock it points to, so it is destroyed first.
    SharedKind onMock(&mock);
    onMock.resyncDeviceData();
    EXPECT_EQ(onMock.categoryLinkState(AbstractSyncManager::DeviceData), LinkState::InSync);
    EXPECT_EQ(log.count(QStringLiteral("Omitting device data reload for")), 1);
    EXPECT_TRUE(mock.received.isEmpty());
}

TEST_F(SharedKinds, ARunningResyncIsJoined)
{
    struct Case
    {
        const char *name;
        quint32 rejection; // 0: the device answers with its preset
        LinkState end;
    };
    // The two rejections differ in the final state alone: an unknown resource makes the preset
    // Unreadable, a busy device leaves it OutOfSync.
    const Case cases[] = {{"read", 0, LinkState::InSync},
                          {"unknown resource", Ost::DeviceErrorCode::UnknownResource, LinkState::Unreadable},
                          {"busy", Ost::DeviceErrorCode::Busy, LinkState::OutOfSync}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        std::unique_ptr<Ost::DPreset> live(repository.createPreset(6500));
        if (c.rejection)
            udp->messages().rejections[SkPresetMsg] = c.rejection;
        else
            udp->messages().readData[SkPresetMsg] = converter->exportPreset(*live);
        QStringList calls;
        Ost::AbstractRequest *running =
            kind->resyncPreset([&] { calls << "first ok"; }, [&] { calls << "first failed"; });
        EXPECT_EQ(kind->resyncPreset([&] { calls << "second ok"; }, [&] { calls << "second failed"; }),
                  running);
        // Waiting for two entries covers both callers; the comparison that follows also fixes
        // their order, first caller first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, SkWaitMs));
        const char *outcome = c.rejection ? "failed" : "ok";
        EXPECT_EQ(calls, (QStringList{QStringLiteral("first %1").arg(outcome),
                                      QStringLiteral("second %1").arg(outcome)}));
        EXPECT_EQ(kind->categoryLinkState(AbstractSyncManager::Preset), c.end);
        EXPECT_EQ(sent(SkPresetMsg), QStringList{"?"});
        TearDown();
    }
}

// These are static functions of the base, so the tables run without a device or fixture.
TEST(SharedKindStates, FailedResyncAndLiveSyncerStates)
{
    using Base = Tav::SyncManagerBase;
    const Ost::DeviceErrorCode unknown(Ost::DeviceErrorCode::UnknownResource);
    const Ost::DeviceErrorCode busy(Ost::DeviceErrorCode::Busy);
    // The device's error code matters for reason 1 alone, where an unknown resource gives
    // Unreadable and busy gives OutOfSync. Reasons 0 and 2 give OutOfSync and 3 and 4 Unreadable,
    // whatever the code.
    const struct
    {
        int reason;
        LinkState withUnknown, withBusy;
    } failures[] = {
        {0, LinkState::OutOfSync, LinkState::OutOfSync},   {1, LinkState::Unreadable, LinkState::OutOfSync},
        {2, LinkState::OutOfSync, LinkState::OutOfSync},   {3, LinkState::Unreadable, LinkState::Unreadable},
        {4, LinkState::Unreadable, LinkState::Unreadable},
    };
    for (const auto &f : failures) {
        EXPECT_EQ(Base::resyncFailureState(f.reason, unknown), f.withUnknown) << f.reason;
        EXPECT_EQ(Base::resyncFailureState(f.reason, busy), f.withBusy) << f.reason;
    }

    using Live = Tav::LiveSyncer;
    // Shows the precedence. A running resync wins over everything, as in Off with both flags set,
    // which is Syncing. Next the syncer's state counts: Live is InSync even with unreadable set.
    // The unreadable flag decides for Off.
    const struct
    {
        Live::State state;
        bool syncing, unreadable;
        LinkState expected;
    } live[] = {
        {Live::Off, false, false, LinkState::OutOfSync}, {Live::Off, false, true, LinkState::Unreadable},
        {Live::Live, false, true, LinkState::InSync},    {Live::Sending, false, false, LinkState::Syncing},
        {Live::Live, true, false, LinkState::Syncing},   {Live::Off, true, true, LinkState::Syncing},
    };
    for (const auto &l : live)
        EXPECT_EQ(Base::presetStateFromLiveSyncer(l.state, l.syncing, l.unreadable), l.expected)
            << l.state << l.syncing << l.unreadable;
}

TEST_F(SharedKinds, RecallsAndUploads)
{
    start();
    // Indexes 0 and 1 are taken, so the upload further down has to land on 2. The list is
    // retrieved first because the free index is picked from what the syncer knows.
    udp->messages().readData[SkListMsg] = userPresetList({0, 1});
    kind->retrievePresetList();
    ASSERT_TRUE(waitFor(AbstractSyncManager::PresetList, LinkState::InSync));

    // A refused recall leaves Preset out of sync; an accepted one leaves it to the kind.
    udp->messages().rejections[SkRecallMsg] = 1;
    kind->recallPresetAt(Index{1, 1, 0});
    EXPECT_EQ(kind->categoryLinkState(AbstractSyncManager::Preset), LinkState::Syncing);
    ASSERT_TRUE(waitFor(AbstractSyncManager::Preset, LinkState::OutOfSync));
    udp->messages().rejections.clear();

    // A user preset goes to the first free index and is recalled silently afterwards.
    QSignalSpy progressed(kind.get(), &AbstractSyncManager::syncProgressed);
    auto *upload =
        qobject_cast<Ost::SubmitPresetRequest *>(kind->submitUserPreset(repository.createPreset(6500)));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->targetIndex(), (Index{2, 1, 0}));
    EXPECT_EQ(kind->categoryLinkState(AbstractSyncManager::PresetList), LinkState::Syncing);
    // The count of two includes the refused recall from above. The filled followUp slot shows that
    // the second one is the recall tied to the upload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kind->followUp.request() != nullptr && recalls().size() == 2; },
                                SkWaitMs));
    EXPECT_EQ(udp->messages().writes.value(SkPresetMsg).size(), 1);
    EXPECT_FALSE(progressed.isEmpty());
    // Flags 0 and 1 in the first byte, user preset (0x0a) in the second, the index in the third.
    EXPECT_EQ(recalls(), (QStringList{"000a01000000", "010a02000000"}));

    // Without the recall wanted any more nothing follows the upload: the next recall the device gets is the
    // one asked for after it.
    kind->recallWanted = false;
    // The spy is connected before the event loop runs again, so finished cannot slip past it.
    QSignalSpy uploaded(kind->submitUserPreset(repository.createPreset(6500)),
                        &Ost::AbstractRequest::finished);
    ASSERT_TRUE(uploaded.wait(SkWaitMs));
    // Serves as a marker: had a silent recall followed the upload, it would have been the third
    // one and carried index 2 or higher instead of 0.
    kind->recallPresetAt(Index{0, 1, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return recalls().size() == 3; }, SkWaitMs));
    EXPECT_EQ(recalls().last(), QStringLiteral("000a00000000"));
    EXPECT_EQ(udp->messages().writes.value(SkPresetMsg).size(), 2);

    // A kind that keeps crossover presets apart syncs its crossover list for upload category 0.
    std::unique_ptr<Ost::DPreset> other(repository.createPreset(6500));
    // The pointer is const and the preset stays with the test, unlike in submitUserPreset(). The
    // state is checked without waiting, so it has to change within the call.
    kind->submitToFreeIndex(other.get(), 0);
    EXPECT_EQ(kind->categoryLinkState(AbstractSyncManager::XoverList), LinkState::Syncing);
}
