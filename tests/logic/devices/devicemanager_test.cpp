// The device manager finding the scripted UDP device on loopback (and devices on a pty pair) through its own
// exchangers; device-data answers are packed by Python's struct, independently of the program's readers.

#include "logic/devices/devicemanager.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/transport/connectioninfo.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/device/transport/slipdataexchanger.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/log/senderloglimit.h"
#include "logic/devices/deviceresourcestate.h"
#include "logic/devices/syncmanageramp2.h"
#include "logic/devices/syncmanagerspeaker.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/devicedataanswer.h"
#include "tests/core/device/support/filelog.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/device/support/serialdevice.h"
#include "tests/core/device/support/testmockdevice.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

namespace devicemanagertest {

const QHostAddress DmLoopback(QStringLiteral("127.0.0.1"));
const QHostAddress DmSecond(QStringLiteral("127.0.0.2"));
// An upper bound, not a pause: the waits end as soon as their condition holds, so a long bound
// costs nothing while the tests pass.
constexpr int DmWaitMs = 10000;
// The message type that keys both the scripted answers and the set of types a scripted device
// leaves unanswered.
constexpr quint8 DmDeviceDataMsg = 2;

using DmFields = OstTest::DeviceDataFields;

// A V2 device-data answer: two header bytes (flags 0), the 68-byte entry, the settings block.
inline QByteArray dmDeviceDataAnswer(const DmFields &f)
{
    return OstTest::deviceDataAnswer(f);
}

quint32 dmFw(int a, int b, int c, int d)
{
    // Each part takes one byte and must stay within 0 to 255: 0, 102, 0, 100 gives 0x00660064.
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// Reaches what finished and failed queries hand in.
class ProbeManager : public Tav::DeviceManager
{
public:
    using DeviceManager::DeviceManager;
    using DeviceManager::initNetworkDevice;
    using DeviceManager::initSerialDevice;
    using DeviceManager::retryNetworkDevice;
};

// A V2 poll answer of the id, as anyone who heard the device's may send it.
QByteArray dmPollAnswer(quint32 uniqueId)
{
    return OstTest::ScriptedDevice(uniqueId).pollAnswer();
}

// The device-data requests of the program that a scripted device heard.
int dmDataQueries(const QList<QByteArray> &received)
{
    int n = 0;
    for (const QByteArray &m : received) {
        // A datagram without a basic header must not be read as one below.
        if (!Ost::isBasicHeaderDatagram(m))
            continue;
        const Ost::BasicHeader h(m);
        // Requests with the RES flag are left out. For a list of one datagram the result is 0 or
        // 1, which a script below uses to recognise a query as it arrives.
        n += h.messageType() == DmDeviceDataMsg && h.isRequest() && !h.flag(Ost::BasicHeader::RES) ? 1 : 0;
    }
    return n;
}

// The program's datagrams other than polls that a scripted device heard.
int dmCommands(const QList<QByteArray> &received)
{
    // Anything that is not a basic-header message of type 0 counts, a datagram without such a
    // header too. A result of 0 therefore means that the address has heard nothing but polls.
    int n = 0;
    for (const QByteArray &m : received)
        n += Ost::isBasicHeaderDatagram(m) && Ost::BasicHeader(m).messageType() == 0 ? 0 : 1;
    return n;
}

// Joins a manager with a scripted UDP device on loopback. A test begins polling with start() or
// startUnanswered(), runs the event loop until the manager reports something, and checks the
// device, the log lines and the datagrams the scripted device heard. Tests with other senders, a
// serial line or no polling call makeManager() themselves.
class DeviceManagerTest : public ::testing::Test
{
protected:
    DeviceManagerTest() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()) {}
    ~DeviceManagerTest() override
    {
        if (manager)
            manager->stopConnectionPulses();
        // The manager goes first, while the repository and the scripted device it works with still
        // exist.
        manager.reset();
        // Objects released through deleteLater wait for an event loop, so they are deleted here
        // rather than during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A manager for devices on the port, not polling yet.
    void makeManager(quint16 port = 0, int connectionMs = Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs)
    {
        // The port is the one the scripted devices are bound to; the default of 0 is for tests
        // that do not poll.
        manager = std::make_unique<ProbeManager>(&repository, DmLoopback, port, 40);
        // Retries come after 50 ms, in place of the 3 seconds that a manager made without this
        // call logs in InconsistentReportsAreLoggedAndCreateNothing.
        manager->setRetryInterval(50);
        // The first value is the silence after which an address counts as offline. Tests that let
        // a device fall silent pass 300 or 500; the serial exchanger keeps the default.
        manager->ipDataExchanger()->setEngineTimings({connectionMs, 100});
        manager->slipDataExchanger()->setEngineTimings(
            {Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, 100});
    }
    // A manager polling the scripted device on its port, which answers device-data queries with the answer.
    void start(quint32 uniqueId, const QByteArray &answer,
               int connectionMs = Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs,
               OstTest::ScriptedUdpDevice::Mixing mixing = OstTest::ScriptedUdpDevice::Mixing::None)
    {
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, uniqueId, DmLoopback);
        udp->messages().answerPayloads[DmDeviceDataMsg] = answer;
        udp->setMixing(mixing);
        // The manager takes its port from the scripted device, so the device is made first. Its
        // answer and mixing are set before polling begins, so that the first poll already meets
        // them.
        makeManager(udp->port(), connectionMs);
        manager->ipDataExchanger()->setWatchlist({udp->address()});
        manager->initIpPolling();
    }
    // As start, with device-data queries unanswered; returns once the first one arrived.
    void startUnanswered(quint32 uniqueId, const QByteArray &answer)
    {
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, uniqueId, DmLoopback);
        udp->messages().answerPayloads[DmDeviceDataMsg] = answer;
        udp->messages().silentTypes << DmDeviceDataMsg;
        makeManager(udp->port());
        manager->ipDataExchanger()->setWatchlist({udp->address()});
        manager->initIpPolling();
        // Polls are answered, so the manager has heard the device and asked for its data. On
        // return it holds an uninitialised device object that deviceObjects() finds, with its
        // query still open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dmDataQueries(udp->received()) > 0; }, DmWaitMs));
    }

