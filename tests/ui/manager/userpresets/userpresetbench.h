/*
 * Runs the user-preset list model against a device object whose datagrams travel over loopback to
 * a scripted peer. An UplSetup describes the device; UplPeer::start builds the chain from socket
 * to exchanger, device, sync manager and model, then reads the list once, so a test begins with a
 * filled model. UplKind passes list reads and recalls on to the device's syncer, but records
 * uploads and has a recall request answer for them. UserPresets wraps one such peer, and a test
 * may start more with other uids. Each peer is taken down by stop(), from the model back to the
 * socket.
 */
#pragma once

// Directly connected devices whose preset lists scripted UDP devices on loopback answer, each with a small
// sync manager kind and its user-preset list model, for the user-preset model and window tests.

#include "ui/manager/userpresets/userpresetlistmodel.h"

#include "core/binary/binaryconverter.h"
#include "core/binary/presettreeutils.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v1header.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/preset/ddelist.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "logic/devices/requestslot.h"
#include "logic/devices/syncmanagerbase.h"
#include "logic/presets/devicetypes.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace upltest {

using Index = Ost::PresetInfoList::Index;
using Tav::AbstractSyncManager;
using Tav::UserPresetListModel;

const QHostAddress UplLoopback(QStringLiteral("127.0.0.1"));
// Uid of the first peer; further peers in one test add 1 or 2 to it to stay distinct.
constexpr quint32 UplUid = 0x5151;
constexpr int UplWaitMs = 10000;
// Message types. They key the scripted answers, rejections and recorded writes, and select
// commands in UplPeer::sent.
constexpr quint8 UplListMsg = 3;
constexpr quint8 UplRecallMsg = 4;
constexpr quint8 UplDeleteMsg = 5;
constexpr quint8 UplPresetMsg = 6;
const quint32 UplFwNew = OstTest::fw(1, 0, 4, 0);

// Written as an aggregate: {10, 1, 0, "A"} is index 10, up 1, bank 0, with state 0 and no base.
// The three numbers are narrowed to a byte each, so they must lie within 0 to 255.
struct UplEntry
{
    int index;
    int up;
    int bank;
    QString name;
    int state = 0;
    int baseIndex = -1; // bank 0, up clear
};

// The list answer; free: the further presets the device reports room for, -1 for none reported.
inline QByteArray uplListAnswer(const QList<UplEntry> &entries, int free = 0)
{
    Ost::PresetInfoList::ComponentList list;
    for (const UplEntry &u : entries) {
        Ost::PresetInfoList::Entry e;
        e.index = Index{quint8(u.index), quint8(u.up), quint8(u.bank)};
        e.name = u.name;
        e.state = u.state;
        // Zero is a valid base index, so a negative number marks the lack of one.
        if (u.baseIndex >= 0)
            e.base = Index{quint8(u.baseIndex), 0, 0};
        list << e;
    }
    Ost::PresetInfoList info;
    info.addComponentList(list, -1);
    QByteArray head = QByteArray::fromHex("1000");
    // None reported is sent as 0xFF, so a count must stay below 255 to be told apart from it. With
    // free at 0 the four leading bytes are 10 00 00 ff.
    head += char(free < 0 ? 0xFF : free);
    head += char(0xFF);
    return head + info.toBinary32();
}

// Knows no preset type and answers each lookup with null. A converter can still be made over it,
// but renaming an image with that converter throws, which a copy test uses to provoke a write
// error.
class UplRepo : public Ost::DeviceConfigRepo
{
public:
    Ost::PresetDescription *description(int) const override { return nullptr; }
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int) const override { return nullptr; }
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId) const override { return nullptr; }
};

// Records what the model asks of the sync manager; the preset resync answers at once.
class UplKind : public Tav::SyncManagerBase
{
public:
    explicit UplKind(Ost::Device *device) : SyncManagerBase(device) { followPresetListSyncer(); }

