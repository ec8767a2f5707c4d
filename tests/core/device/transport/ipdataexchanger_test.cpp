#include "core/device/transport/ipdataexchanger.h"

#include "core/device/protocol/dataexchangerprotocol.h"
#include "core/device/protocol/v1header.h"
#include "tests/core/device/support/blockdata.h"
#include "tests/core/device/support/headerrelay.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/preset/pybytes.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using Ost::BasicHeader;
using Ost::DeviceCommand;
using Ost::IpDataExchanger;
using OstTest::LogCapture;
using OstTest::ScriptedUdpDevice;

namespace {

const QHostAddress Loopback(QStringLiteral("127.0.0.1"));

// A recorded signal of the exchanger as text: the address, then the other arguments.
std::string text(const QList<QVariant> &args)
{
    QStringList parts{args.at(0).value<QHostAddress>().toString()};
    for (int i = 1; i < args.size(); ++i)
        parts << args.at(i).toString();
    return parts.join(QLatin1Char(' ')).toStdString();
}

// An exchanger on loopback only, polling the scripted device through the watch list at a short interval.
class IpExchanger : public ::testing::Test
{
protected:
    static constexpr int PollMs = 40;
    static constexpr int ConnectionMs = 400;
    static constexpr int WaitMs = 40;

    void start(ScriptedUdpDevice &device, int pollVersion = Ost::V2, int connectionMs = ConnectionMs)
    {
        exchanger = std::make_unique<IpDataExchanger>(Loopback, pollVersion, nullptr, device.port(), PollMs);
        exchanger->setEngineTimings({connectionMs, WaitMs});
        exchanger->setWatchlist({device.address()});
        discovered = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::newProtocolStarted);
        online = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::onlineStateChanged);
        responses = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::receivedResponse);
        timedOut = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::cmdTimedOut);
        exchanger->init();
    }
    void discover(ScriptedUdpDevice &device, int pollVersion = Ost::V2, int connectionMs = ConnectionMs)
    {
        start(device, pollVersion, connectionMs);
        ASSERT_TRUE(discovered->wait());
    }

    static DeviceCommand v2Command(quint16 seq, std::initializer_list<int> flags = {BasicHeader::EXP},
                                   const QByteArray &payload = {})
    {
        auto h = QSharedPointer<BasicHeader>::create();
        h->setType(6);
        h->setSequenceNumber(seq);
        for (int f : flags)
            h->setFlag(f);
        if (!payload.isEmpty()) {
            // The total length, then the operation's own parameters.
            h->setFlag(BasicHeader::BLS);
            h->appendBytes(QByteArray(4, '\0'));
            h->insertLength(quint32(payload.size()));
        }
        return DeviceCommand(Ost::ConnectionInfo(Loopback), h, payload);
    }
    static DeviceCommand v1Command(bool read = false, const QByteArray &payload = {}, quint8 component = 254)
    {
        Ost::tV1Record r = Ost::makeV1Record(0x2D, read || !payload.isEmpty(), read);
        r.value = quint16(payload.size());
        DeviceCommand cmd(Ost::ConnectionInfo(Loopback),
                          Ost::AbstractHeaderPtr(new Ost::V1CommandHeader(r, component)), payload);
        cmd.setCommandTimeout(WaitMs);
        cmd.setBlockTimeout(WaitMs);
        return cmd;
    }

    // Queues the command and waits for its answer; the answer's data.
    QByteArray roundTrip(const DeviceCommand &cmd)
    {
        const int before = responses->size();
        exchanger->queueCmd(cmd);
        while (responses->size() == before)
            if (!responses->wait())
                break;
        EXPECT_EQ(responses->size(), before + 1) << cmd.toString().toStdString();
        if (responses->size() == before)
            return {};
        EXPECT_EQ(responses->last().at(0).value<DeviceCommand>(), cmd);
        return responses->last().at(2).toByteArray();
    }

    const bool metaTypes = (Ost::DeviceCommunicator::registerMetaTypes(), true);
    std::unique_ptr<IpDataExchanger> exchanger;
    std::unique_ptr<QSignalSpy> discovered, online, responses, timedOut;
};

} // namespace

