// The live syncer between a real preset and a directly connected device on a UDP exchanger, with the scripted
// device on loopback playing the peer.

#include "logic/devices/livesyncer.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using Ost::TIAddr;
namespace livesyncertest {

using Syncer = Tav::LiveSyncer;

const QHostAddress LsLoopback(QStringLiteral("127.0.0.1"));
// The scripted device and the device object must share this number, as it is given to both.
constexpr quint32 LsUid = 0x5150;
// Only an upper limit: every wait returns as soon as its condition holds, so a high value slows
// down failing runs alone.
constexpr int LsWaitMs = 10000;

TIAddr inputAt(int n, const char *tag = nullptr)
{
    // Without a tag the address is the input itself, which is what removals and the command that
    // ends live syncing name.
    const TIAddr in{"device", "input", n};
    return tag ? in.child(QString::fromLatin1(tag)) : in;
}
TIAddr bandAt(int n, int k, const char *tag = nullptr)
{
    const TIAddr band = inputAt(n).child(QStringLiteral("eq"), k);
    return tag ? band.child(QString::fromLatin1(tag)) : band;
}

// What the tests compare of a command: its address and its flag, not its value. The flag defaults
// to false, so expected lists can name an address alone.
struct Cmd
{
    TIAddr address;
    bool flag = false;
    bool operator==(const Cmd &o) const { return address == o.address && flag == o.flag; }
};
// Used by the test framework to print groups when a comparison fails. It has to stay in the
// namespace of Cmd to be found there. A trailing plus marks a set flag.
std::ostream &operator<<(std::ostream &os, const Cmd &c)
{
    return os << qPrintable(c.address.toString()) << (c.flag ? "+" : "");
}
using Groups = std::vector<std::vector<Cmd>>;

// Keeps the order of the groups and of the commands in them, so a comparison also checks the
// sequence of sending.
Groups groupsOf(const QList<Ost::LiveCmdGroup> &received)
{
    Groups out;
    for (const Ost::LiveCmdGroup &g : received) {
        out.emplace_back();
        for (const Ost::LiveCmd &c : g)
            out.back().push_back({Ost::LiveCmd::address(c), c.flag()});
    }
    return out;
}

class LiveSync : public ::testing::Test
{
protected:
    LiveSync() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()) {}

