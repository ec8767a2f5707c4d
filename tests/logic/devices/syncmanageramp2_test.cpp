// The Amp2 sync manager over a directly connected device of type 176 on a UDP exchanger, with the scripted
// device on loopback holding its global preset as a real image.

#include "logic/devices/syncmanageramp2.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/protocol/deviceerrorcode.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/preset/dpreset.h"
#include "logic/devices/syncinterest.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace syncmanageramp2test {

using LinkState = Tav::AbstractSyncManager::LinkState;
using Tav::AbstractSyncManager;

const QHostAddress Amp2Loopback(QStringLiteral("127.0.0.1"));
// Given to both the scripted device and the program's device object, which have to agree on it.
constexpr quint32 Amp2Uid = 0x0176;
constexpr int Amp2WaitMs = 10000;
constexpr quint8 Amp2PresetMsg = 6;

// start() builds the chain from scripted device to exchanger, device, syncer and manager, and
// TearDown() takes the upper part down again. Tests queue images or rejections in the scripted
// device, trigger a read through resync() or an interest, and then compare link states and the
// preset's XML.
class Amp2Sync : public ::testing::Test
{
protected:
    Amp2Sync() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()) {}

    // Kept out of the constructor so that a test can call it again after TearDown() and go on with
    // a new device, a new preset and counters at zero.
    void start()
    {
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, Amp2Uid, Amp2Loopback);
        exchanger = std::make_unique<Ost::IpDataExchanger>(Amp2Loopback, Ost::V2, nullptr, udp->port(), 40);
        exchanger->setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, 60000});
        exchanger->setWatchlist({udp->address()});
        // The spy has to exist before init(), or a protocol that starts at once would go unnoticed
        // and the wait would time out.
        QSignalSpy started(exchanger.get(), &Ost::IpDataExchanger::newProtocolStarted);
        exchanger->init();
        ASSERT_TRUE(started.wait(Amp2WaitMs));
        device = std::make_unique<Ost::DirectlyConnectedDevice>(
            exchanger.get(), Ost::ConnectionInfo(Amp2Loopback), Amp2Uid, Ost::V2);
        converter = Ost::makeBinaryConverter(&repository);
        syncer = new Ost::PresetListSyncerAmp2(device.get());
        device->init(OstTest::device(176, OstTest::fw(1, 0, 4, 0)), converter.get(), nullptr, 1, {}, syncer);
        preset.reset(repository.createPreset(4001));
        preset->setPresetTypeId(4001);
        // The manager gets plain pointers to the preset and the device; the fixture owns both and
        // must keep them alive for as long as the manager exists.
        manager = std::make_unique<Tav::SyncManagerAmp2>(preset.get(), device.get(), repository.hwParams());
        // 600000 ms are ten minutes against waits of ten seconds, so the pulse timing does not
        // interfere with the reads a test counts.
        manager->setPulseTimings(600000, Tav::SyncManagerBase::ConnectionModeTimeoutMs);
    }
    // Takes the manager down before the device it points to. The null check covers a start() that
    // ended at its assertion, before a manager was made.
    void TearDown() override
    {
        if (manager)
            manager->stopConnectionPulses();
        manager.reset();
        device.reset();
        // Carries out deletions still pending from deleteLater() now, while the exchanger and the
        // scripted device still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // inputGain counts for type 4001 alone; for another type it is ignored. The input is created
    // first because the gain's address names input 0.
    std::unique_ptr<Ost::DPreset> presetOfType(int type, double inputGain)
    {
        std::unique_ptr<Ost::DPreset> p(repository.createPreset(type));
        p->setPresetTypeId(type);
        if (type == 4001) {
            p->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 1);
            p->setValue(Ost::TIAddr{"device", "input", 0, "gain"}, inputGain);
        }
        return p;
    }
    // Counts the program's preset requests since the last start(), which replaces the scripted
    // device and so begins again at 0.
    int presetReads() const
    {
        int n = 0;
        for (const QByteArray &m : udp->received()) {
            const Ost::BasicHeader h(m);
            n += Ost::isBasicHeaderDatagram(m) && h.messageType() == Amp2PresetMsg && h.isRequest() &&
                         !h.flag(Ost::BasicHeader::RES)
                     ? 1
                     : 0;
        }
        return n;
    }
    // Runs a resync and returns whether it succeeded.
    bool resync()
    {
        // Empty means that neither callback has come yet, which a plain bool could not tell from a
        // failure. A time-out is returned as false.
        std::optional<bool> ok;
        manager->resyncPreset([&] { ok = true; }, [&] { ok = false; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ok.has_value(); }, Amp2WaitMs));
        return ok.value_or(false);
    }

    Tav::DCRUniversal repository;
    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    std::unique_ptr<Ost::IpDataExchanger> exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    std::unique_ptr<Ost::BinaryConverter> converter;
    // Not owned by the fixture: start() hands it to the device and sets it anew each time. Do not
    // use it between TearDown() and the next start().
    Ost::PresetListSyncerAmp2 *syncer = nullptr;
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Tav::SyncManagerAmp2> manager;
};

} // namespace syncmanageramp2test

using namespace syncmanageramp2test;