TEST_F(IpExchanger, OnlyTheExtraSocketOnLoopbackAndTheV2Poll)
{
    ScriptedUdpDevice device;
    device.setSilent(true);
    QSignalSpy heard(&device, &ScriptedUdpDevice::datagramReceived);
    start(device);
    EXPECT_EQ(exchanger->extraSocketAddress(), Loopback);
    ASSERT_TRUE(heard.wait(20000));
    ASSERT_TRUE(heard.wait(20000));
    // Type 0, version 1, EXP and REQ, unique id 0, the poll sequence, component 254, four zero bytes.
    for (int seq = 0; seq < 2; ++seq)
        EXPECT_EQ(
            heard.at(seq).at(0).toByteArray().toHex(),
            OstTest::pyBytes(QStringLiteral("struct.pack('<BBHIHBBI', 0, 1, 6, 0, %1, 254, 0, 0)").arg(seq))
                .toHex());
    EXPECT_TRUE(discovered->isEmpty());
}

TEST_F(IpExchanger, DiscoversAV2Device)
{
    ScriptedUdpDevice device(Ost::V2, 0xCAFE);
    discover(device);
    ASSERT_EQ(discovered->size(), 1);
    EXPECT_EQ(text(discovered->at(0)), "127.0.0.1 51966 1");
    ASSERT_NE(exchanger->engineFor(Loopback), nullptr);
    EXPECT_EQ(exchanger->engineFor(Loopback)->protocolVersion(), 1);
    EXPECT_EQ(exchanger->localIpForIpAddr(Loopback), Loopback);
    EXPECT_TRUE(online->isEmpty()) << "a new engine counts as online already";
}

TEST_F(IpExchanger, DiscoversByTheV1PingAndItsVersionByte)
{
    struct Case
    {
        quint8 pingVersion;
        int engineVersion;
    };
    for (const Case &c : {Case{0, 0}, Case{1, 1}}) {
        ScriptedUdpDevice device(Ost::V1, 0xBEEF);
        device.setPingVersion(c.pingVersion);
        QSignalSpy heard(&device, &ScriptedUdpDevice::datagramReceived);
        discover(device, Ost::V1);
        EXPECT_EQ(text(discovered->at(0)), "127.0.0.1 48879 " + std::to_string(c.engineVersion));
        // The ping: type 0, status 0, parameters FF, value 0, the shared counter.
        const QByteArray ping = heard.at(0).at(0).toByteArray();
        EXPECT_EQ(ping.left(10).toHex(), QByteArray::fromHex("00000000FFFFFFFF0000").toHex());
        EXPECT_EQ(ping.size(), 12);
    }
}

TEST_F(IpExchanger, UnknownVersionInThePingAnswerMakesNoEngine)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V1);
    device.setPingVersion(2);
    start(device, Ost::V1);
    QSignalSpy answered(&device, &ScriptedUdpDevice::pollAnswered);
    ASSERT_TRUE(answered.wait(20000));
    ASSERT_TRUE(answered.wait(20000));
    EXPECT_EQ(exchanger->engineFor(Loopback), nullptr);
    EXPECT_GE(log.count(QStringLiteral("Unknown Protocol version 2 from 127.0.0.1")), 1);
    EXPECT_GE(log.count(QStringLiteral("Unsupported protocol version 2")), 1);
    EXPECT_TRUE(discovered->isEmpty());
}

TEST_F(IpExchanger, V1CommandsAndBlockTransfersReachTheEngine)
{
    ScriptedUdpDevice device(Ost::V1);
    discover(device, Ost::V1);
    EXPECT_TRUE(roundTrip(v1Command()).isEmpty());
    // Through the routing prefix of a component.
    EXPECT_TRUE(roundTrip(v1Command(false, {}, 1)).isEmpty());

    const QByteArray readData = OstTest::blockData(1600, 504);
    device.setReadData(readData);
    QSignalSpy progressed(exchanger.get(), &IpDataExchanger::cmdProgressed);
    EXPECT_EQ(roundTrip(v1Command(true)), readData);
    EXPECT_EQ(progressed.size(), 4);

    const QByteArray written = OstTest::blockData(1000, 504);
    roundTrip(v1Command(false, written));
    EXPECT_EQ(device.writtenData(), written);
    EXPECT_TRUE(timedOut->isEmpty());
}

