// The amplifier sync manager over a directly connected family-6500 device on a UDP exchanger, with the
// scripted device on loopback holding its presets as real images.

#include "logic/devices/syncmanageramp.h"

#include "core/binary/binaryconverter.h"
#include "core/binary/presettreeutils.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/dpreset.h"
#include "logic/devices/syncinterest.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresets.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/device/support/testmockdevice.h"
#include "tests/core/preset/pybytes.h"
#include "tests/logic/devices/syncmanagerfixture.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace syncmanagerramptest {

using Index = Ost::PresetInfoList::Index;
using LinkState = Tav::AbstractSyncManager::LinkState;
using Tav::AbstractSyncManager;

constexpr quint32 AmpUid = 0x6500;
constexpr int AmpWaitMs = 10000;
// Key of the device data messages: start() sets their answer under it, and the tests look for
// written records in messages of this type.
constexpr quint8 AmpDeviceDataMsg = 2;
constexpr quint8 AmpPresetMsg = 6;

// Adds the user-preset syncer, a preset of type 6501 and the manager to the device that the base
// fixture opens. Tests put images, answers or rejections into the scripted device, call the
// manager, wait for its signals or link states, and then look at what was written. Several tests
// run a table of cases and call start() and TearDown() themselves for each one.
class AmpSync : public OstTest::SyncManagerFixture
{
protected:
    void start()
    {
        // Leaves start() when the device could not be opened; the lines below dereference it.
        ASSERT_NO_FATAL_FAILURE(openDevice(AmpUid));
        syncer = new Ost::PresetListSyncerUserBase(device.get());
        const QByteArray entry = OstTest::deviceEntry({130, OstTest::fw(1, 0, 4, 0)});
        // The same entry goes into the device's answer, behind two zero bytes, and into init()
        // below. A read of the device data therefore brings nothing that differs from what the
        // program already holds.
        udp->messages().answerPayloads[AmpDeviceDataMsg] = QByteArray(2, '\0') + entry;
        device->init(Ost::DeviceData::fromEntries({entry}), converter.get(), nullptr, 1, {}, syncer);
        preset.reset(repository.createPreset(6501));
        preset->setPresetTypeId(6501);
        manager = std::make_unique<Tav::SyncManagerAmp>(preset.get(), device.get());
        // Ten minutes against waits of ten seconds, so the pulse timing stays out of the way of
        // the messages a test counts.
        manager->setPulseTimings(600000, Tav::SyncManagerBase::ConnectionModeTimeoutMs);
    }
    // The manager points to the device, so it goes before the base fixture takes the rest down.
    // Tests that loop over cases call this themselves and the framework calls it once more at the
    // end; resetting an empty manager does nothing.
    void TearDown() override
    {
        manager.reset();
        SyncManagerFixture::TearDown();
    }
    // Everything the program wrote into the device data: plain messages and block transfers.
    QList<QByteArray> deviceDataWrites() const { return payloads(AmpDeviceDataMsg); }
    // Counts the writes that contain the record anywhere, not its occurrences: a message holding
    // it twice still counts once.
    int writesHolding(const QByteArray &record) const
    {
        int n = 0;
        for (const QByteArray &w : deviceDataWrites())
            n += w.contains(record) ? 1 : 0;
        return n;
    }
    // The name is stored at device/name here. After a resync the rebuilt user preset carries it at
    // device/base/name, which lets a test tell whether the name came from the base image or the
    // live one.
    std::unique_ptr<Ost::DPreset> basePreset(const QString &name)
    {
        std::unique_ptr<Ost::DPreset> base(repository.createPreset(6500));
        base->setPresetTypeId(6500);
        base->setValue(Ost::TIAddr{"device", "name"}, name);
        return base;
    }

    // A user preset shaped after the base.
    std::unique_ptr<Ost::DPreset> userPresetOver(const Ost::DPreset &base)
    {
        std::unique_ptr<Ost::DPreset> user(repository.createPreset(6501));
        user->setPresetTypeId(6501);
        Tav::Rux::adaptUserPreset(*user, base);
        return user;
    }
    // Type 4001 is neither a base preset (6500) nor a user preset (6501), so it serves as the
    // wrong type in either place.
    std::unique_ptr<Ost::DPreset> globalPreset()
    {
        std::unique_ptr<Ost::DPreset> global(repository.createPreset(4001));
        global->setPresetTypeId(4001);
        return global;
    }