    Ost::Device *waitForDevice()
    {
        // The spy may be created after start(), as the manager reads no datagrams until an event
        // loop runs, and wait() runs one. If a test has run the loop in between, the device may
        // already have been announced and the wait would miss it.
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        if (!found.wait(DmWaitMs))
            return nullptr;
        return found.at(0).at(0).value<Ost::Device *>();
    }
    // Initialised and uninitialised devices alike are direct children of the manager, so the count
    // shows whether a report created a second object or left one behind.
    QList<Ost::DirectlyConnectedDevice *> deviceObjects() const
    {
        return manager->findChildren<Ost::DirectlyConnectedDevice *>(QString(), Qt::FindDirectChildrenOnly);
    }
    // Holds as long as the retry timers are the only QTimer objects whose direct parent is the
    // manager.
    int retryTimers() const
    {
        return manager->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size();
    }
    bool invoke(const char *slot, const QHostAddress &ip, uint uniqueId, int version)
    {
        // Calls the slot by name and at once, so its effects are there on return. Name and
        // argument types must match the slot's; otherwise invokeMethod returns false and nothing
        // runs.
        return QMetaObject::invokeMethod(manager.get(), slot, Qt::DirectConnection, Q_ARG(QHostAddress, ip),
                                         Q_ARG(uint, uniqueId), Q_ARG(int, version));
    }
    bool invokeOnline(const QHostAddress &ip, uint uniqueId, int version, bool online)
    {
        return QMetaObject::invokeMethod(manager.get(), "onlineStateChanged", Qt::DirectConnection,
                                         Q_ARG(QHostAddress, ip), Q_ARG(uint, uniqueId), Q_ARG(int, version),
                                         Q_ARG(bool, online));
    }
    // The device queried on ttyA of the pair, the serial device on ttyB answering with the answer.
    Ost::Device *findOnSerial(OstTest::PtyPair &pty, OstTest::SerialDevice &serial, const QByteArray &answer)
    {
        serial.messages.answerPayloads[DmDeviceDataMsg] = answer;
        // Set up before the query, so that the announcement cannot be missed.
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        manager->queryDeviceOnPort(pty.a());
        if (!found.wait(DmWaitMs))
            return nullptr;
        return found.at(0).at(0).value<Ost::Device *>();
    }

    // Declared before the manager and so destroyed after it: the manager is given a pointer to it.
    Tav::DCRUniversal repository;
    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    std::unique_ptr<ProbeManager> manager;
};

} // namespace devicemanagertest

using namespace devicemanagertest;

// The type is left at the default of DmFields, which arrives as 176. The manager chooses the
// companions by the device's type, and the casts check the classes it chose.
TEST_F(DeviceManagerTest, ADeviceHeardOnLoopbackIsInitialisedAndFoundWithItsCompanions)
{
    DmFields f;
    f.name = "amp2";
    start(0x0176, dmDeviceDataAnswer(f));
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->uniqueId(), 0x0176u);
    EXPECT_EQ(int(device->deviceTypeId()), 176);
    EXPECT_EQ(device->deviceData().name(), QStringLiteral("amp2"));
    EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
    EXPECT_EQ(device->componentCount(), 1);
    EXPECT_NE(qobject_cast<Ost::PresetListSyncerAmp2 *>(device->presetListSyncer()), nullptr);
    EXPECT_EQ(device->binaryConverter() != nullptr, true);

    auto *sync = qobject_cast<Tav::SyncManagerAmp2 *>(manager->syncManagerForDevice(device));
    ASSERT_NE(sync, nullptr);
    // The sync manager wants these three categories as soon as the device is registered; nothing
    // in the test asks for them.
    for (int category : {Tav::AbstractSyncManager::Connection, Tav::AbstractSyncManager::PresetList,
                         Tav::AbstractSyncManager::DeviceData})
        EXPECT_TRUE(sync->isCategoryWanted(category)) << category;
    EXPECT_NE(manager->resourceStateForDevice(device), nullptr);
    EXPECT_FALSE(manager->isConnectionBusy(Ost::ConnectionInfo()));
}

TEST_F(DeviceManagerTest, EveryDeviceTypeIsRegisteredWithTheCompanionsOfItsKind)
{
    struct Row
    {
        int type;
        quint32 firmware;
        const char *kind; // null: no sync manager
        bool resourceState;
    };
    // The first two rows differ only in the last firmware part, 100 against 99, and so mark the
    // version from which a type 154 device gets a resource state. The last two types get neither
    // companion.
    const Row rows[] = {
        {154, dmFw(0, 102, 0, 100), "Tav::SyncManagerAmp", true},
        {154, dmFw(0, 102, 0, 99), "Tav::SyncManagerAmp", false},
        {130, dmFw(1, 0, 4, 0), "Tav::SyncManagerAmp", false},
        {257, dmFw(1, 0, 0, 0), "Tav::SyncManagerSpeaker", false},
        {273, dmFw(1, 0, 0, 0), "Tav::SyncManagerSpeaker", false},
        {176, dmFw(0, 103, 1, 0), "Tav::SyncManagerAmp2", true},
        {72, dmFw(1, 0, 0, 0), nullptr, false},
        {64, dmFw(1, 0, 0, 0), nullptr, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        SCOPED_TRACE(row.firmware);
        DmFields f;
        f.type = row.type;
        f.firmware = row.firmware;
        start(0x1000 + quint32(row.type), dmDeviceDataAnswer(f));
        // Still in time after start(), since no device can be heard before waitForDevice() runs
        // the event loop. The factory records what it was given and returns no model, which is why
        // the model lookup below expects null.
        QList<std::tuple<Tav::SyncManagerBase *, Ost::DeviceConfigRepo *, QObject *>> made;
        manager->setUserPresetModelFactory(
            [&made](Tav::SyncManagerBase *sync, Ost::DeviceConfigRepo *repo, QObject *parent) {
                made << std::make_tuple(sync, repo, parent);
                return nullptr;
            });
        Ost::Device *device = waitForDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(int(device->deviceTypeId()), row.type);
        Tav::AbstractSyncManager *sync = manager->syncManagerForDevice(device);
        EXPECT_EQ(manager->userPresetListModel(device), nullptr);
        if (row.kind) {
            ASSERT_NE(sync, nullptr);
            EXPECT_STREQ(sync->metaObject()->className(), row.kind);
            EXPECT_EQ(sync->device(), device);
            ASSERT_EQ(made.size(), 1);
            EXPECT_EQ(std::get<0>(made.at(0)), sync);
            EXPECT_EQ(std::get<1>(made.at(0)), &repository);
            EXPECT_EQ(std::get<2>(made.at(0)), manager.get());
            if (auto *amp = qobject_cast<Tav::SyncManagerAmp *>(sync)) {
                QSignalSpy failed(manager.get(), &Tav::DeviceManager::syncFailed);
                // Emitted by hand on the sync manager; the device manager must pass it on with the
                // device put in front of the two arguments.
                Q_EMIT amp->syncFailed(Tav::SyncFail::SetName, Ost::AbstractRequest::TimedOut);
                ASSERT_EQ(failed.size(), 1);
                EXPECT_EQ(failed.at(0).at(0).value<Ost::Device *>(), device);
                EXPECT_EQ(failed.at(0).at(1).value<Tav::SyncFail>(), Tav::SyncFail::SetName);
                EXPECT_EQ(failed.at(0).at(2).value<Ost::BasicRequest::FailureReason>(),
                          Ost::AbstractRequest::TimedOut);
            }
        } else {
            EXPECT_EQ(sync, nullptr);
            EXPECT_TRUE(made.isEmpty());
        }
        EXPECT_EQ(manager->resourceStateForDevice(device) != nullptr, row.resourceState);
        // The manager goes before made leaves its scope, since the factory it holds refers to that
        // list. The next row then starts with a new manager and a new scripted device.
        manager.reset();
        udp.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DeviceManagerTest, ADemoDeviceIsRegisteredOnceWithItsCompanions)
{
    makeManager();
    // Owned by the manager's children here, so that it outlives its sync manager.
    auto *mock = new OstTest::TestMockDevice(&repository);
    mock->setParent(manager.get());
    QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
    manager->addDevice(mock);
    ASSERT_EQ(found.size(), 1);
    Tav::AbstractSyncManager *sync = manager->syncManagerForDevice(mock);
    ASSERT_NE(qobject_cast<Tav::SyncManagerSpeaker *>(sync), nullptr);
    // No factory installed: no model.
    EXPECT_EQ(manager->userPresetListModel(mock), nullptr);
    manager->addDevice(mock);
    EXPECT_EQ(manager->syncManagerForDevice(mock), sync);
    // The second addDevice announces the device once more but leaves its sync manager in place.
    EXPECT_EQ(found.size(), 2);
}

TEST_F(DeviceManagerTest, InconsistentReportsAreLoggedAndCreateNothing)
{
    // The constructor of the application, never polling here.
    manager = std::make_unique<ProbeManager>(&repository, DmLoopback);
    DmFields f;
    // Drops the two header bytes of the answer, leaving the bare entry of EntrySize bytes.
    const Ost::DeviceData data =
        Ost::DeviceData::fromEntries({dmDeviceDataAnswer(f).mid(2, Ost::DeviceData::EntrySize)});
    QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
    struct Row
    {
        std::function<void()> report;
        const char *logged;
    };
    // The reports name id 0x999, which the manager has not heard, and two of them also carry
    // version 0, which it refuses. The last two rows make the same call, because it logs two lines
    // and a row checks one.
    const Row rows[] = {
        {[&] { invoke("registerNewProtocol", DmLoopback, 0x999, 0); },
         "registerNewProtocol: Ignoring unsupported pv# 0"},
        {[&] { invokeOnline(DmLoopback, 0x999, 0, true); }, "onlineStateChanged: Ignoring unsupported pv# 0"},
        {[&] { invokeOnline(DmLoopback, 0x999, 1, false); }, "... not found in uninitialized list."},
        {[&] { manager->initNetworkDevice(0x999, data, {}); }, "Unique ID confusion? Received 0x999"},
        {[&] { manager->retryNetworkDevice(0x999, DmLoopback); },
         "Failed request for unknown uniqueId 0x999"},
        {[&] { manager->retryNetworkDevice(0x999, DmLoopback); }, "Retry in 3 seconds."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.logged);
        OstTest::LogCapture log;
        row.report();
        EXPECT_EQ(log.count(QString::fromLatin1(row.logged)), 1) << log.all().join('\n').toStdString();
        EXPECT_TRUE(deviceObjects().isEmpty());
        // The retry line is logged for an unknown id too, yet no timer is left behind.
        EXPECT_EQ(retryTimers(), 0);
    }
    EXPECT_EQ(found.size(), 0);
}

TEST_F(DeviceManagerTest, OnlineReportsOfAnInitialisedDevice)
{
    DmFields f;
    start(0x0176, dmDeviceDataAnswer(f));
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    {
        // From another address: the device stays online where it is.
        OstTest::LogCapture log;
        invokeOnline(QHostAddress(QStringLiteral("127.0.0.3")), 0x0176, 1, false);
        EXPECT_TRUE(device->isOnline());
        EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
        EXPECT_EQ(log.count(QStringLiteral("has been reported to go offline from IP 127.0.0.3")), 1);
    }
    // The same report from the device's own address does take it offline.
    invokeOnline(DmLoopback, 0x0176, 1, false);
    EXPECT_FALSE(device->isOnline());
    // Read before the device comes back, so that the wait below can end only through a new query
    // for its data.
    const int before = dmDataQueries(udp->received());
    invokeOnline(DmLoopback, 0x0176, 1, true);
    EXPECT_TRUE(device->isOnline());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dmDataQueries(udp->received()) > before; }, DmWaitMs));
}