TEST_F(Amp2Sync, ReadBacksOfAnotherTypeOrRefusedAreUnreadableAndChangeNothing)
{
    OstTest::LogCapture log;
    start();
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::DeviceData), LinkState::InSync);
    // The whole tree as XML, so that a change anywhere in the preset would show, not just in the
    // gain.
    const QByteArray before = preset->toXml();

    // A well-formed image of type 4000 where the manager expects 4001: the read succeeds and the
    // type check turns it down.
    udp->messages().readQueue[Amp2PresetMsg] = {converter->exportPreset(*presetOfType(4000, 0.0))};
    EXPECT_FALSE(resync());
    EXPECT_EQ(log.count(QStringLiteral("Got Preset PTI 4000 , expected 4001")), 1)
        << log.all().join('\n').toStdString();
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::Unreadable);
    EXPECT_EQ(preset->toXml(), before);

    // Unreadable is not final: the next read with a matching image brings the preset back in step,
    // and the -12.0 dB show that its values were taken over.
    udp->messages().readQueue[Amp2PresetMsg] = {converter->exportPreset(*presetOfType(4001, -12.0))};
    EXPECT_TRUE(resync());
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::InSync);
    EXPECT_EQ(manager->liveSyncer()->state(), Tav::LiveSyncer::Live);
    EXPECT_DOUBLE_EQ(preset->value(Ost::TIAddr{"device", "input", 0, "gain"}).toDouble(), -12.0);

    // The reason for a refusal decides the state: an unknown resource makes the preset Unreadable,
    // while a busy device leaves it merely OutOfSync.
    const struct
    {
        quint32 code;
        LinkState state;
    } refusals[] = {{Ost::DeviceErrorCode::UnknownResource, LinkState::Unreadable},
                    {Ost::DeviceErrorCode::Busy, LinkState::OutOfSync}};
    for (const auto &r : refusals) {
        // The successful resync above left the live syncer Live; each refusal starts from Off
        // instead.
        manager->liveSyncer()->setState(Tav::LiveSyncer::Off);
        udp->messages().rejections[Amp2PresetMsg] = r.code;
        const QByteArray held = preset->toXml();
        EXPECT_FALSE(resync());
        EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), r.state) << r.code;
        EXPECT_EQ(preset->toXml(), held);
    }
}

TEST_F(Amp2Sync, TheDeviceEndingLiveSyncingReadsBackOnlyWhileWanted)
{
    start();
    // Set by hand, without a read, so the count of preset reads is still 0 when the live command
    // arrives.
    manager->liveSyncer()->setState(Tav::LiveSyncer::Live);
    QSignalSpy got(device.get(), &Ost::DirectlyConnectedDevice::liveCmdGroupReceived);
    udp->sendLiveCmds({Ost::LiveCmd(Ost::TIAddr{"device", "input"}, 2, false)});
    ASSERT_TRUE(got.wait(Amp2WaitMs));
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::Preset), LinkState::OutOfSync);
    // No SyncInterest exists in this half, so losing the live state marks the preset OutOfSync and
    // fetches nothing.
    EXPECT_EQ(presetReads(), 0);
    TearDown();

    start();
    preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 1);
    const QByteArray image = converter->exportPreset(*presetOfType(4001, -3.0));
    // One image for the read that the interest causes, one for the read after the live command.
    udp->messages().readQueue[Amp2PresetMsg] = {image, image};
    // From here on the preset is wanted, which alone sets off the first read. The object lives to
    // the end of the test body and is gone before TearDown() destroys the manager it points to.
    Tav::SyncInterest interest({AbstractSyncManager::Preset}, manager.get());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return manager->liveSyncer()->state() == Tav::LiveSyncer::Live; }, Amp2WaitMs));
    // Pins the count before the live command is sent, so that the second read can be put down to
    // that command.
    EXPECT_EQ(presetReads(), 1);
    QSignalSpy got2(device.get(), &Ost::DirectlyConnectedDevice::liveCmdGroupReceived);
    udp->sendLiveCmds({Ost::LiveCmd(Ost::TIAddr{"device", "input"}, 2, false)});
    ASSERT_TRUE(got2.wait(Amp2WaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presetReads() == 2; }, Amp2WaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager->categoryLinkState(AbstractSyncManager::Preset) == LinkState::InSync; },
        Amp2WaitMs));
}

TEST_F(Amp2Sync, NoInputSelectionAndTheCrossoverListFollowsItsInterest)
{
    start();
    // No request comes back for an input selection, and DeviceData stays InSync because nothing
    // was begun.
    EXPECT_EQ(manager->submitDeviceInfo(quint8(1)), nullptr);
    EXPECT_EQ(manager->categoryLinkState(AbstractSyncManager::DeviceData), LinkState::InSync);
    EXPECT_FALSE(syncer->isXoverListWanted());
    {
        // The inner scope ends the interest: its destructor withdraws the wish, and the syncer
        // follows without the event loop turning.
        Tav::SyncInterest interest({AbstractSyncManager::XoverList}, manager.get());
        EXPECT_TRUE(syncer->isXoverListWanted());
    }
    EXPECT_FALSE(syncer->isXoverListWanted());
}
