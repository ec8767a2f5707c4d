// The syncer of one custom controller against Kyr and Amp2 demo devices registered with the device manager.

#include "logic/cuscon/devicesyncer.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/preset/dpreset.h"
#include "logic/cuscon/cusconvaluetext.h"
#include "logic/devices/syncinterest.h"
#include "logic/devices/syncmanageramp2.h"
#include "logic/presets/ampmapping.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/logic/cuscon/cuscontestsupport.h"

#include <QPointer>
#include <QSignalSpy>

using Ost::CusConCtlType;
using Ost::CusConMuteValue;
using Ost::TIAddr;
using Tav::Cus::DefinitionState;
using Tav::Cus::DeviceSyncer;
using Tav::Cus::ValueState;

namespace {

constexpr quint32 kUidA = 0x0A0A0001, kUidB = 0x0B0B0002, kUidC = 0x0C0C0003;

// The level comes first here, although CusConGainValue takes the mute first. The trailing false is
// the control's bypass flag.
Ost::CusConValue gainValue(double db, bool mute = false)
{
    return {CusConCtlType::Gain, QVariant::fromValue(Ost::CusConGainValue(mute, db)), false};
}

// A value written to one device behind the syncer's back, as another program would.
void setOnDevice(Ost::MockDevice &dev, const QByteArray &id, int index, const Ost::CusConValue &v)
{
    // The message is a live command head for one control, followed by the value in the byte layout
    // of the device's own converter. It goes straight to the mock, so the syncer keeps its old
    // copy until it reads again.
    Ost::tV2CusConLiveCommandMsg head;
    head.id = id;
    head.ctlIndex = quint8(index);
    head.ctlType = quint8(v.type);
    const OstTest::MockAnswer a = OstTest::mockExchange(
        dev, OstTest::mockMessage(14, OstTest::kMockWrite, head.toBytes() + dev.binaryConverter()->cusConValueBytes(v)));
    ASSERT_TRUE(a.answered);
    ASSERT_FALSE(a.header->isError());
}

// Holds one syncer on top of the rig's devices and device manager. A test calls writeController
// first, which creates the syncer, then addAndRead for each device, and acquireValues if it needs
// values.
class Syncer : public CusTest::Rig
{
protected:
    void endUsers() override { delete syncer; }

    // Gain on input 0 and delay on output 0 of each device, a mute on input 1 of each: written to every
    // device, the syncer made from the list entry.
    Ost::CusConDefinitionPtr writeController(const QList<Ost::Device *> &on, int involved = -1)
    {
        // Positions in the definition serve as control indexes in the tests: 0 is gain, 1 is delay
        // and 2 is mute. Reordering the controls below would change what setCtlValue, conflicts
        // and values().values.at() refer to.
        QVector<Ost::CusConConnection> gains, delays, mutes;
        for (Ost::Device *d : on) {
            gains << Ost::CusConConnection{d->uniqueId(), TIAddr{"device", "input", 0}};
            delays << Ost::CusConConnection{d->uniqueId(), TIAddr{"device", "output", 0}};
            mutes << Ost::CusConConnection{d->uniqueId(), TIAddr{"device", "input", 1}};
        }
        // The involved count may exceed the devices written to. With {a} and 2 the controller
        // announces a second device, so a alone can't complete it.
        auto def = CusTest::definition("front", involved < 0 ? on.size() : involved,
                                       {CusTest::control("gain", CusConCtlType::Gain, gains),
                                        CusTest::control("delay", CusConCtlType::Delay, delays),
                                        CusTest::control("mute", CusConCtlType::Mute, mutes)});
        for (Ost::Device *d : on)
            EXPECT_TRUE(CusTest::submit(d, def));
        // The syncer gets the list entry and no more, so controls and connections stay unknown
        // until a device is added and read.
        syncer = new DeviceSyncer(CusTest::listEntry(*def), manager.get(), nullptr);
        return def;
    }
    void addAndRead(Ost::Device *d)
    {
        // wait() counts signals that arrive while it runs, so the definition has to come through
        // the event loop after addDevice has returned. Waiting for each device also fixes the
        // order in which the definitions come in.
        QSignalSpy added(syncer.data(), &DeviceSyncer::deviceAddedToDefinition);
        syncer->addDevice(d);
        ASSERT_TRUE(added.wait(CusTest::kWaitMs));
    }
    // Both conditions are needed, because the state alone does not tell that no request is out.
    // The predicate is tried at once, so the work to wait for must have been started before; a
    // timeout gives false.
    bool settled(ValueState s)
    {
        return QTest::qWaitFor([&] { return syncer->valueState() == s && !syncer->isBusy(); }, CusTest::kWaitMs);
    }