TEST_F(DeviceManagerTest, AnAddressClaimingALiveDeviceGetsNothingAndTheDeviceKeepsItsCommands)
{
    OstTest::LogCapture log;
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    start(0x0176, answer);
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    // Anyone who polled the device knows its id, and answers every poll with it.
    OstTest::ScriptedUdpDevice impostor(Ost::V2, 0x0176, DmSecond, udp->port());
    impostor.messages().answerPayloads[DmDeviceDataMsg] = answer;
    // Polling the second address is what lets it answer with the id. The wait for the log line
    // makes sure the claim has been heard before the queries begin.
    manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond});
    const QString dropped = QStringLiteral(
        "Device 0x176 stays at 127.0.0.1 (online) : answers for it from 127.0.0.2 are dropped");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(dropped) > 0; }, DmWaitMs));
    const int before = dmDataQueries(udp->received());
    QSignalSpy answered(&impostor, &OstTest::ScriptedUdpDevice::pollAnswered);
    // Three queries, each finished before the next is made, must all reach the real device; its
    // count is therefore expected to grow by at least 3.
    for (int i = 0; i < 3; ++i) {
        QSignalSpy done(Ost::Device::queryDeviceData(device), &Ost::AbstractRequest::finished);
        ASSERT_TRUE(done.wait(DmWaitMs));
    }
    // Three poll answers since the claim show that the second address is still polled and still
    // claims the id, so the zero commands below are not a matter of timing.
    while (answered.size() < 3)
        ASSERT_TRUE(answered.wait(DmWaitMs));
    EXPECT_EQ(dmCommands(impostor.received()), 0);
    EXPECT_GE(dmDataQueries(udp->received()), before + 3);
    EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
    EXPECT_TRUE(device->isOnline());
    // Repeated claims from one address are logged once.
    EXPECT_EQ(log.count(dropped), 1);
    EXPECT_EQ(log.count(QStringLiteral("moved:")), 0);
}

TEST_F(DeviceManagerTest, ADeviceThatFallsSilentAndIsHeardUnderANewAddressMovesThereOnceNoUpdateHoldsIt)
{
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        OstTest::LogCapture log;
        start(0x0176, answer, 500);
        Ost::Device *device = waitForDevice();
        ASSERT_NE(device, nullptr);
        if (held)
            device->holdConnection();
        // The address changes: the old one falls silent as the new one begins to answer. While an update
        // holds the device, an address whose serial number is not the device's is no place to go.
        udp->setSilent(true);
        OstTest::ScriptedUdpDevice moved(Ost::V2, 0x0176, DmSecond, udp->port());
        DmFields there = f;
        there.serial = held ? 1 : 0;
        moved.messages().answerPayloads[DmDeviceDataMsg] = dmDeviceDataAnswer(there);
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond});
        const QString movedLine = QStringLiteral("Device 0x176 moved: 127.0.0.1 -> 127.0.0.2");
        if (held) {
            // The device must be offline before the poll answers are counted: while its own
            // address still answers, staying there would prove nothing about the hold.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !device->isOnline(); }, DmWaitMs));
            QSignalSpy answered(&moved, &OstTest::ScriptedUdpDevice::pollAnswered);
            while (answered.size() < 3)
                ASSERT_TRUE(answered.wait(DmWaitMs));
            EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
            EXPECT_EQ(log.count(movedLine), 0);
            // The address of a device the manager knows is kept through its silence.
            EXPECT_NE(manager->ipDataExchanger()->engineFor(DmLoopback), nullptr);
            // With the hold gone the other serial number no longer stands in the way, so the
            // checks below apply to both rounds.
            device->releaseConnection();
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return device->connectionInfo().address() == DmSecond; }, DmWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dmDataQueries(moved.received()) > 0; }, DmWaitMs));
        EXPECT_TRUE(device->isOnline());
        EXPECT_EQ(log.count(movedLine), 1);
        // The address left behind is forgotten.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return manager->ipDataExchanger()->engineFor(DmLoopback) == nullptr; }, DmWaitMs));
        // A move changes the address of the existing device object; it is neither announced again
        // nor joined by a second one.
        EXPECT_EQ(found.size(), 0);
        EXPECT_EQ(deviceObjects().size(), 1);
        manager.reset();
        udp.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A host floods the manager with datagrams of every shape (poll answers of new ids, answers, junk) until the
