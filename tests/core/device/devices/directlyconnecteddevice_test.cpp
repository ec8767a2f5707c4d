// A directly connected device on a real UDP exchanger, with the scripted device on loopback.

#include "core/device/devices/directlyconnecteddevice.h"

#include "core/device/devices/devicenotificationprocessor.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/v1devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/ipdataexchanger.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/loopbackcommunicator.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/preset/pybytes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

using Ost::BasicHeader;
using Ost::DirectlyConnectedDevice;
using Index = Ost::PresetInfoList::Index;
using OstTest::ScriptedUdpDevice;

namespace {

const QHostAddress DcdLoopback(QStringLiteral("127.0.0.1"));
constexpr quint32 DeviceUid = 0x1234;

// Builds one raw device data entry: type byte at offset 0, firmware at 4, component count at 27
// and the name from 33 on. The name must fit into the bytes after offset 33; the zero fill ends
// it.
QByteArray entryNamed(const char *name, int components = 1)
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    e[0] = 0x22;
    e[4] = 0x04; // firmware 0.0.0.4 in the least significant byte
    e[27] = char(components);
    std::memcpy(e.data() + 33, name, std::strlen(name));
    return e;
}

// A message of the device's own, without an action number.
QByteArray deviceMessage(quint8 type, const QByteArray &payload, quint32 uid = DeviceUid,
                         bool notification = true)
{
    BasicHeader h;
    h.setType(type);
    h.setUniqueId(uid);
    // The flag can be left out so that tests can also send a message that is neither a response
    // nor a notification.
    if (notification)
        h.setFlag(BasicHeader::NTF);
    h.appendBytes(payload);
    return h.toByteArray();
}

// Understands just the payload "rename". It changes the data it is given in place and returns
// true; false means the payload was refused, which the device logs as an unsupported notification.
struct Replacer : Ost::DeviceNotificationProcessor
{
    bool apply(const QByteArray &payload, Ost::DeviceData &data, Ost::DdeList &) override
    {
        if (payload != "rename")
            return false;
        data.setName(QStringLiteral("Renamed"));
        return true;
    }
};