    // A live syncer for a device of the type, on a preset of its user-preset type with two inputs of four
    // bands (type 176) or one output (others).
    void start(int deviceType = 176)
    {
        // Comes first because the exchanger needs its port and its address.
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, LsUid, LsLoopback);
        exchanger = std::make_unique<Ost::IpDataExchanger>(LsLoopback, Ost::V2, nullptr, udp->port(), 40);
        // Held answers stay pending until the test releases them.
        exchanger->setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, 60000});
        exchanger->setWatchlist({udp->address()});
        // The spy has to exist before init, or an early start signal would be missed.
        QSignalSpy started(exchanger.get(), &Ost::IpDataExchanger::newProtocolStarted);
        exchanger->init();
        ASSERT_TRUE(started.wait(LsWaitMs));
        device = std::make_unique<Ost::DirectlyConnectedDevice>(
            exchanger.get(), Ost::ConnectionInfo(LsLoopback), LsUid, Ost::V2);
        // Created with the device as its parent, which deletes it, hence the plain pointer.
        listSyncer = new Ost::PresetListSyncerUserBase(device.get());
        device->init(OstTest::device(deviceType, OstTest::fw(1, 0, 4, 0)), nullptr, nullptr, 1, {},
                     listSyncer);
        // The preset has to fit the device type: 4001 goes with type 176, 6501 with the others.
        preset.reset(repository.createPreset(deviceType == 176 ? 4001 : 6501));
        ASSERT_TRUE(preset);
        if (deviceType == 176) {
            // The structure is built before the live syncer exists, so none of these changes can
            // end up in its queue.
            preset->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
            for (int n = 0; n < 2; ++n)
                preset->setChildCount(inputAt(n), QStringLiteral("eq"), 4);
        }
        live = std::make_unique<Syncer>(preset.get(), device.get());
        states = std::make_unique<QSignalSpy>(live.get(), &Syncer::syncStateChanged);
        live->setState(Syncer::Live);
        // Drops the change to Live made just above, so that the tests see only what they cause
        // themselves.
        states->clear();
    }
    void TearDown() override
    {
        // The live syncer works on the device and the preset, so it goes first, and the device
        // goes before the next start replaces its exchanger. Tests with several cases call this
        // between starts and the framework calls it once more at the end; resetting an empty
        // pointer does nothing.
        live.reset();
        device.reset();
        // Objects given to deleteLater are destroyed here and do not live on into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<std::pair<Syncer::State, Syncer::Reason>> stateChanges() const
    {
        QList<std::pair<Syncer::State, Syncer::Reason>> out;
        for (const QList<QVariant> &args : *states)
            out << std::make_pair(args.at(0).value<Syncer::State>(), args.at(1).value<Syncer::Reason>());
        return out;
    }
    // Settled: nothing queued and no group running.
    bool waitUntilIdle()
    {
        // An empty queue is not enough: changes leave it when their group starts, and that group
        // still runs until the device has answered.
        return QTest::qWaitFor(
            [&] { return live->pendingChanges().isEmpty() && live->runningGroupCount() == 0; }, LsWaitMs);
    }
    bool waitForGroups(int n)
    {
        // Returns at the first moment enough groups are there, so the tests wait until idle before
        // they compare the full list and can notice a surplus group.
        return QTest::qWaitFor([&] { return udp->liveCmdGroups().size() >= n; }, LsWaitMs);
    }
    // A command that sets the address to the value the scratch preset holds there.
    Ost::LiveCmd commandFor(const TIAddr &address, const QVariant &value)
    {
        // The value is set on a clone, because the live syncer would take a change of the real
        // preset for an edit and send it. The preset also keeps its old value, so receiving the
        // command really changes something.
        std::unique_ptr<Ost::DPreset> scratch(preset->clone());
        scratch->setValue(address, value);
        return Ost::LiveCmd::fromTreeItem(address, scratch.get(), false);
    }
    void receive(const Ost::LiveCmdGroup &group)
    {
        // Set up before sending, so that a quick arrival is not missed.
        QSignalSpy got(device.get(), &Ost::DirectlyConnectedDevice::liveCmdGroupReceived);
        udp->sendLiveCmds(group);
        ASSERT_TRUE(got.wait(LsWaitMs));
    }

    // Members are destroyed from the bottom up, so the live syncer goes before the preset and the
    // device, and the device before its exchanger.
    Tav::DCRUniversal repository;
    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    std::unique_ptr<Ost::IpDataExchanger> exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    Ost::PresetListSyncerUserBase *listSyncer = nullptr; // child of the device
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Syncer> live;
    std::unique_ptr<QSignalSpy> states;
};

} // namespace livesyncertest

using namespace livesyncertest;