// log file is full: the device it keeps still has its answers logged, and its silence.
TEST_F(DeviceManagerTest, ADeviceGoingOfflineDuringAFloodThatFilledTheLogIsLogged)
{
    DmFields f;
    // At the devices' own connection time-out through the flood, which on a loaded machine may hold up the
    // device's answers for longer than a short one.
    start(0x0176, dmDeviceDataAnswer(f));
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    // The limit is low so that the flood reaches it soon. The last check allows 2000 beyond it for
    // what is still written once the log is full, such as the device's time-out.
    OstTest::FileLog log(1000);
    QUdpSocket flooder;
    // Bound to the device port under the second address, since devices answer from that port.
    ASSERT_TRUE(flooder.bind(DmSecond, udp->port()));
    // The fixed seed gives the same datagrams in every run.
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        // 12 to 311 bytes, so the two bytes set below exist in the shortest one too.
        QByteArray datagram(int(random() % 300) + 12, '\0');
        for (char &byte : datagram)
            byte = char(random());
        datagram[1] = char(i % 4 ? 1 : random()); // mostly V2 headers
        if (i % 4 == 1)
            datagram[0] = 0; // a poll answer
        flooder.writeDatagram(datagram, DmLoopback, manager->ipDataExchanger()->extraSocketPort());
        // A pause after each 100 datagrams runs the event loop, so that the manager can read them
        // before the socket's buffer overflows.
        if (i % 100 == 99)
            QTest::qWait(5);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.count(QStringLiteral("has reached its limit")) == 1; }, DmWaitMs));
    Ost::AbstractDEProtocol *engine = manager->ipDataExchanger()->engineFor(DmLoopback);
    ASSERT_NE(engine, nullptr);
    // Shortened only now that the log is full, so that the flood cannot trip the time-out and its
    // line has to be written past the limit.
    engine->setConnectionTimeout(500);
    udp->setSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->isOnline(); }, DmWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.count(QStringLiteral("Connection to 0x176 timed out")) == 1; }, DmWaitMs));
    EXPECT_LE(log.size(), 1000 + 2000);
}

TEST_F(DeviceManagerTest, AForgedAnswerAtTheDevicesAddressNeitherMovesItNorFailsWhatItHolds)
{
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    for (const bool impostorToo : {false, true}) {
        SCOPED_TRACE(impostorToo);
        OstTest::LogCapture log;
        start(0x0176, answer);
        Ost::Device *device = waitForDevice();
        ASSERT_NE(device, nullptr);
        std::unique_ptr<OstTest::ScriptedUdpDevice> impostor;
        if (impostorToo) {
            impostor = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, 0x0176, DmSecond, udp->port());
            impostor->messages().answerPayloads[DmDeviceDataMsg] = answer;
            manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return log.count(QStringLiteral("answers for it from 127.0.0.2 are dropped")) > 0; },
                DmWaitMs));
        }
        // While each query is out: answers of other ids from another port of the device's address and as
        // if from its own.
        QUdpSocket forger;
        // Port 0 binds any free port, which cannot be the one the device already uses.
        ASSERT_TRUE(forger.bind(DmLoopback, 0));
        const quint16 port = manager->ipDataExchanger()->extraSocketPort();
        // The script runs as the device hears a datagram, ahead of the normal answer, which
        // returning false leaves in place. So the forged answers, ids 0x999 to 0x9A2 sent twice
        // each, go out while the manager still waits for the real one. The script refers to locals
        // of this round; udp is therefore reset before the round ends.
        udp->script = [&](const QByteArray &m) {
            if (dmDataQueries({m}) == 1)
                for (quint32 id = 0x999; id < 0x9A3; ++id) {
                    forger.writeDatagram(dmPollAnswer(id), DmLoopback, port);
                    udp->send(dmPollAnswer(id));
                }
            return false;
        };
        for (int i = 0; i < 3; ++i) {
            QSignalSpy done(Ost::Device::queryDeviceData(device), &Ost::AbstractRequest::finished);
            ASSERT_TRUE(done.wait(DmWaitMs));
        }
        EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
        EXPECT_TRUE(device->isOnline());
        EXPECT_EQ(log.count(QStringLiteral("moved:")), 0);
        // Checks the first of the ten forged ids by its log line; the object count below covers
        // the others.
        EXPECT_EQ(log.count(QStringLiteral("Preparing device: uniqueId 0x999")), 0);
        EXPECT_EQ(deviceObjects().size(), 1);
        if (impostor)
            EXPECT_EQ(dmCommands(impostor->received()), 0);
        manager.reset();
        udp.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DeviceManagerTest, EveryClaimantThatStillAnswersIsKeptAndTheSilentDeviceMovesToOne)
{
    OstTest::LogCapture log;
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    start(0x0176, answer, 500);
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    const QHostAddress third(QStringLiteral("127.0.0.3"));
    // Both further addresses are polled from here on, before anyone answers there, so the
    // claimants claim in the order in which they are created.
    manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond, third});
    // The first claimant answers throughout; a second claims after it, falls silent and claims anew, named
    // again as a claimant that had left.
    OstTest::ScriptedUdpDevice first(Ost::V2, 0x0176, DmSecond, udp->port());
    first.messages().answerPayloads[DmDeviceDataMsg] = answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.count(QStringLiteral("answers for it from 127.0.0.2 are dropped")) > 0; },
        DmWaitMs));
    // It is given no device data to answer with, as the test expects that it is asked for nothing.
    OstTest::ScriptedUdpDevice second(Ost::V2, 0x0176, third, udp->port());
    const QString secondClaims = QStringLiteral("answers for it from 127.0.0.3 are dropped");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(secondClaims) > 0; }, DmWaitMs));
    second.setSilent(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.count(QStringLiteral("has been reported to go offline from IP 127.0.0.3")) > 0; },
        DmWaitMs));
    second.setSilent(false);
    // Two lines for this address, against one for a steady claimant: going offline ended its
    // claim, so its return counts as a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(secondClaims) == 2; }, DmWaitMs));
    // Both answer when the device's own address falls silent: it moves to the first.
    udp->setSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("moved:")) > 0; }, DmWaitMs));
    EXPECT_EQ(device->connectionInfo().address().toString(), DmSecond.toString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dmDataQueries(first.received()) > 0; }, DmWaitMs));
    EXPECT_TRUE(device->isOnline());
    EXPECT_EQ(log.count(QStringLiteral("Device 0x176 moved: 127.0.0.1 -> 127.0.0.2")), 1);
    EXPECT_EQ(dmCommands(second.received()), 0);
    // The move to the first claimant does not make the second one's claim count anew.
    EXPECT_EQ(log.count(secondClaims), 2);
}