    QPointer<DeviceSyncer> syncer;
};

} // namespace

TEST_F(Syncer, DefinitionStatesOfAThreeDeviceController)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB), *c = kyr(kUidC);
    writeController({a, b, c});
    EXPECT_EQ(syncer->definitionState(), DefinitionState::Empty);
    EXPECT_EQ(syncer->definition().id, 3);
    addAndRead(a);
    // All three controls are known from a, but one of three involved devices is in. The state
    // holds at two of three and turns Complete with the third.
    EXPECT_EQ(syncer->definitionState(), DefinitionState::CtlsComplete);
    EXPECT_EQ(syncer->ctlCount(), 3);
    addAndRead(b);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::CtlsComplete);
    addAndRead(c);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::Complete);
    EXPECT_EQ(syncer->definition().controls.at(0).connections.size(), 3);
    c->setOnline(false);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::PartiallyOffline);
    a->setOnline(false);
    b->setOnline(false);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::Offline);
    // No value was read without a watcher, and none while offline.
    EXPECT_EQ(syncer->valueState(), ValueState::InSync);
    // The overall state and the state of one device answer different questions. With no device
    // online nothing can disagree, so the overall state is InSync, yet no device has had its
    // values read.
    for (Ost::Device *d : {a, b, c})
        EXPECT_EQ(syncer->valueStateForDevice(d), ValueState::OutOfSync);
}

TEST_F(Syncer, PartsThatDisagreeMakeItInconsistent)
{
    CusTest::TestKyr *a = kyr(kUidA), *c = kyr(kUidC);
    writeController({a}, 2);
    // c holds a controller of that id with other controls.
    ASSERT_TRUE(CusTest::submit(c, CusTest::definition("front", 2,
                                                       {CusTest::control("other", CusConCtlType::Delay,
                                                                         {{kUidC, TIAddr{"device", "output", 0}}})})));
    addAndRead(a);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::CtlsComplete);
    // c's answer belongs to the same controller id and is merged, and there its single delay
    // control does not match the three controls from a.
    addAndRead(c);
    EXPECT_FALSE(syncer->definition().consistent);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::Inconsistent);
    // Going offline does not hide it.
    c->setOnline(false);
    a->setOnline(false);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::Inconsistent);
}

TEST_F(Syncer, ValuesAreReadWhileWatchedAndComparedWithoutMutes)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB);
    writeController({a, b});
    addAndRead(a);
    addAndRead(b);
    EXPECT_TRUE(syncer->deviceValues(a).values.isEmpty());
    QSignalSpy loaded(syncer.data(), &DeviceSyncer::valuesLoaded);
    syncer->acquireValues();
    EXPECT_EQ(syncer->valueState(), ValueState::Syncing);
    ASSERT_TRUE(settled(ValueState::InSync));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(syncer->values().values.size(), 3);
    EXPECT_EQ(syncer->valueStateForDevice(b), ValueState::InSync);

    // A differing mute on b is no conflict; a differing gain is.
    setOnDevice(*b, "front", 2, {CusConCtlType::Mute, QVariant::fromValue(CusConMuteValue::Muted), false});
    // Undoes acquireValues, so the reload below runs with no watcher. triggerValueReload reads the
    // devices all the same, as the mute found on b shows.
    syncer->releaseValues();
    syncer->triggerValueReload();
    ASSERT_TRUE(settled(ValueState::InSync));
    // Without preset access (a Kyr) the device's own report stays.
    EXPECT_EQ(syncer->deviceValues(b).values.at(2).value.value<CusConMuteValue>(), CusConMuteValue::Muted);
    setOnDevice(*b, "front", 0, gainValue(-3.5));
    b->setResponseDelay(20); // a answers first: its values become the own ones
    syncer->triggerValueReload();
    ASSERT_TRUE(settled(ValueState::InSyncConflict));
    EXPECT_EQ(Tav::Cus::ctlValueText(syncer->values().values.at(0)), QStringLiteral("0.0 dB"));
    // The set holds control indexes. Control 2 differs as well, since b is muted, but mutes are
    // left out of the comparison.
    EXPECT_EQ(syncer->conflicts(), QSet<int>{0});
    // Only online devices are compared; a device coming online is read, watched or not.
    b->setOnline(false);
    EXPECT_EQ(syncer->valueState(), ValueState::InSync);
    b->setOnline(true);
    EXPECT_EQ(syncer->valueStateForDevice(b), ValueState::Syncing);
    EXPECT_TRUE(settled(ValueState::InSyncConflict));
}