TEST_F(LiveSync, ChangesAreCoalescedIntoGroups)
{
    struct Edit
    {
        TIAddr address;
        QVariant value;
    };
    struct Case
    {
        const char *name;
        std::vector<Edit> edits;
        Groups expected;
    };
    // Two inputs with five tags each make ten changes, which fill one group; the eleventh opens a
    // second. Only the gain takes a number, the other four tags are switches.
    std::vector<Edit> eleven;
    Groups elevenGroups(2);
    for (int n = 0; n < 2; ++n) {
        for (const char *tag : {"gain", "mute", "solo", "phase-inversion", "bypass-eq"}) {
            eleven.push_back({inputAt(n, tag), tag[0] == 'g' ? QVariant(-6.0) : QVariant(true)});
            elevenGroups[0].push_back({inputAt(n, tag), false});
        }
    }
    eleven.push_back({inputAt(0, "delay192"), 4800});
    elevenGroups[1].push_back({inputAt(0, "delay192"), false});
    // A repeated address keeps one place in the queue. A text travels in a group of its own and
    // splits its neighbours, so gain, name and mute make three groups. The flag is set on a change
    // when another one for the same band follows later in the group: band 0 has it on gain and
    // frequency, but not on quality, its last; band 1 has a single change and no flag.
    const std::vector<Case> cases{
        {"one address twice",
         {{inputAt(0, "gain"), -3.0}, {inputAt(0, "gain"), -4.0}},
         {{{inputAt(0, "gain")}}}},
        {"eleven changes", eleven, elevenGroups},
        {"a text alone",
         {{inputAt(0, "gain"), -2.0},
          {inputAt(1, "name"), QStringLiteral("Stage left")},
          {inputAt(0, "mute"), true}},
         {{{inputAt(0, "gain")}}, {{inputAt(1, "name")}}, {{inputAt(0, "mute")}}}},
        {"recompute delayed inside one band",
         {{bandAt(0, 0, "gain"), 3.0},
          {bandAt(0, 0, "frequency"), 250.0},
          {bandAt(0, 1, "gain"), 2.0},
          {bandAt(0, 0, "quality"), 2.0}},
         {{{bandAt(0, 0, "gain"), true},
           {bandAt(0, 0, "frequency"), true},
           {bandAt(0, 1, "gain"), false},
           {bandAt(0, 0, "quality"), false}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        for (const Edit &e : c.edits)
            ASSERT_TRUE(preset->setValue(e.address, e.value));
        // Control has not yet gone back to the event loop, so the edits are still waiting and the
        // state has already changed.
        EXPECT_EQ(live->state(), Syncer::Sending);
        ASSERT_TRUE(waitForGroups(int(c.expected.size())));
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(groupsOf(udp->liveCmdGroups()), c.expected);
        // The last value of each address travels.
        const Ost::LiveCmd first = udp->liveCmdGroups().first().first();
        // The command is built anew from the preset, which holds only the latest value. In the
        // first case that is -4 dB, so a command still carrying -3 would differ.
        EXPECT_EQ(first,
                  Ost::LiveCmd::fromTreeItem(Ost::LiveCmd::address(first), preset.get(), first.flag()));
        EXPECT_EQ(live->state(), Syncer::Live);
        // One change to Sending and one back to Live, however many groups the edits needed.
        EXPECT_EQ(stateChanges(), (QList<std::pair<Syncer::State, Syncer::Reason>>{
                                      {Syncer::Sending, Syncer::Other}, {Syncer::Live, Syncer::Other}}));
        // A change sent live also has to mark the device's preset list as dirty.
        EXPECT_TRUE(listSyncer->isDirty());
        TearDown();
    }
}

TEST_F(LiveSync, BandRemovalShiftsTheQueueAndAdditionsGoWithTheirContent)
{
    start();
    // The address is set again below to 7 dB, so the shifted entry must carry the later value and
    // appear once.
    preset->setValue(bandAt(0, 2, "gain"), 6.0);
    OstTest::LogCapture log;
    // One entry in the removed band, two in bands behind it, one in the same band number of
    // another input and one outside the bands, so each way an entry can be treated is covered.
    const std::vector<TIAddr> queued{bandAt(0, 1, "gain"), bandAt(0, 2, "gain"), bandAt(0, 3, "frequency"),
                                     bandAt(1, 3, "gain"), inputAt(0, "gain")};
    const QList<QVariant> values{1.0, 7.0, 500.0, 1.5, -1.0};
    for (size_t i = 0; i < queued.size(); ++i)
        ASSERT_TRUE(preset->setValue(queued[i], values.at(int(i))));

    // The gain queued for band 1 vanishes with its band. Entries of bands 2 and 3 move to 1 and 2,
    // while input 1 keeps its numbers.
    preset->item(inputAt(0))->removeChild(preset->item(bandAt(0, 1)));
    // The queue went out at once, the removal first.
    EXPECT_TRUE(live->pendingChanges().isEmpty());
    ASSERT_TRUE(waitForGroups(2));
    ASSERT_TRUE(waitUntilIdle());
    // The shifted addresses are right only once the device has dropped the band too, so the
    // removal has to travel ahead in a group of its own.
    const Groups expected{{{bandAt(0, 1), false}},
                          {{bandAt(0, 1, "gain"), false},
                           {bandAt(0, 2, "frequency"), false},
                           {bandAt(1, 3, "gain"), false},
                           {inputAt(0, "gain"), false}}};
    EXPECT_EQ(groupsOf(udp->liveCmdGroups()), expected);
    // The value 0 on a band address means removal.
    EXPECT_EQ(udp->liveCmdGroups().at(0).first().value(), 0u);
    // Former band 2 is band 1 now: 7 dB, gain offset 800 at 10 per dB.
    EXPECT_EQ(udp->liveCmdGroups().at(1).first().value(), 870u);
    EXPECT_EQ(log.count(QStringLiteral("structureChanged: Remove")), 1);

    preset->item(inputAt(1))->addChild(QStringLiteral("eq"));
    ASSERT_TRUE(waitForGroups(3));
    const Ost::LiveCmdGroup added = udp->liveCmdGroups().at(2);
    // One command that appends the band, then five for what it contains. Input 1 still had bands 0
    // to 3, so the new one is number 4.
    ASSERT_EQ(added.size(), 6);
    EXPECT_EQ(Ost::LiveCmd::address(added.first()), bandAt(1, 4));
    EXPECT_EQ(added.first().value(), 1u);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(live->state(), Syncer::Live);
}

TEST_F(LiveSync, OffStaysOffWhileWhatWasQueuedIsStillSent)
{
    OstTest::LogCapture log;
    struct Case
    {
        const char *name;
        std::function<void()> breakSync;
        int groups;
        const char *warning;
    };
    // The lambdas capture this rather than the preset or device, because start creates new ones
    // for each case after this list was built.
    const std::vector<Case> cases{
        {"a change that cannot go live",
         [this] { EXPECT_TRUE(preset->setValue(inputAt(0, "inputtype"), 1)); }, 1, nullptr},
        {"the preset replaced", [this] { Q_EMIT preset->presetAboutToChange(); }, 1, nullptr},
        // The device drops a band whose change is queued: that change cannot be built any more. Handed in
        // directly, so that it surely comes before the queue is sent.
        {"an item gone before sending",
         [this] {
             EXPECT_TRUE(preset->setValue(bandAt(0, 3, "gain"), 4.0));
             // The value 0 removes band 3 from the preset, so the gain queued one line above no
             // longer has an item to read from.
             Q_EMIT device->liveCmdGroupReceived({Ost::LiveCmd(bandAt(0, 3), 0, false)});
         },
         1, "Cannot send change of"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        log.clear();
        // This change is queued before syncing breaks and must reach the device in each case.
        ASSERT_TRUE(preset->setValue(inputAt(1, "gain"), -5.0));
        c.breakSync();
        // The first two breaks switch the state at once. The third shows only when the queue is
        // turned into commands, so the state is still Sending here.
        EXPECT_EQ(live->state(), c.warning ? Syncer::Sending : Syncer::Off);
        ASSERT_TRUE(waitForGroups(c.groups));
        ASSERT_TRUE(waitUntilIdle());
        // In the last case the band's change is left out and the rest of the queue is sent all the
        // same.
        EXPECT_EQ(groupsOf(udp->liveCmdGroups()), (Groups{{{inputAt(1, "gain"), false}}}));
        EXPECT_EQ(live->state(), Syncer::Off);
        // No step back to Live: finishing the last group must not lift the Off state.
        EXPECT_EQ(stateChanges(), (QList<std::pair<Syncer::State, Syncer::Reason>>{
                                      {Syncer::Sending, Syncer::Other}, {Syncer::Off, Syncer::Other}}));
        if (c.warning) {
            EXPECT_EQ(log.count(QString::fromLatin1(c.warning)), 1);
        }
        // Nothing new is queued while Off.
        preset->setValue(inputAt(0, "mute"), true);
        EXPECT_TRUE(live->pendingChanges().isEmpty());
        TearDown();
    }
}

TEST_F(LiveSync, ReceivedCommandsChangeThePresetWithoutEcho)
{
    start();
    // Counts one signal for each received command, so a value applied twice would show.
    QSignalSpy changed(preset.get(), &Ost::DPreset::valueChanged);
    receive({commandFor(inputAt(0, "gain"), -12.0), commandFor(inputAt(1, "name"), QStringLiteral("Sub")),
             commandFor(bandAt(1, 2, "frequency"), 2000.0)});
    EXPECT_EQ(changed.size(), 3);
    EXPECT_DOUBLE_EQ(preset->value(inputAt(0, "gain")).toDouble(), -12.0);
    EXPECT_EQ(preset->value(inputAt(1, "name")).toString(), QStringLiteral("Sub"));
    EXPECT_DOUBLE_EQ(preset->value(bandAt(1, 2, "frequency")).toDouble(), 2000.0);
    EXPECT_TRUE(live->pendingChanges().isEmpty());
    EXPECT_EQ(live->runningGroupCount(), 0);
    EXPECT_EQ(live->state(), Syncer::Live);
    // The state does not even pass through Sending, as it would if a received value were queued
    // like an edit.
    EXPECT_TRUE(states->isEmpty());

    // The next edit of the program is the first thing the device hears.
    preset->setValue(inputAt(0, "mute"), true);
    ASSERT_TRUE(waitForGroups(1));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(groupsOf(udp->liveCmdGroups()), (Groups{{{inputAt(0, "mute"), false}}}));
}

TEST_F(LiveSync, ReceivedSpecialValuesAndBadCommands)
{
    OstTest::LogCapture log;
    // Each start gives the input four bands, so 3 stands for a removal, 5 for an addition and 4
    // for no effect.
    const auto eqCount = [](const Ost::DPreset &p) { return p.childCount(inputAt(0), QStringLiteral("eq")); };
    struct Case
    {
        const char *name;
        Ost::LiveCmdGroup group;
        int bands;
        Syncer::State state;
        Syncer::Reason reason;
        const char *warning;
    };
    // The address exists in the preset, so it is the value 99 that is refused, unlike in the row
    // with an unknown address.
    Ost::LiveCmd illegal(bandAt(0, 0, "eqtype"), 99, false);
    // On a band, 0 removes and 1 appends; on the input, 2 ends live syncing with a reason of its
    // own. Whatever cannot be applied ends it with Failure, because preset and device would no
    // longer agree.
    const std::vector<Case> cases{
        {"0 removes the band",
         {Ost::LiveCmd(bandAt(0, 1), 0, false)},
         3,
         Syncer::Live,
         Syncer::Other,
         nullptr},
        {"1 appends a band", {Ost::LiveCmd(bandAt(0, 3), 1, false)}, 5, Syncer::Live, Syncer::Other, nullptr},
        {"2 ends live syncing",
         {Ost::LiveCmd(inputAt(0), 2, false)},
         4,
         Syncer::Off,
         Syncer::EndedByDevice,
         nullptr},
        {"3 is no special value",
         {Ost::LiveCmd(bandAt(0, 0), 3, false)},
         4,
         Syncer::Off,
         Syncer::Failure,
         "Unsupported SpecialVal 3 for /device[0]/input[0]/eq[0]"},
        {"a band that is not there",
         {Ost::LiveCmd(bandAt(0, 9), 0, false)},
         4,
         Syncer::Off,
         Syncer::Failure,
         "Failed processing EQ notification:"},
        {"an address the preset lacks",
         {Ost::LiveCmd(TIAddr{"device", "input", 3, "gain"}, 800, false)},
         4,
         Syncer::Off,
         Syncer::Failure,
         "Notification for unknown addr: /device[0]/input[3]/gain[0] Losing sync."},
        {"an illegal value",
         {illegal},
         4,
         Syncer::Off,
         Syncer::Failure,
         "Received liveCmd contained illegal value:"},
        // The rest of a group is applied after one command ended live syncing.
        {"2 then a removal",
         {Ost::LiveCmd(inputAt(0), 2, false), Ost::LiveCmd(bandAt(0, 0), 0, false)},
         3,
         Syncer::Off,
         Syncer::EndedByDevice,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        log.clear();
        receive(c.group);
        EXPECT_EQ(eqCount(*preset), c.bands);
        EXPECT_EQ(live->state(), c.state);
        if (c.state == Syncer::Off) {
            // Exactly one change is expected, so in the last row the removal after the 2 must not
            // report a second one.
            EXPECT_EQ(stateChanges(), (QList<std::pair<Syncer::State, Syncer::Reason>>{{c.state, c.reason}}));
        } else {
            EXPECT_TRUE(states->isEmpty());
        }
        if (c.warning) {
            EXPECT_EQ(log.count(QString::fromLatin1(c.warning)), 1) << log.all().join('\n').toStdString();
        }
        // A band removed or added by the device must not be queued for sending back.
        EXPECT_TRUE(live->pendingChanges().isEmpty());
        TearDown();
    }
    // While Off a received group is ignored.
    start();
    live->setState(Syncer::Off);
    receive({Ost::LiveCmd(bandAt(0, 1), 0, false)});
    EXPECT_EQ(eqCount(*preset), 4);
}

TEST_F(LiveSync, RunningGroupsEndInFailure)
{
    start();
    // Unanswered groups stay running, which lets the test decide when and how each one ends.
    udp->setHoldLiveCmds(true);
    // A group that fails after another one finished leaves the syncer Off; Live waits for the last group.
    preset->setValue(inputAt(0, "gain"), -1.0);
    // The first group has to be out before the next edit, or both gains would travel together.
    ASSERT_TRUE(waitForGroups(1));
    preset->setValue(inputAt(1, "gain"), -2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->runningGroupCount() == 2; }, LsWaitMs));
    ASSERT_TRUE(udp->answerNextHeld());
    // The second group counts as running before the device is known to have it, so its arrival is
    // awaited before it is rejected.
    ASSERT_TRUE(waitForGroups(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->runningGroupCount() == 1; }, LsWaitMs));
    // One group succeeded, but another still runs, so it is too early for Live.
    EXPECT_EQ(live->state(), Syncer::Sending);
    ASSERT_TRUE(udp->rejectNextHeld(0x22));
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->state() == Syncer::Off; }, LsWaitMs));
    EXPECT_EQ(live->runningGroupCount(), 0);
    // The group that succeeded leaves no trace of a short return to Live.
    EXPECT_EQ(stateChanges(), (QList<std::pair<Syncer::State, Syncer::Reason>>{
                                  {Syncer::Sending, Syncer::Other}, {Syncer::Off, Syncer::Failure}}));
    TearDown();

    // The device ends live syncing while a group runs: the aborted group reports the failure.
    start();
    // start created a new scripted device, so holding has to be switched on again.
    udp->setHoldLiveCmds(true);
    preset->setValue(inputAt(0, "gain"), -1.0);
    ASSERT_TRUE(waitForGroups(1));
    // Queued behind the running group, so the end of syncing has to deal with a group on its way
    // and a waiting change at once.
    preset->setValue(inputAt(0, "mute"), true);
    receive({Ost::LiveCmd(inputAt(0), 2, false)});
    // Nothing is waited for after the command has arrived: the running group and the queue are
    // dropped while it is handled.
    EXPECT_EQ(live->runningGroupCount(), 0);
    EXPECT_TRUE(live->pendingChanges().isEmpty());
    // Without a running group the same command gives EndedByDevice; here Failure is reported
    // first, and the later reason adds no second change.
    EXPECT_EQ(stateChanges(), (QList<std::pair<Syncer::State, Syncer::Reason>>{
                                  {Syncer::Sending, Syncer::Other}, {Syncer::Off, Syncer::Failure}}));
}