TEST_F(DeviceManagerTest, AHeldDeviceGoneFromItsAddressMovesOnlyToTheOneClaimantWithItsSerial)
{
    struct Row
    {
        const char *what;
        // The serial numbers the claimants' device data carry, the device's being 42.
        QList<int> serials;
        // The claimants answer while the device still does; otherwise only once it has fallen silent.
        bool claimFirst;
        bool moves;
        // Whether the claimants are asked for their device data: not while the choice is not single. Unset
        // where the first claimant may be asked before the second is heard.
        std::optional<bool> asked;
    };
    // Only the first row moves: a held device needs a single claimant, and that one with its
    // serial number. The last row differs from the third in that both claims stand before the
    // device falls silent, so the choice is known to be open from the start and neither claimant
    // is asked.
    const Row rows[] = {
        {"its id and serial at one address", {42}, false, true, true},
        {"its id with another serial", {43}, false, false, true},
        {"its id and serial at two addresses", {42, 42}, false, false, std::nullopt},
        {"its id and serial at two addresses, both claiming while it answers", {42, 42}, true, false, false},
    };
    DmFields f;
    f.serial = 42;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OstTest::LogCapture log;
        start(0x0176, dmDeviceDataAnswer(f), 500);
        Ost::Device *device = waitForDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->deviceData().serialNumber(), 42);
        // Held before any claim is made, as the serial number decides about a move while something
        // holds the device.
        device->holdConnection();
        std::vector<std::unique_ptr<OstTest::ScriptedUdpDevice>> claimants;
        const auto claim = [&] {
            QList<QHostAddress> watched{DmLoopback};
            for (int i = 0; i < row.serials.size(); ++i) {
                const QHostAddress address(QStringLiteral("127.0.0.%1").arg(i + 2));
                DmFields there = f;
                there.serial = row.serials.at(i);
                claimants.push_back(
                    std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, 0x0176, address, udp->port()));
                claimants.back()->messages().answerPayloads[DmDeviceDataMsg] = dmDeviceDataAnswer(there);
                watched << address;
            }
            // Set once all claimants are bound and have their answers, so that the first poll to
            // each address can be answered.
            manager->ipDataExchanger()->setWatchlist(watched);
        };
        const auto claims = [&] { return log.count(QStringLiteral(": answers for it from")); };
        if (row.claimFirst) {
            claim();
            ASSERT_TRUE(QTest::qWaitFor([&] { return claims() == row.serials.size(); }, DmWaitMs));
        }
        udp->setSilent(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->isOnline(); }, DmWaitMs));
        if (!row.claimFirst)
            claim();
        if (row.moves) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return device->connectionInfo().address() == DmSecond; }, DmWaitMs));
            EXPECT_TRUE(device->isOnline());
            EXPECT_EQ(log.count(QStringLiteral("Device 0x176 moved: 127.0.0.1 -> 127.0.0.2")), 1);
        } else {
            // One line per claimant is expected whether the claims came before or after the
            // silence; for the early claims this holds at once.
            ASSERT_TRUE(QTest::qWaitFor([&] { return claims() == row.serials.size(); }, DmWaitMs));
            if (row.serials.size() == 1)
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return log.count(
                                   QStringLiteral("127.0.0.2 answers with serial number 43 , not 42")) == 1;
                    },
                    DmWaitMs));
            // Three more poll answers from the last claimant give the manager the occasion to
            // move, so that staying at the old address means something.
            QSignalSpy answered(claimants.back().get(), &OstTest::ScriptedUdpDevice::pollAnswered);
            while (answered.size() < 3)
                ASSERT_TRUE(answered.wait(DmWaitMs));
            EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
            EXPECT_FALSE(device->isOnline());
            EXPECT_EQ(log.count(QStringLiteral("moved:")), 0);
            if (row.asked)
                for (const auto &claimant : claimants)
                    EXPECT_EQ(dmDataQueries(claimant->received()) > 0, *row.asked);
        }
        device->releaseConnection();
        manager.reset();
        udp.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DeviceManagerTest, AFirmwareUpdateFollowsTheDeviceToTheAddressItRestartsUnder)
{
    OstTest::LogCapture log;
    DmFields f;
    f.serial = 7;
    const QByteArray answer = dmDeviceDataAnswer(f);
    start(0x0176, answer, 500);
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    // On the switch into the update the device falls silent and comes back under another address.
    std::unique_ptr<OstTest::ScriptedUdpDevice> restarted;
    udp->script = [&](const QByteArray &m) {
        if (!Ost::isBasicHeaderDatagram(m) || Ost::BasicHeader(m).messageType() != 12 ||
            Ost::BasicHeader(m).flag(Ost::BasicHeader::RES))
            return false;
        // The zero timer lets the device deal with message 12 in the usual way before it goes
        // silent, and with udp as its context it does not fire once the scripted device is gone.
        // The new address gives the same device data, serial number 7 included, which a held
        // device needs in order to move.
        QTimer::singleShot(0, udp.get(), [&] {
            udp->setSilent(true);
            restarted = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, 0x0176, DmSecond, udp->port());
            restarted->messages().answerPayloads[DmDeviceDataMsg] = answer;
            manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond});
        });
        return false;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An 8-byte mark and 1500 bytes of content, 1508 in all. The file is closed before the
    // uploader looks at it, so that nothing stays behind in QFile's buffer.
    file.write(QByteArray(")KYR)FWU") + QByteArray(1500, '\x5a'));
    file.close();
    Ost::FirmwareUploader uploader(QStringLiteral("tftp_tmp"), nullptr);
    uploader.setTimeout(DmWaitMs);
    uploader.identifyFirmware(path);
    QList<Ost::FirmwareUploader::Status> ends;
    QObject::connect(&uploader, &Ost::FirmwareUploader::finished,
                     [&ends](Ost::FirmwareUploader::Status status) { ends << status; });
    uploader.start(device, nullptr, true);
    // Three times the uploader's own time-out, so that a stalled update can end with a status from
    // the uploader rather than with this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.isEmpty(); }, 3 * DmWaitMs));
    // Comparing the whole list also checks that finished was emitted just once.
    EXPECT_EQ(ends, QList<Ost::FirmwareUploader::Status>{Ost::FirmwareUploader::Succeeded});
    EXPECT_EQ(uploader.statusTitle(), QStringLiteral("Done"));
    EXPECT_EQ(device->connectionInfo().address(), DmSecond);
    EXPECT_EQ(log.count(QStringLiteral("Device 0x176 moved: 127.0.0.1 -> 127.0.0.2")), 1);
    EXPECT_FALSE(device->isConnectionHeld());
}

