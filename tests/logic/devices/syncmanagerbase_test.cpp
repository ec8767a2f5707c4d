// The sync manager base over a device whose requests run through the loopback communicator and the scripted
// device.

#include "logic/devices/syncmanagerbase.h"

#include "core/device/requests/simplecommandrequest.h"
#include "logic/devices/syncinterest.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/testdevice.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using Tav::AbstractSyncManager;
using Tav::SyncInterest;
using LS = Tav::AbstractSyncManager::LinkState;
using Cat = Tav::AbstractSyncManager::PresetCategory;

namespace {

constexpr quint8 PulseMsg = 9;
constexpr quint8 RecallMsg = 4;
// Passed as the first pulse timing and far longer than any wait in these tests, so a pulse seen by
// the device comes from an event such as a new interest or a take-over and the pulse counts stay
// exact.
constexpr int NoTick = 600000;

// A kind that records what the base asks of it.
class RecordingManager : public Tav::SyncManagerBase
{
public:
    explicit RecordingManager(Ost::Device *device) : SyncManagerBase(device) {}

    QList<int> resynced;
    // What isSupportedPresetType answers. Tests clear it to keep the manager from pulsing, which
    // leaves the Connection category alone while other categories are examined.
    bool supported = true;

    // Notes the call and marks the category Syncing, but starts no request and drops both
    // callbacks. Preset therefore stays Syncing until a test sets another state, and no answer can
    // change it midway.
    Ost::AbstractRequest *resyncPreset(std::function<void()>, std::function<void()>) override
    {
        resynced << Preset;
        setLinkState(Preset, Syncing);
        return nullptr;
    }
    const Ost::PresetDescription *presetDescription() const override { return nullptr; }
    // XoverList is left out on purpose of the fold test, which wants a category this kind lacks.
    // The resync orders expected below follow the order of this list: PresetList, DeviceData,
    // Preset.
    QList<int> presetCategories() const override
    {
        return {Connection, PresetList, DeviceData, Preset, Monitoring};
    }
    QString newUserPresetName() const override { return {}; }
    Ost::AbstractRequest *uploadPreset(const QString &) override { return nullptr; }
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *) override { return nullptr; }
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *, int) override { return nullptr; }
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &) override { return nullptr; }
    bool isSupportedPresetType(quint16) const override { return supported; }
    // The only override that hands out a real request; the progress test needs one that finishes
    // or fails through the device.
    Ost::SimpleCommandRequest *recallPresetAt(const Index &index) override
    {
        return device()->recallPresetRequest(index, 0);
    }
    Ost::AbstractRequest *retrievePresetList() override
    {
        resynced << PresetList;
        setLinkState(PresetList, Syncing);
        return nullptr;
    }
    void resyncDeviceData() override
    {
        resynced << DeviceData;
        setLinkState(DeviceData, Syncing);
    }
};