TEST_F(IpExchanger, V2CommandsBlockTransfersAndMessagesOfTheDevice)
{
    ScriptedUdpDevice device(Ost::V2);
    discover(device);
    EXPECT_TRUE(roundTrip(v2Command(1)).isEmpty());

    const QByteArray readData = OstTest::blockData(1300, 512);
    device.messages().readData.insert(6, readData);
    EXPECT_EQ(roundTrip(v2Command(2, {BasicHeader::EXP, BasicHeader::REQ})), readData);
    const QByteArray written = OstTest::blockData(700, 512);
    roundTrip(v2Command(3, {BasicHeader::EXP}, written));
    EXPECT_EQ(device.messages().writes.value(6), QList<QByteArray>{written});

    // Messages without "RES" go upward; an action number out of step is a glitch, and the message still goes
    // up.
    OstTest::HeaderRelay nonResponseRelay(exchanger.get(), &IpDataExchanger::receivedNonResponse);
    OstTest::HeaderRelay glitchRelay(exchanger.get(), &IpDataExchanger::actionGlitch);
    QSignalSpy nonResponses(&nonResponseRelay, &OstTest::HeaderRelay::received);
    QSignalSpy glitches(&glitchRelay, &OstTest::HeaderRelay::received);
    device.send(device.messages().notification(10, 0));
    ASSERT_TRUE(nonResponses.wait(20000));
    EXPECT_TRUE(glitches.isEmpty());
    device.send(device.messages().notification(10, 5));
    ASSERT_TRUE(nonResponses.wait(20000));
    EXPECT_EQ(glitches.size(), 1);
    EXPECT_EQ(nonResponses.size(), 2);
    EXPECT_EQ(BasicHeader(nonResponses.at(1).at(0).toByteArray()).actionNumber(), 5);
}

TEST_F(IpExchanger, CommandOfTheOtherVersionTimesOutAtOnce)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2);
    discover(device);
    const DeviceCommand cmd = v1Command();
    exchanger->queueCmd(cmd);
    ASSERT_EQ(timedOut->size(), 1);
    EXPECT_EQ(timedOut->at(0).at(0).value<DeviceCommand>(), cmd);
    EXPECT_EQ(
        log.matching(QStringLiteral("pv mismatch")),
        QStringList{QStringLiteral("pv mismatch for IP 127.0.0.1 ... protocol has pv# 1 , cmd has pv# 0 ... "
                                   "Faking timeout.")});
}

TEST_F(IpExchanger, CommandForAnUnknownHostTimesOutOnTheNextTurn)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2);
    discover(device);
    DeviceCommand cmd = v2Command(1);
    cmd.setConnection(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.2"))));
    exchanger->queueCmd(cmd);
    EXPECT_TRUE(timedOut->isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Command goes to unknown host. 127.0.0.2 Ignoring.")), 1);
    ASSERT_TRUE(timedOut->wait());
    EXPECT_EQ(timedOut->at(0).at(0).value<DeviceCommand>(), cmd);
}

TEST_F(IpExchanger, PinnedLocalAddress)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2);
    discover(device);
    // The extra socket's own address, and the unspecified one of an exchanger without configured address.
    for (const QHostAddress &local : {Loopback, QHostAddress(QHostAddress::AnyIPv4)}) {
        DeviceCommand cmd = v2Command(7);
        cmd.setLocalAddress(local);
        roundTrip(cmd);
    }
    // An address no socket has: no socket, so the command fails at once, although the device has a best
    // socket.
    DeviceCommand cmd = v2Command(8);
    cmd.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.9")));
    exchanger->queueCmd(cmd);
    ASSERT_TRUE(timedOut->wait());
    EXPECT_EQ(log.count(QStringLiteral("Forcing timeout, not ready for 127.0.0.1")), 1);
    EXPECT_EQ(responses->size(), 2);
}

TEST_F(IpExchanger, LocksAndTheSocketOfADevice)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2);
    start(device);
    // Locked before the device was heard: no socket until unlocked.
    exchanger->lockIp(Loopback);
    EXPECT_EQ(log.count(QStringLiteral("Locking socket for 127.0.0.1 to ")), 1);
    ASSERT_TRUE(discovered->wait());
    exchanger->queueCmd(v2Command(1));
    ASSERT_TRUE(timedOut->wait());
    EXPECT_GE(log.count(QStringLiteral("udpSocketForIpAddr has to return invalid socket for 127.0.0.1")), 1);
    exchanger->unlockIp(Loopback);
    roundTrip(v2Command(2));

    // Locked after: the best socket is kept.
    exchanger->lockIp(Loopback);
    EXPECT_EQ(log.count(QStringLiteral("Locking socket for 127.0.0.1 to 127.0.0.1")), 1);
    roundTrip(v2Command(3));

    log.clear();
    EXPECT_TRUE(exchanger->localIpForIpAddr(QHostAddress(QStringLiteral("127.0.0.3"))).isNull());
    EXPECT_EQ(log.all(),
              QStringList{QStringLiteral("udpSocketForIpAddr has to return invalid socket for 127.0.0.3")});
    EXPECT_FALSE(exchanger->isAddressBusy(QHostAddress(QStringLiteral("127.0.0.3"))));
}