TEST_F(DeviceManagerTest, ADeviceHeardFirstInVersion1ThatAnswersInBothIsFoundInVersion2)
{
    OstTest::LogCapture log;
    DmFields f;
    start(0x0176, dmDeviceDataAnswer(f), Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs,
          OstTest::ScriptedUdpDevice::Mixing::BothVersions);
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->uniqueId(), 0x0176u);
    EXPECT_EQ(log.count(QStringLiteral("Creating v1 protocol for IP 127.0.0.1")), 1);
    // In these lines pv# 0 stands for version 1 and pv# 1 for version 2, so this is the step up
    // from the engine created first.
    EXPECT_EQ(log.count(QStringLiteral("Protocol version of 127.0.0.1 changes from pv# 0 to pv# 1")), 1);
    // Its version-1 answers go on, and change nothing.
    QSignalSpy answered(udp.get(), &OstTest::ScriptedUdpDevice::pollAnswered);
    // Six further poll answers would reveal a switch back and forth between the versions; the
    // count of changes must stay at one.
    while (answered.size() < 6)
        ASSERT_TRUE(answered.wait(DmWaitMs));
    EXPECT_EQ(log.count(QStringLiteral("changes from pv#")), 1);
    QSignalSpy done(Ost::Device::queryDeviceData(device), &Ost::AbstractRequest::finished);
    EXPECT_TRUE(done.wait(DmWaitMs));
}

TEST_F(DeviceManagerTest, ADeviceHeardUnderANewAddressBeforeItsInitialisationIsAskedThere)
{
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    startUnanswered(0x0176, answer);
    // From here on the first address answers nothing, polls included, so the data can come only
    // from the second.
    udp->setSilent(true);
    OstTest::ScriptedUdpDevice moved(Ost::V2, 0x0176, DmSecond, udp->port());
    moved.messages().answerPayloads[DmDeviceDataMsg] = answer;
    OstTest::LogCapture log;
    manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond});
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->connectionInfo().address(), DmSecond);
    EXPECT_GE(log.count(QStringLiteral("Moving uninitialized device: uniqueId 0x176 , IP 127.0.0.2")), 1);
    // One object in the end: the device that waited at the old address is not left behind beside
    // the one found.
    EXPECT_EQ(deviceObjects().size(), 1);
}

TEST_F(DeviceManagerTest, ADeviceReportedOfflineBeforeItsInitialisationIsDroppedAndAskedAnewWhenHeard)
{
    DmFields f;
    startUnanswered(0x0176, dmDeviceDataAnswer(f));
    ASSERT_EQ(deviceObjects().size(), 1);
    // Becomes null by itself when the manager's object is deleted, which may come only at a later
    // turn of the event loop; hence the wait further down.
    const QPointer<Ost::DirectlyConnectedDevice> heard = deviceObjects().at(0);
    {
        OstTest::LogCapture log;
        invokeOnline(DmLoopback, 0x0176, 1, false);
        EXPECT_EQ(
            log.count(QStringLiteral("Dropping uninitialized device 0x176 , IP 127.0.0.1 : gone offline")),
            1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.isNull() && retryTimers() == 0; }, DmWaitMs));
    udp->messages().silentTypes.clear();
    QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
    // The device has been dropped, so this report is about an id the manager no longer holds, and
    // it must lead to a new query.
    invokeOnline(DmLoopback, 0x0176, 1, true);
    // The announcement may already be in the spy, in which case another wait would run into its
    // time-out.
    ASSERT_TRUE(found.size() == 1 || found.wait(DmWaitMs));
    EXPECT_TRUE(found.at(0).at(0).value<Ost::Device *>()->isOnline());
    EXPECT_EQ(deviceObjects().size(), 1);
}

TEST_F(DeviceManagerTest, AHeardDeviceThatNeverAnswersItsDataIsAskedLessOftenThenDropped)
{
    OstTest::LogCapture log;
    DmFields f;
    startUnanswered(0x0176, dmDeviceDataAnswer(f));
    // Set after startUnanswered(), whose makeManager() puts the interval at 50, and before the
    // first query has failed, so that all waits follow these values.
    manager->setRetryInterval(20);
    manager->setRetryCeiling(70);
    manager->setMaxFailedQueries(5);
    ASSERT_EQ(deviceObjects().size(), 1);
    const QPointer<Ost::DirectlyConnectedDevice> heard = deviceObjects().at(0);
    // A longer bound than elsewhere, since each of the five queries must first run through its own
    // resends and time-outs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.isNull(); }, 60000));
    QStringList waits;
    const QRegularExpression retry(QStringLiteral("Retry in (\\S+) seconds"));
    // The lines give the waits in seconds: 20 ms doubles to 40, and the next doubling, 80, is cut
    // to the ceiling of 70. The fifth line announces no retry, so the match fails and captured(1)
    // is empty.
    for (const QString &line : log.matching(QStringLiteral("Failed to initialize device on 127.0.0.1")))
        waits << retry.match(line).captured(1);
    // Doubled up to the ceiling; the fifth failure drops it.
    EXPECT_EQ(waits, (QStringList{"0.02", "0.04", "0.07", "0.07", ""}));
    EXPECT_EQ(log.count(QStringLiteral("Dropping uninitialized device 0x176 , IP 127.0.0.1 : after 5 failed "
                                       "queries")),
              1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return retryTimers() == 0; }, DmWaitMs));
    EXPECT_TRUE(deviceObjects().isEmpty());
}

TEST_F(DeviceManagerTest, QueriesAnotherHostLeavesUnansweredLeaveAFewLinesInTheLog)
{
    OstTest::FileLog log;
    DmFields f;
    startUnanswered(0x0176, dmDeviceDataAnswer(f));
    // Interval and ceiling are alike, so the waits do not grow and the eight failures come sooner.
    manager->setRetryInterval(20);
    manager->setRetryCeiling(20);
    manager->setMaxFailedQueries(8);
    const QPointer<Ost::DirectlyConnectedDevice> heard = deviceObjects().value(0);
    ASSERT_FALSE(heard.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.isNull(); }, 60000));
    // Each query is sent, resent three times and times out four times, all by the program's timers.
    const QString about = QStringLiteral("DeviceCommand(127.0.0.1,");
    // Eight queries with eight such events each would make 64 lines if nothing held them back.
    EXPECT_LE(log.count(about), Ost::SenderLogLimit::DefaultBurst);
    // The line that sums up what was held back is looked for after the manager is destroyed, by
    // which time it must have been written.
    manager.reset();
    EXPECT_EQ(log.count(QStringLiteral("more lines about what 127.0.0.1 sent")), 1);
}