class SyncBase : public ::testing::Test
{
protected:
    // Runs after the member initialisers, so the manager exists, and before a test takes an
    // interest, which is what can start the pulses.
    SyncBase() { manager->setPulseTimings(NoTick, Tav::SyncManagerBase::ConnectionModeTimeoutMs); }
    void TearDown() override
    {
        // The manager is null here when a test has already destroyed it to check that a holder
        // outlives it.
        if (manager)
            manager->stopConnectionPulses();
        // Deferred deletes run now, while the device member still exists; the fixture's members go
        // only after TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Pulse payloads the device received: (force, time-out, monitoring period).
    QList<std::tuple<int, int, int>> pulses() const
    {
        QList<std::tuple<int, int, int>> out;
        for (const QByteArray &m : device.comm.device.received) {
            const Ost::BasicHeader h(m);
            // Messages with the RES flag are answers, so only pulses sent by the program itself
            // are counted.
            if (h.messageType() == PulseMsg && !h.flag(Ost::BasicHeader::RES)) {
                const QByteArray p = h.payload();
                // The time-out is little-endian: bytes 0x58 and 0x1B give 88 + 27 * 256 = 7000.
                // The quint8 casts keep a byte of 0x80 or more from being sign-extended where char
                // is signed.
                out << std::make_tuple(int(p.at(1)), int(quint8(p.at(2)) | quint8(p.at(3)) << 8),
                                       int(quint8(p.at(4))));
            }
        }
        return out;
    }
    void waitForConnection(Ost::ConnectionPulser::ConnectionState state)
    {
        // qWaitFor keeps the event loop turning, which the request and its answer need in order to
        // get through.
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->connectionPulser()->connectionState() == state; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order of these three members matters: the manager is built on the device and the spy on
    // the manager, and they are destroyed the other way round.
    OstTest::TestDevice device{1, 200};
    std::unique_ptr<RecordingManager> manager = std::make_unique<RecordingManager>(&device);
    QSignalSpy changes{manager.get(), &AbstractSyncManager::linkStateChanged};
};

} // namespace

TEST_F(SyncBase, OverallStateFoldsTheWantedCategories)
{
    manager->supported = false; // no pulses
    struct Case
    {
        const char *name;
        QSet<int> wanted;
        QHash<int, LS> entries;
        LS expected;
    };
    // Among wanted categories the worst state wins, in the order OutOfSync, Syncing, Unreadable,
    // InSync. With Syncing, Unreadable and OutOfSync all wanted the result is OutOfSync. A wanted
    // category without an entry counts as OutOfSync, while one that the kind doesn't list is
    // ignored.
    const QList<Case> cases{
        {"nothing wanted", {}, {{Cat::Preset, LS::OutOfSync}, {Cat::PresetList, LS::Syncing}}, LS::InSync},
        {"wanted without entry", {Cat::Connection}, {}, LS::OutOfSync},
        {"all in sync",
         {Cat::Preset, Cat::PresetList},
         {{Cat::Preset, LS::InSync}, {Cat::PresetList, LS::InSync}},
         LS::InSync},
        {"syncing over unreadable",
         {Cat::Preset, Cat::PresetList},
         {{Cat::Preset, LS::Syncing}, {Cat::PresetList, LS::Unreadable}},
         LS::Syncing},
        {"syncing first, unreadable later",
         {Cat::Preset, Cat::PresetList},
         {{Cat::Preset, LS::Unreadable}, {Cat::PresetList, LS::Syncing}},
         LS::Syncing},
        {"unreadable over in sync",
         {Cat::Preset, Cat::PresetList},
         {{Cat::Preset, LS::InSync}, {Cat::PresetList, LS::Unreadable}},
         LS::Unreadable},
        {"out of sync over all",
         {Cat::Preset, Cat::PresetList, Cat::DeviceData},
         {{Cat::Preset, LS::Syncing}, {Cat::PresetList, LS::Unreadable}, {Cat::DeviceData, LS::OutOfSync}},
         LS::OutOfSync},
        {"unwanted out of sync ignored",
         {Cat::Preset},
         {{Cat::Preset, LS::InSync}, {Cat::DeviceData, LS::OutOfSync}},
         LS::InSync},
        {"category the kind lacks", {Cat::XoverList, Cat::Preset}, {{Cat::Preset, LS::InSync}}, LS::InSync},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so that entries and interests of one case can't leak into
        // the next.
        RecordingManager m(&device);
        m.supported = false;
        for (auto it = c.entries.cbegin(); it != c.entries.cend(); ++it)
            m.setLinkState(it.key(), it.value());
        // Left empty when nothing is wanted. Declared after the manager, it is destroyed first and
        // withdraws from a live one.
        SyncInterest interest;
        if (!c.wanted.isEmpty()) {
            // The resync the interest triggers changes entries; set them again afterwards.
            interest = SyncInterest(c.wanted, &m);
            for (auto it = c.entries.cbegin(); it != c.entries.cend(); ++it)
                m.setLinkState(it.key(), it.value());
        }
        EXPECT_EQ(m.linkState(), c.expected);
    }
}

TEST_F(SyncBase, LinkStateChangesAreReportedOncePerInterestChange)
{
    manager->supported = false;
    // A new entry compares as InSync.
    manager->setLinkState(Cat::Preset, LS::InSync);
    EXPECT_EQ(changes.size(), 0);
    // A missing entry has two readings: it compares as InSync when a state is set, hence no signal
    // above, but reads as OutOfSync when asked for.
    EXPECT_EQ(manager->categoryLinkState(Cat::DeviceData), LS::OutOfSync);
    manager->setLinkState(Cat::Preset, LS::Syncing);
    manager->setLinkState(Cat::Preset, LS::Syncing);
    EXPECT_EQ(changes.size(), 1);

    changes.clear();
    {
        // Taking the interest resyncs PresetList and DeviceData, both still OutOfSync, and skips
        // Preset, which is already Syncing. Two categories change, yet the signal comes once.
        SyncInterest interest({Cat::PresetList, Cat::DeviceData, Cat::Preset}, manager.get());
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(manager->resynced, (QList<int>{Cat::PresetList, Cat::DeviceData}));
        EXPECT_EQ(manager->categoryLinkState(Cat::DeviceData), LS::Syncing);
        changes.clear();
    }
    // The holder's destructor withdrew all three categories and raised a single signal for them.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(manager->isCategoryWanted(Cat::Preset));

    changes.clear();
    manager->markAllOutOfSync();
    EXPECT_EQ(changes.size(), 1);
    for (int c : manager->presetCategories())
        EXPECT_EQ(manager->categoryLinkState(c), LS::OutOfSync) << c;
}

TEST_F(SyncBase, ResyncSkipsCategoriesInStepUnlessForced)
{
    manager->supported = false;
    SyncInterest interest({Cat::PresetList, Cat::DeviceData, Cat::Preset, Cat::Monitoring}, manager.get());
    struct Case
    {
        LS presetList, deviceData, preset;
        bool force;
        QList<int> expected;
    };
    // An unforced pass takes OutOfSync and Unreadable and skips InSync and Syncing; a forced one
    // takes all three whatever their state. Monitoring is wanted too but shows up in no expected
    // list, since it has no resync call of its own to record.
    const QList<Case> cases{
        {LS::InSync, LS::Syncing, LS::OutOfSync, false, {Cat::Preset}},
        {LS::Unreadable, LS::InSync, LS::Syncing, false, {Cat::PresetList}},
        {LS::OutOfSync, LS::OutOfSync, LS::InSync, false, {Cat::PresetList, Cat::DeviceData}},
        {LS::InSync, LS::Syncing, LS::InSync, true, {Cat::PresetList, Cat::DeviceData, Cat::Preset}},
    };
    for (const Case &c : cases) {
        manager->setLinkState(Cat::PresetList, c.presetList);
        manager->setLinkState(Cat::DeviceData, c.deviceData);
        manager->setLinkState(Cat::Preset, c.preset);
        // Drops the calls recorded by the interest or by the case before.
        manager->resynced.clear();
        manager->resyncCategories(c.force);
        EXPECT_EQ(manager->resynced, c.expected) << int(c.force);
    }
}

TEST_F(SyncBase, InterestHoldersMoveAndWithdrawOnce)
{
    manager->supported = false;
    const QSet<int> cats{Cat::Preset, Cat::Monitoring};
    const auto wanted = [&] { return manager->isCategoryWanted(Cat::Preset); };
    {
        SyncInterest a(cats, manager.get());
        SyncInterest b(std::move(a));
        // A moved-from holder has no manager, so its destructor has nothing to withdraw.
        EXPECT_EQ(a.manager(), nullptr);
        EXPECT_TRUE(wanted());
        SyncInterest c;
        c = std::move(b);
        SyncInterest &same = c;
        // A self-move must neither withdraw the interest nor empty the holder.
        c = std::move(same); // self
        EXPECT_TRUE(wanted());
        b = std::move(a); // both empty
        EXPECT_TRUE(wanted());
        // Assigning over a holder first gives up what it held; this was the last one, so the
        // category is no longer wanted.
        c = SyncInterest(); // let go
        EXPECT_FALSE(wanted());
    }
    EXPECT_FALSE(wanted());
    // A second withdrawal stops at zero, so the next holder wants again.
    OstTest::LogCapture log;
    // Both counts are already zero, so each of the two categories logs once. Were a count to drop
    // to -1, the next holder would only bring it back to 0 and its category would not be wanted.
    manager->removeInterest(cats);
    EXPECT_EQ(log.count(QStringLiteral("removeInterest below zero for category")), 2);
    SyncInterest again(cats, manager.get());
    EXPECT_TRUE(wanted());
    // A holder outlives its manager.
    manager.reset();
}

TEST_F(SyncBase, ConnectionAndMonitoringFollowThePulser)
{
    // The interest alone starts the first pulse; Connection stays Syncing until the device
    // answers.
    SyncInterest base({Cat::Connection}, manager.get());
    // Not forced, default time-out, no monitoring.
    EXPECT_EQ(manager->categoryLinkState(Cat::Connection), LS::Syncing);
    waitForConnection(Ost::ConnectionPulser::Connected);
    EXPECT_EQ(manager->categoryLinkState(Cat::Connection), LS::InSync);
    EXPECT_EQ(manager->categoryLinkState(Cat::Monitoring), LS::OutOfSync);
    EXPECT_FALSE(manager->canTakeOver());

    {
        // With the connection already up, Monitoring is InSync at once, without a new pulse.
        SyncInterest meters({Cat::Monitoring}, manager.get());
        EXPECT_EQ(manager->categoryLinkState(Cat::Monitoring), LS::InSync);
        // A take-over pulses forced and then resyncs everything wanted.
        OstTest::LogCapture log;
        manager->takeOverConnection();
        EXPECT_EQ(manager->categoryLinkState(Cat::Monitoring), LS::Syncing);
        // The log line for category 0 marks the resync that follows the answered take-over pulse.
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("resyncCat 0")) == 1; }));
        EXPECT_EQ(manager->categoryLinkState(Cat::Monitoring), LS::InSync);
    }
    EXPECT_EQ(manager->categoryLinkState(Cat::Monitoring), LS::OutOfSync);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulses().size() == 2; }));
    // The first pulse came from the Connection interest, the second from the take-over while
    // meters was alive, hence its period of 10. Taking and dropping meters sent none.
    EXPECT_EQ(pulses(), (QList<std::tuple<int, int, int>>{{0, 7000, 0}, {1, 7000, 10}}));

    // Losing the connection marks every category, Monitoring too.
    SyncInterest meters({Cat::Monitoring}, manager.get());
    // Gives one more category a state that the loss of the connection has to undo.
    manager->setLinkState(Cat::PresetList, LS::InSync);
    changes.clear();
    manager->stopConnectionPulses();
    for (int c : manager->presetCategories())
        EXPECT_EQ(manager->categoryLinkState(c), LS::OutOfSync) << c;
    EXPECT_GE(changes.size(), 1);
    EXPECT_EQ(manager->linkState(), LS::OutOfSync);
}