TEST_F(Syncer, ChangesWhileSyncingStayLocal)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB);
    writeController({a, b});
    addAndRead(a);
    addAndRead(b);
    syncer->acquireValues();
    ASSERT_TRUE(settled(ValueState::InSync));
    b->setOnline(false);
    b->setOnline(true); // b is read again
    ASSERT_EQ(syncer->valueState(), ValueState::Syncing);
    syncer->setCtlValue(1, 480);
    EXPECT_EQ(syncer->values().values.at(1).value.toInt(), 480);
    // isBusy() may be true because of b's read, so it can't be tested alone; what must not appear
    // is the queued state.
    EXPECT_FALSE(syncer->isBusy() && syncer->valueState() == ValueState::CmdsQueued);
    // Once b is read, the own 480 is compared with the delays the devices hold. It was not sent,
    // so control 1 is reported as a conflict.
    ASSERT_TRUE(settled(ValueState::InSyncConflict));
    EXPECT_EQ(syncer->conflicts(), QSet<int>{1});
    EXPECT_TRUE(a->liveCmds.isEmpty());
    EXPECT_TRUE(b->liveCmds.isEmpty());
}

TEST_F(Syncer, ChangesLeaveInOneBatchWithTheirLatestValues)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB);
    writeController({a, b});
    addAndRead(a);
    addAndRead(b);
    syncer->acquireValues();
    ASSERT_TRUE(settled(ValueState::InSync));
    EXPECT_EQ(syncer->sendInterval(), 140);
    QSignalSpy changed(syncer.data(), &DeviceSyncer::valuesChangedOnDevice);
    // The three changes run without returning to the event loop, so none can leave early. Control
    // 1 gets its place at the front of the queue here, and the later 192 just replaces its value.
    syncer->setCtlValue(1, 96);
    // On the wire -6.0 dB becomes 10·(-6) + 800 = 740, which is 0x02E4. Low byte first that is
    // e402, behind the mute byte 00.
    syncer->setCtlValue(0, QVariant::fromValue(Ost::CusConGainValue(false, -6.0)));
    // 192 is 0xC0 and travels as four bytes, low byte first: c0000000. The 96 set before reaches
    // no device.
    syncer->setCtlValue(1, 192);
    EXPECT_EQ(syncer->valueState(), ValueState::CmdsQueued);
    EXPECT_EQ(syncer->valueStateForDevice(a), ValueState::CmdsQueued);
    EXPECT_TRUE(syncer->isBusy());
    ASSERT_TRUE(settled(ValueState::InSync));
    // Delay first (first changed), then gain, once per device: raw delay192 LE, gain as mute byte and
    // 10·dB + 800.
    for (CusTest::TestKyr *d : {a, b})
        EXPECT_EQ(CusTest::decodeLiveCmds(d->liveCmds),
                  (QStringList{"0 0 front 1 1 c0000000", "0 0 front 0 0 00e402"}));
    // Two controls accepted by two devices make 2 · 2 = 4 signals.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(syncer->deviceValues(a).values.at(1).value.toInt(), 192);
    EXPECT_EQ(a->cusCons().value("front").values.values.at(1).value.toInt(), 192);
}

TEST_F(Syncer, ARefusedCommandEmptiesTheQueue)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB);
    writeController({a, b});
    addAndRead(a);
    addAndRead(b);
    syncer->acquireValues();
    ASSERT_TRUE(settled(ValueState::InSync));
    // The Kyr refuses the whole-controller command (its flags); a gain queued while it is out never leaves.
    a->setResponseDelay(30);
    b->setResponseDelay(30);
    syncer->setBypass(true);
    // Nothing pending but still busy means that the command has left and its answer is due. The 30
    // ms delays keep this window open for the next change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncer->pendingCtls().isEmpty(); }, CusTest::kWaitMs));
    ASSERT_TRUE(syncer->isBusy());
    syncer->setCtlValue(0, QVariant::fromValue(Ost::CusConGainValue(false, 2.0)));
    EXPECT_EQ(syncer->pendingCtls(), QList<int>{0});
    ASSERT_TRUE(settled(ValueState::OutOfSync));
    EXPECT_TRUE(syncer->pendingCtls().isEmpty());
    // The bypass command is the one entry in each log. Where commands for a control carry its
    // index and type, it has 255 255, since it addresses the controller as a whole.
    for (CusTest::TestKyr *d : {a, b})
        EXPECT_EQ(CusTest::decodeLiveCmds(d->liveCmds), QStringList{"2 0 front 255 255 01"});
    EXPECT_EQ(syncer->valueStateForDevice(a), ValueState::OutOfSync);
    EXPECT_EQ(syncer->valueStateForDevice(b), ValueState::OutOfSync);
    // Nothing retries on its own; the next change stays local.
    syncer->setCtlValue(1, 5);
    EXPECT_FALSE(syncer->isBusy());
}