    // Not owned here: it is handed to the device in init() and replaced on each start(). Code that
    // runs later must read this member afresh and not keep a copy of the pointer.
    Ost::PresetListSyncerUserBase *syncer = nullptr;
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Tav::SyncManagerAmp> manager;
};

} // namespace syncmanagerramptest

using namespace syncmanagerramptest;

TEST_F(AmpSync, MasterGainRecordsAreThrottledAndClamped)
{
    // NaN differs from itself, which the Python expression uses to recognise it (g != g) and put
    // -80.0 in its place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double gain;
        bool mute;
        const char *python; // the gain as Python writes it
    } cases[] = {{-6.5, true, "-6.5"},
                 {0.0, false, "0.0"},
                 {25.0, false, "25.0"},
                 {-100.0, true, "-100.0"},
                 {nan, false, "float('nan')"}};
    // Each case starts a new device, because writesHolding() looks through everything written
    // since start().
    for (const auto &c : cases) {
        SCOPED_TRACE(c.python);
        start();
        EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::PresetList), LinkState::InSync);
        // Gain, offset 800 and factor 10 of the "gain" item, within -80..20 dB, NaN at the minimum.
        const QByteArray expected = OstTest::pyBytes(
            QStringLiteral(
                "(lambda g: struct.pack('<BBHH', 3, 6, round(((-80.0 if g != g else max(-80.0, min(20.0, "
                "g))) * 10) + 800), %2))(%1)")
                .arg(QString::fromLatin1(c.python))
                .arg(c.mute ? 1 : 0));
        // Two single bytes and two 16-bit words. A gain of -6.5 gives -65 + 800 = 735, or 0x02DF,
        // so the muted record is 03 06 DF 02 01 00. 25.0 is cut to 20.0 and gives 1000; -100.0 and
        // NaN both give 0.
        ASSERT_EQ(expected.size(), 6);
        // A fader dragged: ten calls, one record with the last values.
        for (int i = 0; i < 9; ++i)
            manager->setMasterGain(-40.0 + i, !c.mute);
        // The nine calls before it used gains from -40 to -32 and the opposite mute, so a record
        // sent too early would differ from the expected one in both values.
        manager->setMasterGain(c.gain, c.mute);
        // Syncing already holds while the values wait for the throttle, before anything has gone
        // out.
        EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::DeviceData), LinkState::Syncing);
        // Device data announced meanwhile does not overwrite the pending values.
        Q_EMIT device->deviceDataChanged(device.get());
        EXPECT_EQ(manager->mute(), c.mute);
        // Created after the announcement above, so a signal caused by that one cannot end the
        // wait; what counts is the signal after the write.
        QSignalSpy sent(manager.get(), &Tav::SyncManagerAmp::masterGainChanged);
        ASSERT_TRUE(sent.wait(AmpWaitMs));
        EXPECT_EQ(writesHolding(expected), 1);
        // Searches for the first two bytes alone, whatever the values. Together with the check
        // above, this shows that the one record sent is the one with the last values.
        int records = 0;
        for (const QByteArray &w : deviceDataWrites())
            records += w.contains(QByteArray::fromHex("0306")) ? 1 : 0;
        EXPECT_EQ(records, 1);
        TearDown();
    }
}