    Tav::RequestSlot list;
    QStringList uploads;
    // Names of the presets handed to submitUserPreset.
    QStringList submitted;
    int resyncs = 0;
    // Set to false to have the next resync fail.
    bool resyncSucceeds = true;

    Ost::AbstractRequest *resyncPreset(std::function<void()> onSuccess,
                                       std::function<void()> onFailure) override
    {
        ++resyncs;
        // The state changes before the callback runs, so the callback already sees the new one.
        // Both happen inside the call, and the null result means there is no request to wait for.
        setLinkState(Preset, resyncSucceeds ? InSync : Unreadable);
        resyncSucceeds ? onSuccess() : onFailure();
        return nullptr;
    }
    const Ost::PresetDescription *presetDescription() const override { return nullptr; }
    QList<int> presetCategories() const override { return {Connection, PresetList, Preset}; }
    QString newUserPresetName() const override { return QStringLiteral("New Preset"); }
    // Any request the device answers stands in for the upload.
    Ost::AbstractRequest *uploadPreset(const QString &name) override
    {
        uploads << name;
        // The target index is fixed and has nothing to do with the name; the request matters for
        // being answered, which lets the caller's completion handling run.
        return presetListSyncer()->recallPreset(Index{1, 1, 0}, 0);
    }
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *preset) override
    {
        // Takes ownership: the preset is deleted on return, so its name is noted here and no
        // pointer is kept.
        const std::unique_ptr<Ost::DPreset> owned(preset);
        submitted << Ost::presetDeviceName(*preset);
        return presetListSyncer()->recallPreset(Index{1, 1, 0}, 0);
    }
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *, int) override { return nullptr; }
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &) override { return nullptr; }
    bool isSupportedPresetType(quint16) const override { return false; }
    Ost::SimpleCommandRequest *recallPresetAt(const Index &index) override { return recallAndFollow(index); }
    Ost::AbstractRequest *retrievePresetList() override { return retrievePresetListInto(list); }
    void resyncDeviceData() override {}
};

// Start options for a peer. The defaults give two peers the same model, so copying between them is
// allowed until one sets another type.
struct UplSetup
{
    int type = 130;
    quint32 firmware = UplFwNew;
    QList<UplEntry> entries;
    QString name = QStringLiteral("dev");
    quint32 uid = UplUid;
    int free = 0;
    // The engine's wait for an answer.
    int waitTimeoutMs = 60000;
    // In place of the entry of type, firmware and name when valid.
    Ost::DeviceData data;
    Ost::DdeList extensions;
    // Each component answers the list request with the next of lists, when given, else with the entries.
    int componentCount = 1;
    QList<QByteArray> lists;
    // The device's binary converter is made over it; none without.
    const Ost::DeviceConfigRepo *converterRepo = nullptr;
};