// Sets a scripted UDP device and a polling exchanger against each other and puts the device under
// test on top. Each test calls start() itself, so that it can choose the protocol version.
class DirectDevice : public ::testing::Test
{
protected:
    void start(int version = Ost::V2)
    {
        // The scripted device has to exist first, because the exchanger is given its port and
        // address.
        udp = std::make_unique<ScriptedUdpDevice>(version, DeviceUid, DcdLoopback);
        exchanger = std::make_unique<Ost::IpDataExchanger>(DcdLoopback, version, nullptr, udp->port(), 40);
        exchanger->setEngineTimings({400, 40});
        exchanger->setWatchlist({udp->address()});
        // The spy is attached before init() so that a discovery right after the start is not
        // missed. The device is created once the exchanger has started the protocol with its peer.
        QSignalSpy discovered(exchanger.get(), &Ost::IpDataExchanger::newProtocolStarted);
        exchanger->init();
        ASSERT_TRUE(discovered.wait(20000));
        device = std::make_unique<DirectlyConnectedDevice>(exchanger.get(), Ost::ConnectionInfo(DcdLoopback),
                                                           DeviceUid, version);
    }
    void TearDown() override
    {
        // The device goes while its exchanger still exists. The deleteLater() calls still queued
        // are then run explicitly, as no event loop runs again before the remaining members are
        // destroyed.
        device.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Lets the device's datagrams arrive.
    void spin(int ms = 150)
    {
        // A local loop ended by a timer always runs for the full time. That suits checks that
        // something does not happen, where there is no signal to wait for.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Members are destroyed in reverse order, so the device goes before the exchanger and the
    // exchanger before the UDP peer. Keep this order when adding members.
    std::unique_ptr<ScriptedUdpDevice> udp;
    std::unique_ptr<Ost::IpDataExchanger> exchanger;
    std::unique_ptr<DirectlyConnectedDevice> device;
};

} // namespace

TEST_F(DirectDevice, InitReadsTheDataOfEveryComponentOnlyWithSeveral)
{
    start();
    // The payload of a type 2 answer is a two-byte word, zero here, followed by one entry. The
    // same entry answers whichever component is asked for.
    udp->messages().answerPayloads[2] = QByteArray(2, '\0') + entryNamed("Unit", 3);
    QSignalSpy changed(device.get(), &Ost::Device::deviceDataChanged);
    QSignalSpy received(device.get(), &Ost::Device::receivedDeviceData);
    // Counts the type 2 messages that reached the scripted device. The datagram is checked for a
    // basic header before it is parsed as one, since received() may hold other kinds too.
    const auto dataRequests = [&] {
        int n = 0;
        for (const QByteArray &m : udp->received())
            if (Ost::isBasicHeaderDatagram(m) && BasicHeader(m).messageType() == 2)
                ++n;
        return n;
    };

    // With one component the entry handed to init() is complete, so no query goes out and no
    // change is signalled.
    const Ost::DeviceData one = Ost::DeviceData::fromEntries({entryNamed("Unit")});
    device->init(one, nullptr, nullptr, 1, {}, nullptr);
    spin();
    EXPECT_EQ(dataRequests(), 0);
    EXPECT_EQ(device->deviceData(), one);
    EXPECT_TRUE(changed.isEmpty());

    // Three components with a single entry at hand make init() query each component. The three
    // answers are collected and reported as one change, not three.
    device->init(one, nullptr, nullptr, 3, {}, nullptr);
    ASSERT_TRUE(received.wait(20000));
    EXPECT_EQ(dataRequests(), 3);
    EXPECT_EQ(device->deviceData().entryCount(), 3);
    EXPECT_EQ(device->deviceDataExtensions().size(), 3);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(device->componentCount(), 3);

    // A submission is followed by a query; the firmware word is the device's own.
    QByteArray other = entryNamed("Other");
    // The submitted firmware byte 0x09 differs from the device's 0x04, so the message on the wire
    // shows which of the two was used.
    other[4] = 0x09;
    // No send() follows: the request goes out while the wait below runs the event loop, which
    // leaves time to connect to its finished signal first.
    auto *submit = device->createSubmitDeviceDataRequest(Ost::DeviceData::fromEntries({other}), {}, false, 0);
    Ost::RetrieveDeviceDataRequest *followUp = nullptr;
    QObject::connect(submit, &Ost::AbstractRequest::finished, device.get(),
                     [&] { followUp = submit->followUpQuery(); });
    ASSERT_TRUE(received.wait(20000));
    const QList<QByteArray> got = udp->received();
    bool sawSubmit = false;
    for (const QByteArray &m : got) {
        const BasicHeader h(m);
        // Queries and answers are type 2 as well; a message that is neither a request nor a
        // response is the submission itself.
        if (Ost::isBasicHeaderDatagram(m) && h.messageType() == 2 && !h.isRequest() &&
            !h.flag(BasicHeader::RES)) {
            sawSubmit = true;
            // The two-byte word in front of the entry moves the firmware byte from offset 4 to 2 +
            // 4 = 6.
            EXPECT_EQ(quint8(h.payload().at(2 + 4)), 0x04);
        }
    }
    EXPECT_TRUE(sawSubmit);
    EXPECT_TRUE(followUp);
}

TEST_F(DirectDevice, NotificationsReachTheirSignals)
{
    start();
    device->init(Ost::DeviceData::fromEntries({entryNamed("Unit")}), nullptr, nullptr, 1, {}, nullptr);
    auto *syncer = new Ost::PresetListSyncerUserBase(device.get());
    // The syncer needs the device for its construction, so it is handed over by a second init()
    // that repeats the data the device already holds.
    device->init(device->deviceData(), nullptr, nullptr, 1, {}, syncer);
    QSignalSpy live(device.get(), &DirectlyConnectedDevice::liveCmdGroupReceived);
    QSignalSpy recall(device.get(), &Ost::Device::recallNotificationReceived);
    QSignalSpy monitoring(device.get(), &Ost::Device::receivedMonitoringData);
    QSignalSpy changed(device.get(), &Ost::Device::deviceDataChanged);
    OstTest::LogCapture log;

    // Live commands: one record, the syncer marks the active preset dirty.
    const QByteArray record = QByteArray::fromHex("00000302010100000000000078563412");
    // The record is 16 bytes: two flag bytes, five pairs of tag code and index (here 3/2 and 1/1,
    // then zeros) and the value 0x12345678 with its least significant byte first.
    udp->send(deviceMessage(1, record));
    ASSERT_TRUE(live.wait(20000));
    EXPECT_EQ(live.at(0).at(0).value<Ost::LiveCmdGroup>().size(), 1);
    EXPECT_TRUE(syncer->isDirty());
    // This payload raises no signal and leaves just the "unsupported live cmd" line, so the live
    // spy stays at one.
    udp->send(deviceMessage(1, QByteArray::fromHex("02000000")));

    // Preset recalls, with and without banks; short ones are dropped.
    udp->send(deviceMessage(4, QByteArray::fromHex("00050703")));
    // A second byte of 0a instead of 05 goes with the layout that has banks, which needs more
    // bytes for its two indexes.
    udp->send(deviceMessage(4, QByteArray::fromHex("000a04000102")));
    // This payload and the next are too short for their layout. Between them they cause the plain
    // and the banked "too small" line, once each.
    udp->send(deviceMessage(4, QByteArray::fromHex("000a04")));
    udp->send(deviceMessage(4, QByteArray::fromHex("000a0400")));
    // Type 4 without NTF is no notification; type 10 without it still is.
    udp->send(deviceMessage(4, QByteArray::fromHex("00050703"), DeviceUid, false));
    // Four leading bytes are followed by two little-endian floats, 1.0 and 0.5. The second float
    // is the one output level expected below.
    const QByteArray levels =
        OstTest::pyBytes(QStringLiteral("bytes([1, 1, 1, 0]) + struct.pack('<ff', 1.0, 0.5)"));
    udp->send(deviceMessage(10, levels, DeviceUid, false));
    // The same floats behind a first byte of 0 instead of 1 are refused as invalid monitoring
    // data.
    udp->send(deviceMessage(10, QByteArray(1, '\0') + levels.mid(1)));
    // Device data: without a processor, then with one that understands or refuses.
    udp->send(deviceMessage(2, "rename"));
    // Another device's notifications never reach this one.
    udp->send(deviceMessage(4, QByteArray::fromHex("00050703"), 0x9999));
    udp->send(deviceMessage(10, levels, 0x9999));
    // Type 12 is not a notification the device handles, so it ends in the "unsupported
    // notification" line.
    udp->send(deviceMessage(12, "x"));
    spin(300);

    ASSERT_EQ(recall.size(), 2);
    // From 00050703 the byte 07 becomes the first index and 03 the second; the other two numbers
    // of each index stay 0, as this layout carries no banks.
    EXPECT_EQ(recall.at(0).at(0).value<Index>(), (Index{7, 0, 0}));
    EXPECT_EQ(recall.at(0).at(1).value<Index>(), (Index{3, 0, 0}));
    EXPECT_TRUE(recall.at(0).at(2).toBool());
    EXPECT_EQ(recall.at(1).at(0).value<Index>(), (Index{4, 1, 1}));
    EXPECT_EQ(recall.at(1).at(1).value<Index>(), (Index{4, 1, 2}));
    EXPECT_FALSE(recall.at(1).at(2).toBool());
    ASSERT_EQ(monitoring.size(), 1);
    EXPECT_EQ(monitoring.at(0).at(1).value<Ost::MonitoringData>().outputLevels(), QVector<float>{0.5f});
    EXPECT_EQ(live.size(), 1);
    EXPECT_TRUE(changed.isEmpty());
    // Every refused message must leave exactly one line, so a handler that drops something
    // silently or reports it twice fails here too.
    for (const char *text :
         {"Ignoring unsupported live cmd from", "Received presetRecall notification too small",
          "Received presetRecallWithBanks notification too small",
          "Ignoring non-response non-notification from", "Received invalid MonitoringData from",
          "Ignoring MsgDeviceData notification: no processor installed",
          "Ignoring unsupported notification from"})
        EXPECT_EQ(log.matching(QString::fromLatin1(text)).size(), 1) << text;

    device->setNotificationProcessor(new Replacer);
    // The refused payload goes first, so that it has normally been handled and logged by the time
    // the change signal for "rename" ends the wait.
    udp->send(deviceMessage(2, "other"));
    udp->send(deviceMessage(2, "rename"));
    ASSERT_TRUE(changed.wait(20000));
    EXPECT_EQ(device->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(log.matching(QStringLiteral("Ignoring unsupported Ost::DeviceData notification from")).size(),
              1);
}

TEST_F(DirectDevice, MessagesNamingTheDeviceFromAnotherAddressAreNotItsOwn)
{
    start();
    device->init(Ost::DeviceData::fromEntries({entryNamed("Unit")}), nullptr, nullptr, 1, {}, nullptr);
    device->setNotificationProcessor(new Replacer);
    QSignalSpy live(device.get(), &DirectlyConnectedDevice::liveCmdGroupReceived);
    QSignalSpy recall(device.get(), &Ost::Device::recallNotificationReceived);
    QSignalSpy monitoring(device.get(), &Ost::Device::receivedMonitoringData);
    QSignalSpy changed(device.get(), &Ost::Device::deviceDataChanged);
    QSignalSpy glitch(device.get(), &Ost::Device::actionGlitch);
    // Another host answers the polls under the device's id, so that even its engine knows that id.
    ScriptedUdpDevice other(Ost::V2, DeviceUid, QHostAddress(QStringLiteral("127.0.0.2")), udp->port());
    // With both addresses watched, the exchanger polls the second host as well. It has the same id
    // and port as the device, so the sender address is all that tells the two apart.
    exchanger->setWatchlist({udp->address(), other.address()});
    QSignalSpy polled(&other, &ScriptedUdpDevice::pollAnswered);
    ASSERT_TRUE(polled.wait(20000));

    // An answer to action 77, which no request here is waiting for. Coming from the device itself,
    // such an answer raises actionGlitch.
    BasicHeader answer(deviceMessage(9, {}, DeviceUid, false));
    answer.setAnswer(77);
    const QList<QByteArray> messages{
        deviceMessage(2, "rename"), deviceMessage(1, QByteArray::fromHex("00000302010100000000000078563412")),
        deviceMessage(4, QByteArray::fromHex("00050703")),
        deviceMessage(10, OstTest::pyBytes(QStringLiteral("bytes([1, 1, 1, 0]) + struct.pack('<ff', 1.0, 0.5)"))),
        answer.toByteArray()};
    for (const QByteArray &m : messages)
        other.send(m);
    // Success here means silence, so the test waits a fixed time before it looks at the spies.
    spin(300);
    EXPECT_TRUE(live.isEmpty());
    EXPECT_TRUE(recall.isEmpty());
    EXPECT_TRUE(monitoring.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(glitch.isEmpty());
    EXPECT_EQ(device->name(), QStringLiteral("Unit"));

    // The same from the device itself.
    for (const QByteArray &m : messages)
        udp->send(m);
    // The unexpected answer is the last message in the list, so its glitch signal marks the end of
    // the batch. The extra spin gives late or duplicate signals time to show up in the counts.
    ASSERT_TRUE(glitch.wait(20000));
    spin(100);
    EXPECT_EQ(live.size(), 1);
    EXPECT_EQ(recall.size(), 1);
    EXPECT_EQ(monitoring.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(device->name(), QStringLiteral("Renamed"));
}

TEST_F(DirectDevice, ConnectionCommunicatorAndOnlineChanges)
{
    start();
    QSignalSpy changed(device.get(), &Ost::Device::deviceDataChanged);
    QSignalSpy online(device.get(), &Ost::Device::onlineStateChanged);
    QSignalSpy glitch(device.get(), &Ost::Device::actionGlitch);

    // The address stays the same and just the version changes: the command factory is exchanged,
    // but no data change is signalled. The new address further down does raise the signal.
    device->setConnection(Ost::ConnectionInfo(DcdLoopback), Ost::V1);
    EXPECT_EQ(device->protocolVersion(), Ost::V1);
    EXPECT_TRUE(dynamic_cast<Ost::V1DeviceCommandFactory *>(device->commandFactory()));
    EXPECT_TRUE(changed.isEmpty());
    device->setConnection(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.2"))), Ost::V1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(device->commandFactory()->connectionInfo().address(),
              QHostAddress(QStringLiteral("127.0.0.2")));

    // A new device is already online, so this call changes nothing and emits nothing; going
    // offline is the first real change.
    device->setOnline(true);
    EXPECT_TRUE(online.isEmpty());
    device->setOnline(false);
    EXPECT_EQ(online.size(), 1);
    EXPECT_FALSE(device->isOnline());

    // Glitches follow the communicator the device moved to.
    OstTest::LoopbackCommunicator serial;
    device->setCommunicator(&serial);
    BasicHeader own;
    own.setUniqueId(DeviceUid);
    BasicHeader foreign;
    foreign.setUniqueId(0x9999);
    // Two glitches are dropped for different reasons: the first has the right id but comes from
    // the communicator the device has left, the second comes from the new one with another id.
    Q_EMIT exchanger->actionGlitch(own);
    Q_EMIT serial.actionGlitch(foreign);
    EXPECT_TRUE(glitch.isEmpty());
    Q_EMIT serial.actionGlitch(own);
    EXPECT_EQ(glitch.size(), 1);
    EXPECT_EQ(device->communicator(), &serial);

    // The submitted entry carries the device's firmware word; the live preset gets 2000 ms.
    device->setDeviceData(Ost::DeviceData::fromEntries({entryNamed("Unit")}), {}, 1);
    QByteArray other = entryNamed("x");
    other[4] = 0x09;
    // The 0x09 passed in is replaced by the 0x04 from the device's own entry.
    EXPECT_EQ(quint8(device->deviceDataEntryForSubmission(other, 0).at(4)), 0x04);
}

TEST_F(DirectDevice, V1PresetImagesTravelIn504ByteBlocks)
{
    start(Ost::V1);
    device->init(Ost::DeviceData::fromEntries({entryNamed("Unit")}), nullptr, nullptr, 1, {}, nullptr);
    // In blocks of 504 bytes, 1300 bytes make two full blocks and a last one of 292, so a short
    // final block is covered.
    QByteArray image(1300, '\0');
    // The pattern i * 7, cut to a byte, repeats after 256 bytes. As 504 is not a multiple of 256,
    // the blocks start with 0, 200 and 144, and swapped or lost blocks show up in the comparison.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    EXPECT_TRUE(OstTest::runRequest(device->createSubmitPresetRequest({image}, {3, 0, 0})).finished);
    EXPECT_EQ(udp->writtenData(), image);

    udp->setReadData(image);
    auto *raw = new Ost::RetrievePresetRequest(device.get(), {3, 0, 0}, 0, true);
    raw->send();
    QVector<QByteArray> images;
    // The images are copied out in the callback, because runRequest() returns the outcome and not
    // the request's data.
    EXPECT_TRUE(OstTest::runRequest<Ost::RetrievePresetRequest>(raw, [&](Ost::RetrievePresetRequest *r) {
                    images = r->images();
                }).finished);
    EXPECT_EQ(images, QVector<QByteArray>{image});
}

TEST(DirectlyConnectedDeviceQuery, AnswersOfAnotherUniqueIdAreRefused)
{
    OstTest::LoopbackCommunicator comm;
    comm.device.answerPayloads[2] = QByteArray(2, '\0') + entryNamed("Other");
    const Ost::DeviceData own = Ost::DeviceData::fromEntries({entryNamed("Own")});
    // This device has the id under which the loopback peer answers, so the answer is accepted and
    // replaces the stored entry.
    DirectlyConnectedDevice known(&comm, Ost::ConnectionInfo(DcdLoopback), comm.device.uniqueId(), Ost::V2);
    known.setDeviceData(own, {}, 1);
    EXPECT_TRUE(OstTest::runRequest(Ost::Device::queryDeviceData(&known)).finished);
    EXPECT_EQ(known.name(), QStringLiteral("Other"));

    // Same communicator and address, but the answer does not carry the id 0x9999. The query must
    // fail and leave the stored data untouched instead of taking over another device's.
    DirectlyConnectedDevice other(&comm, Ost::ConnectionInfo(DcdLoopback), 0x9999, Ost::V2);
    other.setDeviceData(own, {}, 1);
    OstTest::LogCapture log;
    EXPECT_EQ(OstTest::runRequest(Ost::Device::queryDeviceData(&other)).reason,
              Ost::AbstractRequest::ProcessingError);
    EXPECT_EQ(log.count(QStringLiteral(". Is there an IP conflict?")), 1);
    EXPECT_EQ(other.deviceData(), own);
    // There is no fixture to clean up here, so queued deletions are run while the communicator and
    // both devices are still in scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DirectlyConnectedDeviceQuery, AnAnswerCarryingARecallIsDispatched)
{
    OstTest::LoopbackCommunicator comm;
    DirectlyConnectedDevice device(&comm, Ost::ConnectionInfo(DcdLoopback), comm.device.uniqueId(), Ost::V2);
    device.setDeviceData(Ost::DeviceData::fromEntries({entryNamed("Own")}), {}, 1);
    QSignalSpy recall(&device, &Ost::Device::recallNotificationReceived);
    // Bit 7 of the payload word marks an answer that also notifies; the payload has the recall layout.
    comm.device.answerPayloads[4] = QByteArray::fromHex("80050703");
    // The recall signal is raised while the answer is processed, so it can be checked as soon as
    // the request has finished.
    EXPECT_TRUE(OstTest::runRequest(device.recallPresetRequest({7, 0, 0}, 0)).finished);
    ASSERT_EQ(recall.size(), 1);
    EXPECT_EQ(recall.at(0).at(0).value<Index>(), (Index{7, 0, 0}));
    EXPECT_EQ(recall.at(0).at(1).value<Index>(), (Index{3, 0, 0}));
    EXPECT_TRUE(recall.at(0).at(2).toBool());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