TEST_F(AmpSync, UserInputRecordsAndTheirSignals)
{
    start();
    // Spied on across all four submissions; the count of 4 after the loop means one signal for
    // each.
    QSignalSpy changed(manager.get(), &Tav::SyncManagerAmp::userInputChanged);
    for (int id : {0, 1, 2, 3}) {
        SCOPED_TRACE(id);
        // For id 2 the record is 01 04 02 00. The ids differ, so the records of earlier rounds do
        // not add to this round's count.
        const QByteArray expected =
            OstTest::pyBytes(QStringLiteral("struct.pack('<BBBB', 1, 4, %1, 0)").arg(id));
        // The spy sits on the returned request before the event loop turns again, so its end
        // cannot be missed.
        QSignalSpy done(manager->submitDeviceInfo(quint8(id)), &Ost::AbstractRequest::finished);
        ASSERT_TRUE(done.wait(AmpWaitMs));
        EXPECT_EQ(writesHolding(expected), 1);
    }
    EXPECT_EQ(changed.size(), 4);

    // Two writes at once: the device holds the master-gain answer until the user-input write is queued behind
    // it. When the master gain ends, the device data is still Syncing; it is in step when the input ends.
    QByteArray held;
    // Returning true keeps the device from answering. Only the first master-gain write is held;
    // once held is filled, later datagrams take the normal path.
    udp->script = [&](const QByteArray &m) {
        const Ost::BasicHeader h(m);
        const bool hold = held.isEmpty() && Ost::isBasicHeaderDatagram(m) &&
                          h.messageType() == AmpDeviceDataMsg && !h.flag(Ost::BasicHeader::RES) &&
                          h.payload().contains(QByteArray::fromHex("0306"));
        if (hold)
            held = m;
        return hold;
    };
    // Keeps the state at the first signal alone, as later ones could already see the finished
    // input write.
    std::optional<LinkState> afterGain;
    QObject::connect(manager.get(), &Tav::SyncManagerAmp::masterGainChanged, manager.get(), [&] {
        if (!afterGain)
            afterGain = manager->categoryLinkState(AbstractSyncManager::DeviceData);
    });
    manager->setMasterGain(-6.5, false);
    // Waits until the gain write has reached the device, so that the input write is certain to be
    // the second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, AmpWaitMs));
    QSignalSpy inputDone(manager->submitDeviceInfo(quint8(1)), &Ost::AbstractRequest::finished);
    // The answer goes out only now, with the input request already submitted, so the gain ends
    // while another device data write is pending.
    udp->send(udp->messages().answer(held));
    ASSERT_TRUE(inputDone.wait(AmpWaitMs));
    // An optional that is still empty is unequal to any state, so this also fails if the signal
    // never came.
    EXPECT_EQ(afterGain, LinkState::Syncing);
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::DeviceData), LinkState::InSync);
    // The script refers to locals of this test, while the scripted device lives on into
    // TearDown().
    udp->script = nullptr;

    OstTest::LogCapture log;
    // Input priorities are not supported by this manager: the caller gets no request, just a line
    // in the log.
    EXPECT_EQ(manager->submitDeviceInfo(Ost::InputPriorities{}), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("nothing sent")), 1);
}

TEST_F(AmpSync, ResyncRebuildsThePresetFromLiveAndBase)
{
    start();
    std::unique_ptr<Ost::DPreset> base = basePreset(QStringLiteral("Stage"));
    // Also of type 6500, so the manager has to turn it into a user preset itself. Its name and
    // gain differ from the base so that the origin of each value can be told.
    std::unique_ptr<Ost::DPreset> live = basePreset(QStringLiteral("Live"));
    const Ost::TIAddr gain{"device", "input", 0, "gain"};
    ASSERT_TRUE(live->setValue(gain, -7.0));
    // The order matters: the manager reads the live preset first and the base second, and the
    // queue answers in that order.
    udp->messages().readQueue[AmpPresetMsg] = {converter->exportPreset(*live),
                                               converter->exportPreset(*base)};
    // The middle number tells the kinds apart: 1 for the active user preset, 0 for its base.
    // Without a base reference the resync fails, as the next test shows.
    syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 0, 0}, false);
    // Both callbacks append here, so comparing with a list of one entry also catches a second call
    // or a call of the wrong one.
    QStringList calls;
    manager->resyncPreset([&] { calls << "ok"; }, [&] { calls << "failed"; });
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::Syncing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, AmpWaitMs));
    EXPECT_EQ(calls, QStringList{"ok"});
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::InSync);
    EXPECT_EQ(manager->liveSyncer()->state(), Tav::LiveSyncer::Live);
    // The name comes from the base image and the gain below from the live one: "Stage" with -7.0,
    // not "Live".
    EXPECT_EQ(preset->value(Ost::TIAddr{"device", "base", "name"}).toString(), QStringLiteral("Stage"));
    EXPECT_DOUBLE_EQ(preset->value(gain).toDouble(), -7.0);
    // Stops the test if the base is missing, since the next line dereferences it.
    ASSERT_TRUE(Tav::Rux::basePresetOf(*preset));
    EXPECT_EQ(Ost::presetDeviceName(*Tav::Rux::basePresetOf(*preset)), QStringLiteral("Stage"));
    // Formed from the base's name. While no base is known the suggestion is "My Preset".
    EXPECT_EQ(manager->newUserPresetName(), QStringLiteral("My Stage"));
    TearDown();

    // A user preset on the device is taken over as it is.
    start();
    // An image of type 6501 takes the other path: it already is a user preset, so its own values
    // count and the base just accompanies it. The -9.0 below would be lost if the preset were
    // rebuilt from the base.
    std::unique_ptr<Ost::DPreset> user = userPresetOver(*base);
    ASSERT_TRUE(user->setValue(Ost::TIAddr{"device", "output", 0, "gain"}, -9.0));
    udp->messages().readQueue[AmpPresetMsg] = {converter->exportPreset(*user),
                                               converter->exportPreset(*base)};
    syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 0, 0}, false);
    calls.clear();
    manager->resyncPreset([&] { calls << "ok"; }, [&] { calls << "failed"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, AmpWaitMs));
    EXPECT_EQ(calls, QStringList{"ok"});
    EXPECT_DOUBLE_EQ(preset->value(Ost::TIAddr{"device", "output", 0, "gain"}).toDouble(), -9.0);
    EXPECT_EQ(preset->value(Ost::TIAddr{"device", "base", "name"}).toString(), QStringLiteral("Stage"));
    // Gain and mute of a device without the record.
    EXPECT_EQ(manager->masterGain(), 0.0);
    EXPECT_FALSE(manager->mute());
}