TEST_F(Syncer, OverflowDevicesFollowTheResourceStates)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB);
    writeController({a, b});
    addAndRead(a);
    addAndRead(b);
    syncer->acquireValues();
    ASSERT_TRUE(settled(ValueState::InSync));
    ASSERT_EQ(syncer->definitionState(), DefinitionState::Complete);
    EXPECT_TRUE(syncer->overflowDevices(0).isEmpty());
    // a's input 0 already sits at +15 dB; +10 dB more is beyond its range there only.
    std::unique_ptr<Ost::DPreset> hot = binaryTestRepo().preset(6500);
    // The preset gain and the controller gain add up, which makes 15 + 10 = 25 dB on a.
    hot->setValue(TIAddr{"device", "input", 0, "gain"}, 15.0);
    a->setLivePreset(*hot);
    QSignalSpy overflow(syncer.data(), &Tav::Cus::AbstractCusCon::overflowStateChanged);
    syncer->setCtlValue(0, QVariant::fromValue(Ost::CusConGainValue(false, 10.0)));
    ASSERT_TRUE(settled(ValueState::InSync));
    EXPECT_TRUE(QTest::qWaitFor([&] { return syncer->overflowDevices(0) == QSet<Ost::Device *>{a}; },
                                CusTest::kWaitMs));
    EXPECT_GE(overflow.count(), 1);
    EXPECT_TRUE(syncer->overflowDevices(2).isEmpty()); // Mute: never
}

TEST_F(Syncer, MuteStatesComeFromAndGoToTheAmp2Presets)
{
    Ost::MockDevice *amp = amp2();
    auto *sync = qobject_cast<Tav::SyncManagerAmp2 *>(manager->syncManagerForDevice(amp));
    ASSERT_NE(sync, nullptr);
    Tav::SyncInterest want({Tav::AbstractSyncManager::Preset}, sync);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sync->categoryLinkState(Tav::AbstractSyncManager::Preset) == Tav::AbstractSyncManager::InSync; },
        CusTest::kWaitMs));
    // This is the manager's own object and not a copy: the syncer writes its mutes into it and
    // hears of the changes made to it here.
    Ost::DPreset *preset = sync->preset();
    ASSERT_NE(preset, nullptr);
    // Outputs 0 and 1 fed by input 1, which the mute control connects.
    const TIAddr input{"device", "input", 1};
    for (int o : {0, 1}) {
        preset->setValue(TIAddr{"device", "output", o, "input-ref"}, 1, false);
        preset->setValue(TIAddr{"device", "output", o, "speaker-component-channel-id"}, o, false);
        preset->setValue(TIAddr{"device", "output", o, "mute"}, false, false);
    }
    const QMap<int, TIAddr> outs = Tav::outputsByComponentChannel(*preset, input);
    // With two entries first() and last() are different outputs, which the partly muted case
    // further down relies on.
    ASSERT_EQ(outs.size(), 2);

    writeController({amp});
    addAndRead(amp);
    syncer->acquireValues();
    ASSERT_TRUE(settled(ValueState::InSync));
    // For an Amp2 the state is combined from the mutes of the outputs fed by the connected input:
    // twice NotMuted gives NotMuted.
    EXPECT_EQ(syncer->values().values.at(2).value.value<CusConMuteValue>(), CusConMuteValue::NotMuted);

    syncer->setCtlValue(2, QVariant::fromValue(CusConMuteValue::Muted));
    for (const TIAddr &o : outs)
        EXPECT_TRUE(preset->value(o.child("mute")).toBool()) << qPrintable(o.toString());
    ASSERT_TRUE(settled(ValueState::InSync));

    // The preset's own changes come back as the control's state.
    QSignalSpy loaded(syncer.data(), &DeviceSyncer::valuesLoaded);
    preset->setValue(outs.first().child("mute"), false, false);
    EXPECT_EQ(syncer->values().values.at(2).value.value<CusConMuteValue>(), CusConMuteValue::PartiallyMuted);
    preset->setValue(outs.last().child("mute"), false, false);
    EXPECT_EQ(syncer->values().values.at(2).value.value<CusConMuteValue>(), CusConMuteValue::NotMuted);
    EXPECT_EQ(loaded.count(), 2);

    // A partial mute writes nothing.
    OstTest::LogCapture log;
    syncer->setCtlValue(2, QVariant::fromValue(CusConMuteValue::PartiallyMuted));
    EXPECT_EQ(log.count(QStringLiteral("Trying to patch non-standard mute value")), 1);
    for (const TIAddr &o : outs)
        EXPECT_FALSE(preset->value(o.child("mute")).toBool());
    // The Amp2 takes only the two plain states.
    EXPECT_TRUE(settled(ValueState::OutOfSync));
}