TEST_F(LiveSync, TheSpannerEndsLiveSyncingAndSendsNothing)
{
    start();
    OstTest::LogCapture log;
    // Takes the way of a received command with an unsupported special value, so it ends in Failure
    // like the value 3 above. It is all over when the call returns, which is why no wait follows.
    live->throwSpanner();
    EXPECT_EQ(log.count(QStringLiteral("Throwing a spanner in the works...")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Unsupported SpecialVal 666")), 1);
    EXPECT_EQ(stateChanges(),
              (QList<std::pair<Syncer::State, Syncer::Reason>>{{Syncer::Off, Syncer::Failure}}));
    EXPECT_EQ(live->runningGroupCount(), 0);
    EXPECT_EQ(live->pendingChanges().size(), 0);
    EXPECT_TRUE(udp->liveCmdGroups().isEmpty());
}

TEST_F(LiveSync, AnotherDeviceTypeSendsValuesButNoBands)
{
    // Type 130 gets the preset with a single output, so the addresses here name output 0.
    start(130);
    ASSERT_TRUE(preset->setValue(TIAddr{"device", "output", 0, "gain"}, -3.0));
    ASSERT_TRUE(waitForGroups(1));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(groupsOf(udp->liveCmdGroups()), (Groups{{{TIAddr{"device", "output", 0, "gain"}, false}}}));
    EXPECT_EQ(live->state(), Syncer::Live);
    // The gain edit left Sending and Live in the spy; without this they would stand before the Off
    // checked below.
    states->clear();

    preset->item(TIAddr{"device", "output", 0})->addChild(QStringLiteral("eq"));
    // For this type a new band cannot go live, so the structure change switches syncing off at
    // once. The reason is Other, as with a value that cannot be sent live, and not Failure.
    EXPECT_EQ(stateChanges(),
              (QList<std::pair<Syncer::State, Syncer::Reason>>{{Syncer::Off, Syncer::Other}}));
    // The band must leave neither a group on its way nor a waiting change.
    EXPECT_EQ(live->runningGroupCount(), 0);
    EXPECT_TRUE(live->pendingChanges().isEmpty());
}