TEST_F(AmpSync, AResyncThatCannotBeAppliedLeavesThePreset)
{
    OstTest::LogCapture log;
    // setUp runs after start(), since it needs the new device and syncer. The closures capture the
    // fixture and look its members up when called, so one table serves all rounds. meanwhile runs
    // once the resync has been asked for and does nothing unless a case gives one.
    struct Case
    {
        const char *name;
        std::function<void()> setUp;
        const char *warning;
        std::function<void()> meanwhile = [] {};
    };
    // Puts two images in the order they are read and names presets that would be valid, so a case
    // that uses it fails because of the images or of what happens in between.
    const auto reads = [this](const Ost::DPreset &live, const Ost::DPreset &base) {
        udp->messages().readQueue[AmpPresetMsg] = {converter->exportPreset(live),
                                                   converter->exportPreset(base)};
        syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 0, 0}, false);
    };
    const std::vector<Case> cases{
        {"no base reference", [] {}, "Broken state: No active base preset set"},
        {"base reference to a user preset",
         [this] {
             // Both references have 1 in the middle, so the base points to a user preset. The
             // resync ends there and needs no images.
             syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 1, 0}, false);
         },
         "Broken state: active base preset points to a user preset"},
        {"live preset of another type",
         [this] {
             // The wrong type comes first in the queue, as the live preset; the case after this
             // one puts it second, as the base.
             udp->messages().readQueue[AmpPresetMsg] = {converter->exportPreset(*globalPreset()),
                                                        converter->exportPreset(*basePreset("Stage"))};
             syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 0, 0}, false);
         },
         "Unsupported PTI for live preset"},
        {"base of another type",
         [this] {
             udp->messages().readQueue[AmpPresetMsg] = {converter->exportPreset(*basePreset("Live")),
                                                        converter->exportPreset(*globalPreset())};
             syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 0, 0}, false);
         },
         "Base Preset has unrecognised PTI"},
        {"the active preset changed between the reads",
         [&] { reads(*basePreset("Live"), *basePreset("Stage")); }, "Active preset state has changed",
         [this] {
             // Runs right after resyncPreset() returns, before the event loop turns, so the move
             // from slot 3 to 4 falls inside the reads. The images themselves would fit together;
             // what fails is that they belong to a preset no longer active.
             syncer->setActivePresetReference(Index{4, 1, 0}, Index{4, 0, 0}, false);
         }},
        // The user description holds at most four inputs.
        {"a base the user preset cannot follow",
         [&] {
             std::unique_ptr<Ost::DPreset> wide = basePreset("Wide");
             wide->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 6);
             reads(*basePreset("Live"), *wide);
         },
         "Preparing user preset failed:"},
        {"a user preset that does not fit its base",
         [&] {
             std::unique_ptr<Ost::DPreset> base = basePreset("Stage");
             base->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 3);
             // Shaped after "Other" and not after the base sent along with it, whose number of
             // outputs was changed to three.
             std::unique_ptr<Ost::DPreset> user = userPresetOver(*basePreset("Other"));
             user->setValue(Ost::TIAddr{"device", "output", 0, "gain"}, -9.0);
             reads(*user, *base);
         },
         "Preparing user preset failed:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // The log spans all rounds; clearing it after start() limits the count below to this case.
        log.clear();
        c.setUp();
        // Taken after setUp and before the resync, so a difference at the end can only come from
        // the failed resync.
        const QByteArray before = preset->toXml();
        QStringList calls;
        manager->resyncPreset([&] { calls << "ok"; }, [&] { calls << "failed"; });
        c.meanwhile();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, AmpWaitMs));
        EXPECT_EQ(calls, QStringList{"failed"});
        EXPECT_EQ(log.count(QString::fromLatin1(c.warning)), 1) << log.all().join('\n').toStdString();
        // A failed resync must not stay in Syncing. It ends OutOfSync with the live syncer Off,
        // and neither the preset nor its known base has changed.
        EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::OutOfSync);
        EXPECT_EQ(manager->liveSyncer()->state(), Tav::LiveSyncer::Off);
        EXPECT_EQ(preset->toXml(), before);
        EXPECT_EQ(manager->newUserPresetName(), QStringLiteral("My Preset"));
        TearDown();
    }
}