TEST_F(IpExchanger, OfflineAfterSilenceOnlineAtTheNextAnswer)
{
    ScriptedUdpDevice device(Ost::V2, 0x77);
    discover(device);
    device.setSilent(true);
    ASSERT_TRUE(online->wait(5 * ConnectionMs));
    EXPECT_EQ(text(online->at(0)), "127.0.0.1 119 1 false");
    device.setSilent(false);
    ASSERT_TRUE(online->wait(5 * ConnectionMs));
    EXPECT_EQ(text(online->at(1)), "127.0.0.1 119 1 true");
}

TEST_F(IpExchanger, OnlyAPollAnswerOfTheOtherVersionReplacesTheEngine)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V1);
    // Only the replacement may end the commands: no connection time-out in between.
    discover(device, Ost::V1, 60000);
    // The device takes the commands but does not answer them.
    device.script = [](const QByteArray &datagram) { return datagram.size() == 12 && datagram.at(0) != 0; };
    DeviceCommand first = v1Command(), second = v1Command();
    first.setCommandTimeout(60000);
    second.setCommandTimeout(60000);
    exchanger->queueCmd(first);
    exchanger->queueCmd(second);
    EXPECT_TRUE(exchanger->isAddressBusy(Loopback));

    // Messages of the other version that announce nothing are dropped, and noted once.
    const QString ignored =
        QStringLiteral("Ignoring pv# 1 messages from 127.0.0.1 , its poll answers announce pv# 0");
    device.send(device.messages().notification(10, 0));
    device.send(device.messages().notification(10, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(ignored) > 0; }, 20000));
    EXPECT_EQ(exchanger->engineFor(Loopback)->protocolVersion(), 0);
    EXPECT_TRUE(timedOut->isEmpty());

    // A V2 poll answer does replace it; the device answers no more pings, so it stays.
    device.script = [](const QByteArray &) { return true; };
    BasicHeader poll;
    poll.setType(0);
    poll.setFlag(BasicHeader::EXP);
    poll.setFlag(BasicHeader::REQ);
    poll.setComponent(IpDataExchanger::PollComponent);
    poll.appendBytes(QByteArray(4, '\0'));
    device.send(device.messages().answer(poll.toByteArray(), {}, QByteArray(4, '\0')));
    while (timedOut->size() < 2)
        ASSERT_TRUE(timedOut->wait());
    EXPECT_EQ(timedOut->at(0).at(0).value<DeviceCommand>(), first);
    EXPECT_EQ(timedOut->at(1).at(0).value<DeviceCommand>(), second);
    EXPECT_EQ(exchanger->engineFor(Loopback)->protocolVersion(), 1);
    EXPECT_EQ(log.count(ignored), 1);
    EXPECT_EQ(log.count(QStringLiteral("Protocol version of 127.0.0.1 changes from pv# 0 to pv# 1")), 1);
}

TEST_F(IpExchanger, UnrecognisedDatagramsAreDropped)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2);
    discover(device);
    // Garbage, and V1 block data from a device without V1 engine.
    device.send(QByteArray::fromHex("0102030405"));
    device.send(OstTest::ScriptedDevice::v1Block(0, "abc"));
    device.send(device.messages().notification(10, 0));
    OstTest::HeaderRelay relay(exchanger.get(), &IpDataExchanger::receivedNonResponse);
    QSignalSpy nonResponses(&relay, &OstTest::HeaderRelay::received);
    ASSERT_TRUE(nonResponses.wait(20000));
    EXPECT_EQ(
        log.matching(QStringLiteral("Received unexpected message")),
        (QStringList{QStringLiteral("Received unexpected message ( 5 bytes) from 127.0.0.1 : 01 02 03 04 05"),
                     QStringLiteral("Received unexpected message ( 11 bytes) from 127.0.0.1 : "
                                    "de ad ba be 08 15 ff 00 61 62 63")}));
}