TEST_F(SyncBase, UnsupportedOrRejectedDevicesGetNoConnection)
{
    manager->supported = false;
    SyncInterest base({Cat::Connection}, manager.get());
    EXPECT_EQ(manager->connectionPulser()->connectionState(), Ost::ConnectionPulser::Disconnected);
    EXPECT_TRUE(pulses().isEmpty());

    // A device busy with another unit may be taken over.
    manager->supported = true;
    device.comm.device.rejections[PulseMsg] = 0x00010003;
    // Changing the flag notifies nobody, so the signal is raised by hand to make the manager look
    // at the device again.
    Q_EMIT device.onlineStateChanged(&device);
    EXPECT_EQ(manager->categoryLinkState(Cat::Connection), LS::Syncing);
    // Taking over becomes possible only once the rejection has arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->canTakeOver(); }));
    EXPECT_EQ(manager->categoryLinkState(Cat::Connection), LS::OutOfSync);
    manager->supported = false;
    EXPECT_FALSE(manager->canTakeOver());
}

TEST_F(SyncBase, ProgressWeighsSlotsAndRequests)
{
    manager->supported = false;
    QSignalSpy progress(manager.get(), &AbstractSyncManager::syncProgressed);
    // -1.0 stands for no signal yet, a value that real progress can't have.
    const auto last = [&] { return progress.isEmpty() ? -1.0 : progress.last().at(0).toDouble(); };

    // Released slots count as done; a list of them is cleared, so tokens start again at 0.
    EXPECT_EQ(manager->reserveProgressSlot(1.0), 0);
    // The weights now add up to 4, so releasing this slot gives 3 / 4 = 0.75 and releasing the
    // other one 1.0.
    EXPECT_EQ(manager->reserveProgressSlot(3.0), 1);
    EXPECT_DOUBLE_EQ(last(), 0.0);
    EXPECT_TRUE(manager->releaseProgressSlot(1));
    EXPECT_DOUBLE_EQ(last(), 0.75);
    // A slot can be released only once; the second call reports false.
    EXPECT_FALSE(manager->releaseProgressSlot(1));
    EXPECT_TRUE(manager->releaseProgressSlot(0));
    EXPECT_DOUBLE_EQ(last(), 1.0);
    // This slot stays open, so the list isn't cleared and the next token is 1.
    EXPECT_EQ(manager->reserveProgressSlot(1.0), 0);

    // A request attached to the slot ends it; an unknown token changes nothing.
    const int token = manager->reserveProgressSlot(1.0);
    EXPECT_EQ(token, 1);
    OstTest::LogCapture log;
    const int before = progress.size();
    manager->attachRequestToSlot(7, nullptr);
    EXPECT_EQ(progress.size(), before);
    EXPECT_EQ(log.count(QStringLiteral("attachRequestToSlot")), 1);
    auto *recall = manager->recallPreset({1, 0, 0});
    manager->attachRequestToSlot(token, recall);
    EXPECT_TRUE(manager->releaseProgressSlot(0));
    // The spy is in place before the event loop runs again, so the finish can't be missed.
    QSignalSpy finished(recall, &Ost::AbstractRequest::finished);
    ASSERT_TRUE(finished.wait(20000));
    // Token 0 shows that the finished request completed the last open slot and the list was
    // cleared.
    EXPECT_EQ(manager->reserveProgressSlot(1.0), 0);
    EXPECT_TRUE(manager->releaseProgressSlot(0));

    // A failed request counts as done and clears the list.
    device.comm.device.rejections[RecallMsg] = 3;
    auto *failing = manager->recallPreset({1, 0, 0});
    manager->trackRequest(failing, 2.0);
    QSignalSpy failed(failing, &Ost::AbstractRequest::failed);
    ASSERT_TRUE(failed.wait(20000));
    EXPECT_EQ(manager->reserveProgressSlot(1.0), 0);
    EXPECT_TRUE(manager->releaseProgressSlot(0));

    // Weights adding up to 0 give no progress.
    progress.clear();
    // With a total weight of 0 there is no fraction to compute, so no signal is sent.
    manager->reserveProgressSlot(0.0);
    EXPECT_TRUE(progress.isEmpty());
}