// throwSpanner() breaks the link on the program's side: the preset goes from InSync to OutOfSync,
// and no live command reaches the device.
TEST_F(AmpSync, TheSpannerLeavesThePresetOutOfSync)
{
    start();
    manager->liveSyncer()->setState(Tav::LiveSyncer::Live);
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::InSync);
    manager->throwSpanner();
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::OutOfSync);
    EXPECT_TRUE(udp->liveCmdGroups().isEmpty());
}

TEST_F(AmpSync, UploadsAreRecalledSilentlyUnlessTheActivePresetChanged)
{
    // The recall payloads differ in their first byte: 01 for the silent recall after an upload, 00
    // for one asked for through recallPresetAt(). The third byte is the slot: 2 is the first free
    // one when 0 and 1 are taken, 5 the active preset.
    struct Case
    {
        const char *name;
        bool toActive;
        bool activeChanges;
        const char *recall; // payload of the recall after the upload, none when empty
    };
    const Case cases[] = {{"to a free index", false, false, "010a02000000"},
                          {"over the active preset", true, false, "010a05000000"},
                          {"active preset changed meanwhile", false, true, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // Slots 0 and 1 are listed as taken, which is why the upload to a free index goes to slot
        // 2.
        udp->messages().readData[3] = userPresetList({0, 1});
        // Active preset answers: user preset 5 over base 3.
        udp->messages().answerPayloads[4] = QByteArray::fromHex("00060503");
        QSignalSpy listed(syncer, &Ost::PresetListSyncer::retrievedPresetList);
        manager->retrievePresetList();
        ASSERT_TRUE(listed.wait(AmpWaitMs));
        // storeToActivePreset() needs this reference; without an active preset it returns no
        // request.
        syncer->setActivePresetReference(Index{5, 1, 0}, Index{3, 0, 0}, false);

        Ost::AbstractRequest *upload =
            c.toActive ? manager->storeToActivePreset() : manager->uploadPreset(QStringLiteral("Mine"));
        ASSERT_TRUE(upload);
        EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::Syncing);
        // Emitted while the upload is under way, as the event loop has not turned since it was
        // asked for. The finished upload must then not recall its preset over the new choice.
        if (c.activeChanges)
            Q_EMIT syncer->activePresetChanged();
        QSignalSpy uploaded(upload, &Ost::AbstractRequest::finished);
        ASSERT_TRUE(uploaded.wait(AmpWaitMs));
        // A recall asked for now is the next one the device gets when none followed the upload.
        manager->recallPresetAt(Index{0, 1, 0});
        // An empty payload begins with its terminating zero, so the condition is false and just
        // the recall asked for by the test remains.
        const QStringList expected = *c.recall ? QStringList{QString::fromLatin1(c.recall), "000a00000000"}
                                               : QStringList{"000a00000000"};
        // Waits for at least the expected number, and the comparison after it rejects extra or
        // reordered recalls. An unwanted recall after the upload would stand before the one asked
        // for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recalls().size() >= expected.size(); }, AmpWaitMs));
        EXPECT_EQ(recalls(), expected);
        EXPECT_EQ(udp->messages().writes.value(AmpPresetMsg).size(), 1);
        // uploadPreset() also writes the given name into the edited preset, while
        // storeToActivePreset() takes no name.
        if (!c.toActive) {
            EXPECT_EQ(preset->value(Ost::TIAddr{"device", "name"}).toString(), QStringLiteral("Mine"));
        }
        TearDown();
    }
}