TEST(CusConMute, CombinedStates)
{
    using M = CusConMuteValue;
    // NoState entries drop out and the rest decides: if they agree, their state is the result,
    // otherwise it is PartiallyMuted. So {NoState, Muted} gives Muted and {Muted, NotMuted} gives
    // PartiallyMuted, while an empty list gives NoState.
    const struct
    {
        QList<M> in;
        M out;
    } cases[] = {
        {{}, M::NoState},
        {{M::NoState, M::NoState}, M::NoState},
        {{M::NoState, M::Muted}, M::Muted},
        {{M::NotMuted, M::NotMuted}, M::NotMuted},
        {{M::Muted, M::NotMuted}, M::PartiallyMuted},
        {{M::Muted, M::PartiallyMuted, M::Muted}, M::PartiallyMuted},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::Cus::combineMuteStates(c.in), c.out);
}

TEST_F(Syncer, RemovingOneOfTwoDevicesKeepsTheOthersWork)
{
    CusTest::TestKyr *a = kyr(kUidA), *b = kyr(kUidB);
    writeController({a, b});
    addAndRead(a);
    addAndRead(b);
    syncer->acquireValues();
    ASSERT_TRUE(settled(ValueState::InSync));
    // a answers slowly: its definition read is still out when it leaves; b's read goes on.
    a->setResponseDelay(40);
    syncer->addDevice(a);
    b->setOnline(false);
    b->setOnline(true);
    syncer->setCtlValue(1, 7); // stays local: b is Syncing
    ASSERT_FALSE(syncer->removeDevice(a));
    EXPECT_FALSE(syncer->devices().contains(a));
    EXPECT_FALSE(syncer->definition().involvesDevice(kUidA));
    ASSERT_TRUE(settled(ValueState::InSyncConflict));
    QTest::qWait(100); // a's late answer, had it not been aborted, would be back by now
    EXPECT_FALSE(syncer->devices().contains(a));
    // A device's own state tells that its values have been read; their disagreement with the local
    // 7 shows in the overall state.
    EXPECT_EQ(syncer->valueStateForDevice(b), ValueState::InSync);
    EXPECT_EQ(syncer->definitionState(), DefinitionState::CtlsComplete);

    // The last online device leaving ends the syncer.
    QSignalSpy state(syncer.data(), &DeviceSyncer::stateChanged);
    EXPECT_TRUE(syncer->removeDevice(b));
    EXPECT_EQ(syncer->definitionState(), DefinitionState::Erased);
    EXPECT_FALSE(state.isEmpty());
    // Deferred deletes are handled by an event loop. The test has not returned to one since
    // removeDevice, so they are delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(syncer.isNull());
}

TEST(CusConValueText, Texts)
{
    const auto eq = QVariant::fromValue(Ost::CusConEqValue({{1000.0, 4, 1.41, 3.0, true}, {80.0, 3, 0.7, 0.0, false}}));
    // The fallbacks are covered too: 6.04 is rounded to 6.0, a gain without a value reads 0.0 dB,
    // a mute may be a bool or an enum value, NoState shows as off, and a level meter gives a
    // question mark.
    const struct
    {
        Ost::CusConValue value;
        const char *text;
    } cases[] = {
        {{CusConCtlType::Gain, QVariant::fromValue(Ost::CusConGainValue(true, -3.5)), true}, "Bypass [Mute (-3.5 dB)]"},
        {gainValue(6.04), "6.0 dB"},
        {{CusConCtlType::Gain, QVariant(), false}, "0.0 dB"},
        {{CusConCtlType::Delay, 96, false}, "96 smp (192 kHz)"},
        {{CusConCtlType::Mute, true, false}, "Mute On"},
        {{CusConCtlType::Mute, QVariant::fromValue(CusConMuteValue::Muted), false}, "Mute On"},
        {{CusConCtlType::Mute, QVariant::fromValue(CusConMuteValue::NoState), false}, "Mute Off"},
        {{CusConCtlType::EqParametric, eq, false},
         "Bell  (on): f=1000.0Hz, g=3.0dB, q=1.41\nHP12 (off): f=80.0Hz, g=0.0dB, q=0.70"},
        {{CusConCtlType::LevelMeter, QVariant(), true}, "Bypass [?]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::Cus::ctlValueText(c.value), QString::fromLatin1(c.text));
}