TEST_F(DeviceManagerTest, OneSenderOfManyIdsStaysBoundedAndARealDeviceStillAppears)
{
    using Mixing = OstTest::ScriptedUdpDevice::Mixing;
    struct Row
    {
        const char *what;
        Mixing mixing;
    };
    // While the first id answers now and then, the others at its address are someone else's and never reach
    // the manager; the version-1 answers change nothing either.
    const Row rows[] = {
        {"a new id at every poll", Mixing::None},
        {"a new id at every version-2 poll answer, every other poll answered in version 1",
         Mixing::AlternatePolls},
    };
    DmFields f;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OstTest::LogCapture log;
        OstTest::ScriptedUdpDevice flood(Ost::V2, 0x5000, DmLoopback);
        QList<quint32> ids;
        for (quint32 i = 0; i < 12; ++i)
            ids << 0x5000 + i;
        flood.setAnnouncedIds(ids);
        flood.setMixing(row.mixing);
        // Polls are answered but data queries are not, so none of the flood's ids can be
        // initialised and the one that is held stays uninitialised.
        flood.messages().silentTypes << DmDeviceDataMsg;
        OstTest::ScriptedUdpDevice real(Ost::V2, 0x0176, DmSecond, flood.port());
        real.messages().answerPayloads[DmDeviceDataMsg] = dmDeviceDataAnswer(f);
        makeManager(flood.port());
        manager->ipDataExchanger()->setWatchlist({DmLoopback, DmSecond});
        // Counted by the manager's own reports, as devices dropped go only at the next turn of the loop.
        auto heldFromFlood = [&] {
            const auto fromFlood = [&](const QString &text) {
                return log.matching(text).filter(QStringLiteral("IP 127.0.0.1")).size();
            };
            return fromFlood(QStringLiteral("Preparing device: uniqueId")) -
                   fromFlood(QStringLiteral("Dropping uninitialized device"));
        };
        int most = 0;
        // More than 48 poll answers are awaited below. Where every other poll is answered in
        // version 1, about 24 of them announce an id, two for each of the twelve.
        QSignalSpy polls(&flood, &OstTest::ScriptedUdpDevice::pollAnswered);
        // Sampled at each poll answer and once more after the wait, so that a short-lived peak is
        // caught as well as the final state.
        QObject::connect(&flood, &OstTest::ScriptedUdpDevice::pollAnswered,
                         [&] { most = std::max(most, heldFromFlood()); });
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        manager->initIpPolling();
        // Every id announced twice over.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return found.size() == 1 && polls.size() > 4 * ids.size(); }, 60000))
            << found.size() << " " << polls.size();
        most = std::max(most, heldFromFlood());
        EXPECT_EQ(most, 1);
        // Leaves out 0x5000, the first id announced and the one the manager keeps for this
        // address.
        for (quint32 id : ids.mid(1))
            EXPECT_EQ(log.count(QStringLiteral("Preparing device: uniqueId 0x%1").arg(id, 0, 16)), 0) << id;
        Ost::Device *device = found.at(0).at(0).value<Ost::Device *>();
        EXPECT_EQ(device->uniqueId(), 0x0176u);
        EXPECT_EQ(device->connectionInfo().address(), DmSecond);
        // At most the timer of 0x5000; the real device is initialised and has no retry pending.
        EXPECT_LE(retryTimers(), 1);
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DeviceManagerTest, HeardDevicesOfOneAddressStayBoundedWhateverReportsThem)
{
    DmFields f;
    // 0x5000 is heard in the normal way, and the eleven ids reported below make twelve in all,
    // from which the expected number of refusals is worked out.
    startUnanswered(0x5000, dmDeviceDataAnswer(f));
    OstTest::LogCapture log;
    // New ids from the address with no offline report between, as when its engine is replaced.
    for (quint32 id = 0x5001; id < 0x500C; ++id)
        invoke("registerNewProtocol", DmLoopback, id, 1);
    // Devices the manager has let go must be deleted for good before its children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(deviceObjects().size(), Tav::DeviceManager::MaxUninitializedPerAddress);
    EXPECT_EQ(log.count(QStringLiteral("too many uninitialized devices at this address")),
              12 - Tav::DeviceManager::MaxUninitializedPerAddress);
}

TEST_F(DeviceManagerTest, AddressesWhoseDevicesAreGoneAreForgottenWhateverTheirNumber)
{
    // One poll answer, one id, from each of many loopback addresses, in rounds; none answers again.
    constexpr int Rounds = 3;
    constexpr int PerRound = 1000;
    constexpr int Batch = 50;
    OstTest::LogCapture log;
    // Devices answer from the device port: every sender binds the port of the first.
    QUdpSocket first;
    // Port 0 lets the system choose. The number is read before close(), which frees the port for
    // the senders.
    ASSERT_TRUE(first.bind(QHostAddress(QStringLiteral("127.1.0.1")), 0));
    const quint16 port = first.localPort();
    first.close();
    // A time-out of 300 ms, so that the addresses of a round are given up soon.
    makeManager(port, 300);
    manager->initIpPolling();
    Ost::IpDataExchanger *exchanger = manager->ipDataExchanger();
    QSignalSpy heard(exchanger, &Ost::IpDataExchanger::newProtocolStarted);
    int most = 0;
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < PerRound; i += Batch) {
            for (int j = i; j < i + Batch; ++j) {
                const int n = round * PerRound + j;
                // Lives for one datagram, so nobody answers at this address when it is polled.
                QUdpSocket sender;
                ASSERT_TRUE(sender.bind(
                    QHostAddress(QStringLiteral("127.1.%1.%2").arg(n / 250).arg(n % 250 + 1)), port));
                sender.writeDatagram(dmPollAnswer(0x10000 + quint32(n)), DmLoopback,
                                     exchanger->extraSocketPort());
            }
            const int sent = round * PerRound + i + Batch;
            // A batch must be heard in full before the next is sent, or the receiving socket's
            // buffer could overflow and lose datagrams that the exact count needs.
            ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == sent; }, 60000)) << heard.size();
            most = std::max(most, exchanger->knownAddressCount());
        }
        // The next round starts only when nothing is known any more, which is why the peak may be
        // at most the 1000 addresses of one round.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return exchanger->knownAddressCount() == 0 && deviceObjects().isEmpty();
            },
            120000))
            << round << " " << exchanger->knownAddressCount() << " " << deviceObjects().size();
    }
    EXPECT_LE(most, PerRound);
    EXPECT_EQ(log.count(QStringLiteral("Forgetting 127.1.")), Rounds * PerRound);
}

TEST_F(DeviceManagerTest, ADeviceThatMixesInVersion1AnswersIsFoundOnItsOneEngine)
{
    OstTest::LogCapture log;
    DmFields f;
    start(0x0176, dmDeviceDataAnswer(f), Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs,
          OstTest::ScriptedUdpDevice::Mixing::V1Answers);
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->uniqueId(), 0x0176u);
    // Here the version 2 engine comes first, and the version 1 answers are then ignored with a
    // single line. With Mixing::BothVersions version 1 is heard first and the engine's version
    // changes instead.
    EXPECT_EQ(log.count(QStringLiteral("Creating v2 protocol for IP 127.0.0.1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Creating v1 protocol")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Ignoring pv# 0 messages from 127.0.0.1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("pv mismatch")), 0);
}

TEST_F(DeviceManagerTest, FailuresOfOneDeviceShareOneRetryTimerOwnedByTheManager)
{
    DmFields f;
    startUnanswered(0x0176, dmDeviceDataAnswer(f));
    // Ten minutes, so that the pending timer cannot fire while the timers are counted.
    manager->setRetryInterval(600000);
    manager->retryNetworkDevice(0x0176, DmLoopback);
    manager->retryNetworkDevice(0x0176, DmLoopback);
    EXPECT_EQ(retryTimers(), 1);
    // Once initialised, the pending retry is dropped.
    udp->messages().silentTypes.clear();
    // Back to a short interval, as ten minutes would outlast the wait for the device.
    manager->setRetryInterval(50);
    manager->retryNetworkDevice(0x0176, DmLoopback);
    ASSERT_NE(waitForDevice(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return retryTimers() == 0; }, DmWaitMs));
}