// The signal carries two values: the step that failed and the reason given by the request. The
// preset counts as OutOfSync afterwards, as it is not known to match what the device plays.
TEST_F(AmpSync, ARefusedRecallIsReported)
{
    start();
    // Refuses messages of type 4, the type that carries the recall.
    udp->messages().rejections[4] = 1;
    QSignalSpy failed(manager.get(), &Tav::SyncManagerAmp::syncFailed);
    manager->recallPresetAt(Index{1, 1, 0});
    ASSERT_TRUE(failed.wait(AmpWaitMs));
    EXPECT_EQ(failed.first().at(0).value<Tav::SyncFail>(), Tav::SyncFail::RecallPreset);
    EXPECT_EQ(failed.first().at(1).value<Ost::BasicRequest::FailureReason>(), Ost::BasicRequest::Rejected);
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::OutOfSync);
}

TEST_F(AmpSync, AnActivePresetChangeIsReadBackWhileThePresetIsWanted)
{
    start();
    std::unique_ptr<Ost::DPreset> base = basePreset(QStringLiteral("Stage"));
    std::unique_ptr<Ost::DPreset> live = basePreset(QStringLiteral("Live"));
    syncer->setActivePresetReference(Index{3, 1, 0}, Index{3, 0, 0}, false);

    // Not wanted: the live syncer goes off, nothing is read.
    manager->liveSyncer()->setState(Tav::LiveSyncer::Live);
    // The reaction is immediate: both checks below run without the event loop turning.
    Q_EMIT syncer->activePresetChanged();
    EXPECT_EQ(manager->liveSyncer()->state(), Tav::LiveSyncer::Off);
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::OutOfSync);

    // Wanted: the interest reads it once, the change once more.
    const QByteArray liveImage = converter->exportPreset(*live);
    const QByteArray baseImage = converter->exportPreset(*base);
    // Two resyncs of two reads each, the live image before the base image both times.
    udp->messages().readQueue[AmpPresetMsg] = {liveImage, baseImage, liveImage, baseImage};
    // The interest sets off the first resync by itself, and its being alive is what makes the
    // change below cause another.
    Tav::SyncInterest interest({AbstractSyncManager::Preset}, manager.get());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager->categoryLinkState(AbstractSyncManager::Preset) == LinkState::InSync; },
        AmpWaitMs));
    Q_EMIT syncer->activePresetChanged();
    // The new resync has begun before the emit returns. Without this check the wait below could
    // pass on the InSync left over from the first one.
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::Syncing);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager->categoryLinkState(AbstractSyncManager::Preset) == LinkState::InSync; },
        AmpWaitMs));
    // An empty queue shows that the four images were fetched, so the change really led to a second
    // pair of reads.
    EXPECT_TRUE(udp->messages().readQueue.value(AmpPresetMsg).isEmpty());
    manager->stopConnectionPulses();
}

TEST_F(AmpSync, TheLivePresetSentWholeGoesLive)
{
    start();
    // Created before the call, because the signal is sent from within submitLivePreset().
    QSignalSpy started(manager.get(), &AbstractSyncManager::presetSyncStarted);
    manager->submitLivePreset();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::Syncing);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return manager->liveSyncer()->state() == Tav::LiveSyncer::Live; }, AmpWaitMs));
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::InSync);
    // The whole preset goes out as a single image, after which the live syncer takes over.
    EXPECT_EQ(udp->messages().writes.value(AmpPresetMsg).size(), 1);
}