// One device on its own exchanger, its kind and model, the list read once.
struct UplPeer
{
    // Declared in order of dependency. Members are destroyed in reverse, so a peer that was not
    // stopped is also taken down from the tester to the socket.
    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    std::unique_ptr<Ost::IpDataExchanger> exchanger;
    std::unique_ptr<Ost::BinaryConverter> converter;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    std::unique_ptr<UplKind> kind;
    std::unique_ptr<UserPresetListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void start(Ost::DeviceConfigRepo *repo, const UplSetup &s)
    {
        // Comes first because the exchanger needs the port the socket was given.
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, s.uid, UplLoopback);
        exchanger = std::make_unique<Ost::IpDataExchanger>(UplLoopback, Ost::V2, nullptr, udp->port(), 40);
        exchanger->setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, s.waitTimeoutMs});
        exchanger->setWatchlist({udp->address()});
        // Watches before init(), since the protocol may start as soon as the exchanger runs.
        QSignalSpy started(exchanger.get(), &Ost::IpDataExchanger::newProtocolStarted);
        exchanger->init();
        ASSERT_TRUE(started.wait(UplWaitMs));
        if (s.converterRepo)
            converter = Ost::makeBinaryConverter(s.converterRepo);
        device = std::make_unique<Ost::DirectlyConnectedDevice>(
            exchanger.get(), Ost::ConnectionInfo(UplLoopback), s.uid, Ost::V2);
        auto *syncer = new Ost::PresetListSyncerUserBase(device.get());
        OstTest::DeviceFields fields;
        fields.type = s.type;
        fields.firmware = s.firmware;
        fields.name = s.name;
        device->init(s.data.isValid() ? s.data : OstTest::device(fields), converter.get(), nullptr,
                     s.componentCount, s.extensions, syncer);
        // Made after device->init, which hands the device the syncer that the manager follows.
        kind = std::make_unique<UplKind>(device.get());
        model = std::make_unique<UserPresetListModel>(kind.get(), repo);
        // Attached before the first list arrives, so that filling the model is checked as well.
        // Fatal mode ends the test program at the first broken model rule.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Entries and queue are both set before the request below goes out.
        udp->messages().readData[UplListMsg] = uplListAnswer(s.entries, s.free);
        udp->messages().readQueue[UplListMsg] = s.lists;
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        kind->retrievePresetList();
        // Processes events until the manager has the list, for at most ten seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return kind->categoryLinkState(AbstractSyncManager::PresetList) ==
                       AbstractSyncManager::InSync;
            },
            UplWaitMs));
        // The manager being in sync is not enough; the model must have taken the list over too.
        ASSERT_GE(reset.count(), 1);
    }
    // Goes from the users to what they use, as the model works on the manager, the manager on the
    // device and the device on converter and exchanger. Calling it twice, or on a peer that was
    // not started, does no harm, because resetting an empty pointer does nothing. Tests that loop
    // over cases rely on this: they call TearDown themselves and the framework calls it again.
    void stop()
    {
        tester.reset();
        model.reset();
        kind.reset();
        device.reset();
        converter.reset();
        exchanger.reset();
        udp.reset();
        // Objects released with deleteLater wait for an event loop, which does not run between
        // tests, so they are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Payloads of the program's commands of the type.
    QStringList sent(quint8 type) const
    {
        QStringList out;
        for (const QByteArray &m : udp->received()) {
            const Ost::BasicHeader h(m);
            // Leaves out requests and datagrams with the RES flag, so reads do not count as
            // commands. The payload is returned as hex, two characters to a byte.
            if (Ost::isBasicHeaderDatagram(m) && h.messageType() == type && !h.isRequest() &&
                !h.flag(Ost::BasicHeader::RES))
                out << QString::fromLatin1(h.payload().toHex());
        }
        return out;
    }
};

// The first peer as the fixture's members.
class UserPresets : public ::testing::Test
{
protected:
    void start(int type, quint32 firmware, const QList<UplEntry> &entries,
               const QString &name = QStringLiteral("dev"))
    {
        UplSetup s;
        s.type = type;
        s.firmware = firmware;
        s.entries = entries;
        s.name = name;
        peer.start(&repo, s);
    }
    void TearDown() override { peer.stop(); }
    QStringList names() const
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString();
        return out;
    }
    QList<QAction *> actions(int row) const
    {
        return model->index(row, 0).data(UserPresetListModel::RowActionsRole).value<QList<QAction *>>();
    }
    QStringList sent(quint8 type) const { return peer.sent(type); }

    UplRepo repo;
    UplPeer peer;
    // These refer to the peer's pointers, not to the objects behind them, so they stay valid when
    // a test stops the peer and starts it again.
    std::unique_ptr<OstTest::ScriptedUdpDevice> &udp = peer.udp;
    std::unique_ptr<Ost::DirectlyConnectedDevice> &device = peer.device;
    std::unique_ptr<UplKind> &kind = peer.kind;
    std::unique_ptr<UserPresetListModel> &model = peer.model;
};

} // namespace upltest