TEST_F(DeviceManagerTest, AnAnswerWithoutEntriesIsRefusedOnBothRoads)
{
    DmFields f;
    startUnanswered(0x0176, dmDeviceDataAnswer(f));
    QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
    QSignalSpy failed(manager.get(), &Tav::DeviceManager::deviceInitFailed);
    {
        OstTest::LogCapture log;
        // On the network an answer without entries counts as a failed query: the device stays held
        // and a retry timer is started.
        manager->initNetworkDevice(0x0176, Ost::DeviceData(), {});
        EXPECT_EQ(log.count(QStringLiteral("Device data answer without entries for 0x176")), 1);
        EXPECT_EQ(found.size(), 0);
        EXPECT_EQ(retryTimers(), 1);
    }
    {
        OstTest::LogCapture log;
        // On a serial line there is no retry: the failure is reported with the port, and the one
        // object that remains is the network device's. The path need not exist, as the answer is
        // handed in directly.
        manager->initSerialDevice(QStringLiteral("/nowhere/ttyX"), 0x0177, Ost::DeviceData(), {});
        EXPECT_EQ(log.count(QStringLiteral("Device data answer without entries for 0x177")), 1);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("/nowhere/ttyX"));
        EXPECT_EQ(deviceObjects().size(), 1);
    }
    // The refused device is asked again and found once it answers.
    udp->messages().silentTypes.clear();
    ASSERT_TRUE(found.wait(DmWaitMs));
    EXPECT_EQ(int(found.at(0).at(0).value<Ost::Device *>()->deviceTypeId()), 176);
}

TEST_F(DeviceManagerTest, ADeviceClaimingNoComponentsIsTakenWithOneOnBothRoads)
{
    DmFields f;
    f.type = 257;
    f.components = 0;
    const QByteArray answer = dmDeviceDataAnswer(f);
    // The network round needs polling and a scripted UDP device, while the serial round needs a
    // manager that is asked by port; hence the two ways to set up.
    for (const bool serialRoad : {false, true}) {
        SCOPED_TRACE(serialRoad);
        OstTest::LogCapture log;
        Ost::Device *device = nullptr;
        std::unique_ptr<OstTest::PtyPair> pty;
        std::unique_ptr<OstTest::SerialDevice> serial;
        if (serialRoad) {
            makeManager();
            pty = std::make_unique<OstTest::PtyPair>();
            ASSERT_TRUE(pty->ready());
            serial = std::make_unique<OstTest::SerialDevice>(pty->b(), 0x0257);
            device = findOnSerial(*pty, *serial, answer);
        } else {
            start(0x0257, answer);
            device = waitForDevice();
        }
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->componentCount(), 1);
        EXPECT_EQ(log.count(QStringLiteral("Device 0x257 claims to have 0 components! Assuming 1")), 1);
        // The manager goes before pty and serial, which are destroyed at the end of the round.
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DeviceManagerTest, ADeviceOnASerialLineIsFoundAndASilentOneFails)
{
    makeManager();
    OstTest::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    OstTest::SerialDevice serial(pty.b(), 0x4321);
    ASSERT_TRUE(serial.isOpen());
    // Silent at first, so that the query fails. The same port is then queried again, which checks
    // that a failure leaves it usable.
    serial.silent = true;
    QSignalSpy failed(manager.get(), &Tav::DeviceManager::deviceInitFailed);
    manager->queryDeviceOnPort(pty.a());
    ASSERT_TRUE(failed.wait(DmWaitMs));
    EXPECT_EQ(failed.at(0).at(0).toString(), pty.a());
    EXPECT_TRUE(deviceObjects().isEmpty());

    serial.silent = false;
    DmFields f;
    f.name = "line";
    Ost::Device *device = findOnSerial(pty, serial, dmDeviceDataAnswer(f));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->uniqueId(), 0x4321u);
    EXPECT_EQ(device->connectionInfo().portLocation(), pty.a());
    EXPECT_EQ(device->deviceData().name(), QStringLiteral("line"));
    EXPECT_NE(qobject_cast<Tav::SyncManagerAmp2 *>(manager->syncManagerForDevice(device)), nullptr);
}

TEST_F(DeviceManagerTest, ANetworkDeviceFoundOnASerialLineStaysThere)
{
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    start(0x0176, answer);
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    OstTest::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    OstTest::SerialDevice serial(pty.b(), 0x0176);
    serial.messages.answerPayloads[DmDeviceDataMsg] = answer;
    QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
    // deviceFound cannot be waited for here, since the manager already knows the device and does
    // not announce it again; the end of the request serves instead.
    QSignalSpy done(manager->queryDeviceOnPort(pty.a()), &Ost::AbstractRequest::finished);
    ASSERT_TRUE(done.wait(DmWaitMs));
    // The same object has changed over: its location is now the port and its communicator the
    // serial exchanger.
    EXPECT_EQ(device->connectionInfo().portLocation(), pty.a());
    EXPECT_EQ(device->communicator(), static_cast<Ost::DeviceCommunicator *>(manager->slipDataExchanger()));
    EXPECT_TRUE(device->isOnline());
    // Heard on the network again, online and by a new protocol: it keeps its serial line.
    OstTest::LogCapture log;
    // The two calls stand for the two ways in which the network reports a device, each from an
    // address of its own, so that each line below can be tied to one of them.
    invokeOnline(DmSecond, 0x0176, 1, true);
    invoke("registerNewProtocol", DmLoopback, 0x0176, 1);
    EXPECT_EQ(device->connectionInfo().portLocation(), pty.a());
    EXPECT_EQ(log.count(QStringLiteral("now also found under 127.0.0.1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("now also found under 127.0.0.2")), 1);
    EXPECT_EQ(found.size(), 0);
    EXPECT_EQ(deviceObjects().size(), 1);
}

TEST_F(DeviceManagerTest, ADuplicateInitialisationIsDroppedAndItsObjectDeleted)
{
    DmFields f;
    const QByteArray answer = dmDeviceDataAnswer(f);
    startUnanswered(0x0176, answer);
    ASSERT_EQ(deviceObjects().size(), 1);
    const QPointer<Ost::DirectlyConnectedDevice> heard = deviceObjects().at(0);
    OstTest::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    OstTest::SerialDevice serial(pty.b(), 0x0176);
    // The network query is still unanswered, so the serial line is first to initialise the id, and
    // the manager holds two objects for it until the network answers too.
    Ost::Device *device = findOnSerial(pty, serial, answer);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device, heard.data());
    OstTest::LogCapture log;
    // The late network answer now finds the id initialised already, so the object that waited for
    // it is deleted and the one on the serial line stays.
    udp->messages().silentTypes.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.isNull(); }, DmWaitMs));
    EXPECT_EQ(log.count(QStringLiteral("is already initialized:")), 1);
    EXPECT_EQ(deviceObjects(),
              QList<Ost::DirectlyConnectedDevice *>{static_cast<Ost::DirectlyConnectedDevice *>(device)});
    EXPECT_EQ(device->connectionInfo().portLocation(), pty.a());
}