TEST_F(AmpSync, SubmittedUserPresetsReportEachFailingStep)
{
    // The steps run in order: read the base unless the context holds it, upload, and for an import
    // recall the new preset. Refusing preset messages therefore hits the read or the upload
    // depending on baseKnown, while refusing type 4 hits the recall.
    struct Case
    {
        const char *name;
        bool import;
        bool baseKnown;  // the user preset's context holds its base
        quint8 rejected; // message type the device refuses, 0 for none
        std::optional<Tav::SyncFail> failure;
    };
    const Case cases[] = {
        {"submitted over a known base", false, true, 0, std::nullopt},
        {"imported after reading its base", true, false, 0, std::nullopt},
        {"the base cannot be read", false, false, AmpPresetMsg, Tav::SyncFail::ObtainBasePreset},
        {"the upload is refused", false, true, AmpPresetMsg, Tav::SyncFail::UploadImportedPreset},
        {"the recall is refused", true, true, 4, Tav::SyncFail::RecallNewPreset},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        udp->messages().readData[3] = userPresetList({0, 1});
        QSignalSpy listed(syncer, &Ost::PresetListSyncer::retrievedPresetList);
        manager->retrievePresetList();
        ASSERT_TRUE(listed.wait(AmpWaitMs));
        // Drops the reading just awaited, so the spy starts empty for the one expected after a
        // failed base read.
        listed.clear();
        std::unique_ptr<Ost::DPreset> base = basePreset(QStringLiteral("Stage"));
        udp->messages().readData[AmpPresetMsg] = converter->exportPreset(*base);
        if (c.rejected)
            udp->messages().rejections[c.rejected] = 1;
        std::unique_ptr<Ost::DPreset> user = userPresetOver(*base);
        // Names the base to read when the context holds none; the image set as readData above
        // answers that read.
        user->setValue(Ost::TIAddr{"device", "base", "preset-idx"}, 3);
        if (c.baseKnown) {
            auto context = std::make_shared<Tav::UserPresetContext>();
            // The context takes ownership of what it is given, so it gets a clone and the test
            // keeps its own base.
            context->setBasePreset(std::unique_ptr<Ost::DPreset>(base->clone()));
            user->setContext(context);
        }
        // Must stand before the submission so that no failure signal is missed.
        QSignalSpy failed(manager.get(), &Tav::SyncManagerAmp::syncFailed);
        // release() hands the preset over to the manager; the test must not delete or use it
        // afterwards.
        Ost::AbstractRequest *request =
            c.import ? manager->importUserPreset(user.release()) : manager->submitUserPreset(user.release());
        ASSERT_TRUE(request);
        EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::PresetList), LinkState::Syncing);
        if (c.failure) {
            ASSERT_TRUE(failed.wait(AmpWaitMs));
            EXPECT_EQ(failed.first().at(0).value<Tav::SyncFail>(), *c.failure);
            if (*c.failure == Tav::SyncFail::ObtainBasePreset) {
                EXPECT_TRUE(listed.wait(AmpWaitMs)); // the list is read again
            }
        } else {
            QSignalSpy done(request, &Ost::AbstractRequest::finished);
            ASSERT_TRUE(done.wait(AmpWaitMs));
            EXPECT_EQ(udp->messages().writes.value(AmpPresetMsg).size(), 1);
        }
        // An import also makes the new preset active. Slot 2 is the first free one, and the
        // leading 00 marks an ordinary recall, unlike the silent 01 that follows uploadPreset().
        if (c.import && !c.failure) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !recalls().isEmpty(); }, AmpWaitMs));
            EXPECT_EQ(recalls().first(), QStringLiteral("000a02000000"));
        }
        TearDown();
    }
}

TEST_F(AmpSync, WithoutAnActivePresetOrADirectDeviceNothingIsSent)
{
    start();
    OstTest::LogCapture log;
    EXPECT_EQ(manager->storeToActivePreset(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("No active preset to store to on")), 1);
    // Returning no request must not leave the category in Syncing, since no answer would ever end
    // it.
    EXPECT_NE(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::Syncing);
    TearDown();

    // A mock device has its data at hand: nothing pending gives DeviceData InSync at once.
    OstTest::TestMockDevice mock(&repository);
    std::unique_ptr<Ost::DPreset> edited(repository.createPreset(6501));
    // Declared after the mock and the preset it points to, so it is destroyed before them.
    Tav::SyncManagerAmp onMock(edited.get(), &mock);
    // There is nothing to read from a mock, so the call logs that it skips the reload and still
    // settles the state. The empty list of received messages confirms that nothing went out.
    onMock.resyncDeviceData();
    EXPECT_EQ(log.count(QStringLiteral("Omitting device data reload for")), 1);
    EXPECT_EQ(onMock.categoryLinkState(AbstractSyncManager::DeviceData), LinkState::InSync);
    EXPECT_TRUE(mock.received.isEmpty());
}
