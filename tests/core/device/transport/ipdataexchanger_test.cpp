#include "core/device/transport/ipdataexchanger.h"

#include "core/device/protocol/dataexchangerprotocol.h"
#include "core/device/protocol/v1header.h"
#include "tests/core/device/support/blockdata.h"
#include "tests/core/device/support/filelog.h"
#include "tests/core/device/support/headerrelay.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/preset/pybytes.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The program's V2 poll or V1 ping.
bool isPoll(const QByteArray &m)
{
    return (m.size() == 16 && m.at(0) == 0 && m.at(1) == 1) ||
           (m.size() == 12 && qFromLittleEndian<quint32>(m.constData()) == 0);
}

// Sends UDP datagrams with an IPv4 header of its own, so that the source can be any address; loop-back takes
// them as sent. Needs a raw socket, which a network namespace of one's own allows.
class RawUdpSender
{
public:
    RawUdpSender() : m_fd(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
    ~RawUdpSender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawUdpSender(const RawUdpSender &) = delete;
    RawUdpSender &operator=(const RawUdpSender &) = delete;
    bool isOpen() const { return m_fd >= 0; }
    bool send(const QHostAddress &source, quint16 sourcePort, const QHostAddress &target, quint16 targetPort,
              const QByteArray &payload) const
    {
        // IPv4 header (the kernel fills in its length and checksum), then UDP without checksum.
        QByteArray packet(28, '\0');
        packet[0] = char(0x45);
        packet[8] = char(64);
        packet[9] = char(IPPROTO_UDP);
        qToBigEndian(source.toIPv4Address(), packet.data() + 12);
        qToBigEndian(target.toIPv4Address(), packet.data() + 16);
        qToBigEndian(sourcePort, packet.data() + 20);
        qToBigEndian(targetPort, packet.data() + 22);
        qToBigEndian(quint16(8 + payload.size()), packet.data() + 24);
        packet += payload;
        qToBigEndian(quint16(packet.size()), packet.data() + 2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(target.toIPv4Address());
        return ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&to),
                        sizeof(to)) == packet.size();
    }

private:
    int m_fd;
};

// Datagrams reach the exchanger's one socket in order, whoever sends them: once one that another host sent
// after them is in the log, they have all been handled. Each call sends one from 127.0.0.3 at the device
// port, which the exchanger tells as its own line, and waits for it.
class LogMarker
{
public:
    LogMarker(const OstTest::FileLog &log, quint16 exchangerPort, quint16 devicePort)
        : m_log(log), m_exchangerPort(exchangerPort), m_devicePort(devicePort)
    {
    }
    bool handled()
    {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress(QStringLiteral("127.0.0.3")), m_devicePort))
            return false;
        socket.writeDatagram(QByteArray::fromHex("010203"), Loopback, m_exchangerPort);
        ++m_sent;
        return QTest::qWaitFor([&] { return m_log.count(line()) == m_sent; }, 10000);
    }
    int sent() const { return m_sent; }
    static QString line()
    {
        return QStringLiteral("Received unexpected message ( 3 bytes) from 127.0.0.3 : 01 02 03");
    }

private:
    const OstTest::FileLog &m_log;
    quint16 m_exchangerPort;
    quint16 m_devicePort;
    int m_sent = 0;
};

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

TEST_F(IpExchanger, AnAddressFallenSilentIsForgottenOnceItHoldsNoCommandAndFoundAnewAtTheNextAnswer)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2, 0x77);
    discover(device);
    const QPointer<Ost::AbstractDEProtocol> first = exchanger->engineFor(Loopback);
    device.setSilent(true);
    // A command queued the moment the device is reported gone keeps its engine until it has failed.
    const DeviceCommand cmd = v2Command(9);
    QObject context;
    QObject::connect(exchanger.get(), &IpDataExchanger::onlineStateChanged, &context,
                     [&](QHostAddress, uint, int, bool isOnline) {
                         if (!isOnline)
                             exchanger->queueCmd(cmd);
                     });
    bool keptWhileHeld = false;
    QObject::connect(exchanger.get(), &IpDataExchanger::cmdTimedOut, &context,
                     [&] { keptWhileHeld = exchanger->engineFor(Loopback) == first.data(); });
    ASSERT_TRUE(online->wait(5 * ConnectionMs));
    EXPECT_EQ(text(online->at(0)), "127.0.0.1 119 1 false");
    ASSERT_TRUE(timedOut->wait());
    EXPECT_TRUE(keptWhileHeld);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exchanger->knownAddressCount() == 0; }, 20000));
    EXPECT_EQ(exchanger->engineFor(Loopback), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Forgetting 127.0.0.1 : its device is gone, no command held")), 1);
    EXPECT_EQ(timedOut->size(), 1);

    device.setSilent(false);
    ASSERT_TRUE(discovered->wait());
    EXPECT_EQ(text(discovered->at(1)), "127.0.0.1 119 1");
    EXPECT_EQ(exchanger->knownAddressCount(), 1);
    EXPECT_TRUE(roundTrip(v2Command(10)).isEmpty());

    // A kept address keeps its engine through the silence, which reports the device back online.
    QObject::disconnect(exchanger.get(), nullptr, &context, nullptr);
    exchanger->setKeptAddresses({Loopback});
    const QPointer<Ost::AbstractDEProtocol> kept = exchanger->engineFor(Loopback);
    QSignalSpy pollsHeard(&device, &ScriptedUdpDevice::datagramReceived);
    device.setSilent(true);
    ASSERT_TRUE(online->wait(5 * ConnectionMs));
    while (pollsHeard.size() < 3)
        ASSERT_TRUE(pollsHeard.wait(20000));
    device.setSilent(false);
    ASSERT_TRUE(online->wait(5 * ConnectionMs));
    EXPECT_EQ(text(online->last()), "127.0.0.1 119 1 true");
    EXPECT_EQ(exchanger->engineFor(Loopback), kept.data());
    EXPECT_EQ(discovered->size(), 2);
}

TEST_F(IpExchanger, AnswersOfAnotherVersionBesideALiveDeviceOrUnaskedNeverReplaceItsEngine)
{
    using Mixing = ScriptedUdpDevice::Mixing;
    struct Row
    {
        const char *what;
        int version;
        int pollVersion;
        Mixing mixing;
        // Poll answers of the other version that the device's address sends as well: echoing the poll's
        // sequence, or one no poll had.
        bool spoofed;
        bool unasked;
        // The device answers its own commands all along.
        bool live;
    };
    const Row rows[] = {
        {"a V2 device, every other poll answered in V1", Ost::V2, Ost::V2, Mixing::AlternatePolls, false,
         false, true},
        {"a V1 device, every ping also answered in V2", Ost::V1, Ost::V1, Mixing::None, true, false, true},
        {"a V1 device fallen silent, V2 answers to no ping", Ost::V1, Ost::V1, Mixing::None, true, true,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        ScriptedUdpDevice device(row.version, 0x77);
        device.setMixing(row.mixing);
        discover(device, row.pollVersion, 60000);
        const QPointer<Ost::AbstractDEProtocol> engine = exchanger->engineFor(Loopback);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->protocolVersion(), row.version);
        ScriptedUdpDevice *d = &device;
        device.script = [&row, d](const QByteArray &datagram) {
            // A ping's bytes 8-9, which a V2 answer echoes, are zero.
            if (isPoll(datagram) && row.spoofed)
                d->send(OstTest::ScriptedDevice(0x77).pollAnswer(row.unasked ? 0x4000 : 0));
            return !row.live;
        };
        int polls = 0;
        QObject::connect(&device, &ScriptedUdpDevice::datagramReceived, &device,
                         [&polls](QByteArray m) { polls += isPoll(m) ? 1 : 0; });
        int commands = 0;
        while (polls < 6 * IpDataExchanger::VersionChangePolls) {
            if (row.live) {
                ++commands;
                roundTrip(row.version == Ost::V2 ? v2Command(quint16(commands)) : v1Command());
            } else {
                QTest::qWait(IpExchanger::PollMs);
            }
        }
        EXPECT_EQ(exchanger->engineFor(Loopback), engine.data());
        EXPECT_EQ(log.count(QStringLiteral("Creating v")), 1);
        EXPECT_EQ(log.count(QStringLiteral("changes from pv#")), 0);
        EXPECT_LE(log.count(QStringLiteral("poll answers from 127.0.0.1 until they answer")), 1);
        EXPECT_TRUE(timedOut->isEmpty());
        EXPECT_EQ(responses->size(), commands);
        exchanger.reset();
    }
}

TEST_F(IpExchanger, ADeviceThatChangesItsVersionGetsAnEngineOfTheNewOneAfterSeveralPollsInARow)
{
    for (const int from : {Ost::V1, Ost::V2}) {
        SCOPED_TRACE(from);
        const int to = from == Ost::V1 ? Ost::V2 : Ost::V1;
        LogCapture log;
        // Pinged, which a device of either version answers.
        ScriptedUdpDevice device(from, 0x77);
        discover(device, Ost::V1, 60000);
        ASSERT_EQ(exchanger->engineFor(Loopback)->protocolVersion(), from);
        QSignalSpy answered(&device, &ScriptedUdpDevice::pollAnswered);
        int answeredAtChange = -1;
        QObject context;
        QObject::connect(exchanger.get(), &IpDataExchanger::newProtocolStarted, &context,
                         [&] { answeredAtChange = answered.size(); });
        device.setVersion(to);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const Ost::AbstractDEProtocol *engine = exchanger->engineFor(Loopback);
                return engine && engine->protocolVersion() == to && answeredAtChange >= 0;
            },
            20000));
        EXPECT_GE(answeredAtChange, IpDataExchanger::VersionChangePolls);
        EXPECT_EQ(log.count(QStringLiteral("Protocol version of 127.0.0.1 changes from pv# %1 to pv# %2")
                                .arg(from)
                                .arg(to)),
                  1);
        EXPECT_EQ(text(discovered->last()), "127.0.0.1 119 " + std::to_string(to));
        roundTrip(to == Ost::V2 ? v2Command(1) : v1Command());
        EXPECT_TRUE(timedOut->isEmpty());
        exchanger.reset();
    }
}

// What the program sends to a broadcast, multicast or unspecified address reaches every device there, or
// none: a datagram from such a source is dropped before it is classified, and gets no engine. The device
// beside keeps its own.
TEST_F(IpExchanger, DatagramsFromNoOneDevicesAddressGetNoEngine)
{
    const QSet<QHostAddress> broadcasts = IpDataExchanger::interfaceBroadcasts();
    EXPECT_TRUE(broadcasts.contains(QHostAddress(QStringLiteral("127.255.255.255"))));
    // Sources no datagram on loop-back can have (the kernel fills in an unspecified one), IPv6 and mapped.
    const struct
    {
        const char *address;
        bool device;
    } rows[] = {{"0.0.0.0", false},
                {"::", false},
                {"::ffff:255.255.255.255", false},
                {"::ffff:127.255.255.255", false},
                {"ff02::1", false},
                {"::ffff:224.0.0.1", false},
                {"::ffff:127.0.0.5", true},
                {"::1", true},
                {"127.0.0.5", true}};
    for (const auto &row : rows)
        EXPECT_EQ(IpDataExchanger::isDeviceSource(QHostAddress(QString::fromLatin1(row.address)), broadcasts),
                  row.device)
            << row.address;
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2);
    discover(device);
    // Should the drop ever fail, the program answers these sources: only where loop-back is the one network up
    // (the suite's own namespace) can that answer reach no other machine.
    for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces())
        if ((itf.flags() & QNetworkInterface::IsUp) && !(itf.flags() & QNetworkInterface::IsLoopBack))
            GTEST_SKIP() << "a network other than loop-back is up: " << itf.name().toStdString();
    RawUdpSender raw;
    if (!raw.isOpen())
        GTEST_SKIP() << "no raw socket here";
    const char *sources[] = {"255.255.255.255", "127.255.255.255", "224.0.0.1", "239.255.0.9"};
    const quint16 port = exchanger->extraSocketPort();
    quint32 id = 0x5000;
    for (const char *source : sources) {
        const OstTest::ScriptedDevice other(id++);
        for (const QByteArray &d : {other.pollAnswer(), other.notification(10, 0)})
            ASSERT_TRUE(raw.send(QHostAddress(QString::fromLatin1(source)), device.port(), Loopback, port, d))
                << source;
    }
    // A host's address of the same network is one device's: its datagram, sent last, is taken.
    const QHostAddress host(QStringLiteral("127.0.0.5"));
    ASSERT_TRUE(raw.send(host, device.port(), Loopback, port, OstTest::ScriptedDevice(id).pollAnswer()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exchanger->engineFor(host) != nullptr; }, 20000));
    for (const char *source : sources)
        EXPECT_EQ(exchanger->engineFor(QHostAddress(QString::fromLatin1(source))), nullptr) << source;
    EXPECT_EQ(exchanger->knownAddressCount(), 2);
    EXPECT_EQ(log.count(QStringLiteral(": no device's address")), 2 * int(std::size(sources)));
    EXPECT_EQ(log.count(QStringLiteral("Received unexpected message")), 0);
    EXPECT_EQ(discovered->size(), 2);
    EXPECT_NE(exchanger->engineFor(Loopback), nullptr);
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

// Datagrams of every shape from one host, their content random: what they make the program log, by whatever
// class, is a few lines of that host and one count at the end. Another host is logged on its own; the address
// of a device the program keeps is limited too for what no engine of it takes.
TEST(IpExchangerLog, AFloodFromOneSenderLeavesAFewLinesWhateverItHolds)
{
    OstTest::FileLog log;
    auto exchanger = std::make_unique<IpDataExchanger>(Loopback, Ost::V2);
    exchanger->init();
    const QHostAddress flooder(QStringLiteral("127.0.0.2"));
    const QHostAddress kept(QStringLiteral("127.0.0.4"));
    exchanger->setKeptAddresses({kept});
    // From the device port, where a device would answer.
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(flooder, IpDataExchanger::DefaultDevicePort));
    std::mt19937 random(7);
    constexpr int Sent = 3000;
    for (int i = 0; i < Sent; ++i) {
        QByteArray datagram(int(random() % 600) + 1, '\0');
        for (char &byte : datagram)
            byte = char(random());
        if (datagram.size() >= Ost::BasicHeader::HeaderSize && i % 3 == 0)
            datagram[1] = 1; // a V2 header: poll answers of new ids, answers, notifications
        socket.writeDatagram(datagram, Loopback, exchanger->extraSocketPort());
        if (i % 100 == 99)
            QTest::qWait(5);
    }
    // Another host is logged on its own; once its line is in, the whole flood has been handled.
    LogMarker marker(log, exchanger->extraSocketPort(), IpDataExchanger::DefaultDevicePort);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.lines().size() >= Ost::SenderLogLimit::DefaultBurst; }, 10000));
    ASSERT_TRUE(marker.handled());
    const int flood = log.lines().size() - marker.sent();
    EXPECT_LE(flood, Ost::SenderLogLimit::DefaultBurst + 2);
    for (const QString &line : log.lines())
        EXPECT_LT(line.size(), 200) << line.toStdString();

    {
        QUdpSocket other;
        ASSERT_TRUE(other.bind(kept, IpDataExchanger::DefaultDevicePort));
        for (int i = 0; i < 100; ++i)
            other.writeDatagram(QByteArray::fromHex("010203"), Loopback, exchanger->extraSocketPort());
        const QString line = QStringLiteral("Received unexpected message ( 3 bytes) from 127.0.0.4");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return log.count(line) >= Ost::SenderLogLimit::DefaultBurst; }, 10000));
        ASSERT_TRUE(marker.handled());
        EXPECT_EQ(log.count(line), Ost::SenderLogLimit::DefaultBurst);
    }

    exchanger.reset();
    const QStringList summaries = log.lines().filter(QStringLiteral("more lines about what 127.0.0.2 sent"));
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries[0].contains(QRegularExpression(QStringLiteral("suppressed [1-9]\\d+ more lines"))))
        << summaries[0].toStdString();
}

// Anyone may send with a kept device's address and id: its answers to the program's commands are logged
// whole; what comes from another port of the address, what no engine takes, late answers and block messages
// outside a transfer are limited as any host's.
TEST_F(IpExchanger, AKeptDeviceIsLoggedWholeOnlyForItsAnswers)
{
    OstTest::FileLog log;
    ScriptedUdpDevice device(Ost::V2, 0x77);
    discover(device);
    exchanger->setKeptAddresses({device.address()});
    constexpr int Commands = Ost::SenderLogLimit::DefaultBurst + 10;
    for (quint16 seq = 1; seq <= Commands; ++seq)
        roundTrip(v2Command(seq));
    EXPECT_EQ(log.count(QStringLiteral("Reporting response: BH(type=0x6")), Commands);

    QUdpSocket otherPort;
    ASSERT_TRUE(otherPort.bind(Loopback, 0));
    const QByteArray late = device.messages().answer(v2Command(1).header()->toByteArray());
    const QByteArray stray = device.messages().block(v2Command(1).header()->toByteArray(), 0, 1, "x");
    for (int i = 0; i < 100; ++i) {
        otherPort.writeDatagram(QByteArray::fromHex("0102030405"), Loopback, exchanger->extraSocketPort());
        device.send(QByteArray::fromHex("0102030405"));
        device.send(late);
        device.send(stray);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("unasked response")) > 0; }, 10000));
    LogMarker marker(log, exchanger->extraSocketPort(), device.port());
    ASSERT_TRUE(marker.handled());
    const int limited = log.count(QStringLiteral("not the device port")) +
                        log.count(QStringLiteral("Received unexpected message")) - marker.sent() +
                        log.count(QStringLiteral("unasked response")) +
                        log.count(QStringLiteral("in NoTransferState. Ignoring."));
    EXPECT_GT(limited, 0);
    EXPECT_LE(limited, Ost::SenderLogLimit::DefaultBurst);
}

// A kept device may answer the command in flight without end: here it sends a thousand blocks out of order
// at the first block request, and each brings a request again. What those answers make the program log is
// bounded per command; the next command's lines are written whole again.
TEST_F(IpExchanger, AKeptDevicesAnswersToOneCommandLogABoundedNumberOfLines)
{
    OstTest::FileLog log;
    ScriptedUdpDevice device(Ost::V2, 0x77);
    discover(device);
    exchanger->setKeptAddresses({device.address()});
    const QByteArray readData = OstTest::blockData(1300, 512);
    device.messages().readData.insert(6, readData);
    bool flooded = false;
    device.script = [&](const QByteArray &datagram) {
        const BasicHeader h(datagram);
        if (!flooded && h.flag(BasicHeader::RES) && h.flag(BasicHeader::BLO)) {
            flooded = true;
            for (int i = 0; i < 1000; ++i)
                device.send(device.messages().block(datagram, 2, 3, "x"));
        }
        return false;
    };
    ASSERT_EQ(roundTrip(v2Command(1, {BasicHeader::EXP, BasicHeader::REQ})), readData);
    LogMarker marker(log, exchanger->extraSocketPort(), device.port());
    ASSERT_TRUE(marker.handled());
    const int repeated = log.count(QStringLiteral("Repeating"));
    EXPECT_GT(repeated, Ost::SenderLogLimit::DefaultBurst);
    EXPECT_LE(repeated, 256 + 20);
    const int told = log.count(QStringLiteral("Reporting response: BH(type=0x6"));
    roundTrip(v2Command(2));
    EXPECT_EQ(log.count(QStringLiteral("Reporting response: BH(type=0x6")), told + 1);
}

TEST_F(IpExchanger, DatagramsFromAnotherPortOrNamingAnotherIdLeaveALiveDeviceAlone)
{
    LogCapture log;
    ScriptedUdpDevice device(Ost::V2, 0x77);
    discover(device, Ost::V2, 60000);
    const QPointer<Ost::AbstractDEProtocol> engine = exchanger->engineFor(Loopback);
    const QHostAddress third(QStringLiteral("127.0.0.3"));
    // Anyone on the network can send with the device's address: from a socket of its own, or as if from
    // the device's port.
    QUdpSocket otherPort;
    ASSERT_TRUE(otherPort.bind(Loopback, 0));
    QUdpSocket elsewhere;
    ASSERT_TRUE(elsewhere.bind(third, 0));
    const auto pollAnswer = [](quint32 id) { return OstTest::ScriptedDevice(id).pollAnswer(); };
    const quint16 port = exchanger->extraSocketPort();
    // A burst of forgeries arrives while each read is out, just before the device's own answer: poll
    // answers, answers and transfer starts of other ids, and from another port a rejection in the device's
    // name.
    device.script = [&](const QByteArray &datagram) {
        if (isPoll(datagram))
            return false;
        for (quint32 id = 0x990; id < 0x99A; ++id) {
            const OstTest::ScriptedDevice other(id);
            for (const QByteArray &forged :
                 {pollAnswer(id), other.answer(datagram), other.blockStart(datagram, 4)}) {
                otherPort.writeDatagram(forged, Loopback, port);
                elsewhere.writeDatagram(forged, Loopback, port);
                device.send(forged);
            }
        }
        otherPort.writeDatagram(device.messages().rejection(datagram, 3), Loopback, port);
        return false;
    };
    const QByteArray readData = OstTest::blockData(1300, 512);
    device.messages().readData.insert(6, readData);
    for (quint16 seq = 1; seq <= 3; ++seq) {
        ASSERT_EQ(roundTrip(v2Command(seq, {BasicHeader::EXP, BasicHeader::REQ})), readData);
        EXPECT_FALSE(responses->last().at(1).value<Ost::AbstractHeaderPtr>()->isError());
    }
    EXPECT_EQ(exchanger->engineFor(Loopback), engine.data());
    EXPECT_EQ(engine->uniqueId(), 0x77u);
    EXPECT_EQ(exchanger->engineFor(third), nullptr);
    EXPECT_EQ(exchanger->knownAddressCount(), 1);
    EXPECT_TRUE(online->isEmpty());
    EXPECT_TRUE(timedOut->isEmpty());
    EXPECT_EQ(discovered->size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("uniqueId changed")), 0);

    // Once the device has been silent past the connection time-out, a new id at its address is a new
    // device. The address is kept, as the program keeps its devices', so that its engine outlives the
    // silence.
    exchanger->setKeptAddresses({device.address()});
    device.script = nullptr;
    engine->setConnectionTimeout(ConnectionMs);
    device.setSilent(true);
    ASSERT_TRUE(online->wait(20000));
    EXPECT_EQ(text(online->last()), "127.0.0.1 119 1 false");
    device.send(pollAnswer(0x999));
    ASSERT_TRUE(online->wait(20000));
    EXPECT_EQ(text(online->last()), "127.0.0.1 2457 1 true");
    EXPECT_EQ(engine->uniqueId(), 0x999u);
}

TEST_F(IpExchanger, AVersion1AddressTurnsToVersion2AfterAnswersToThreeRecentPollsInARow)
{
    // Polls are sent by the test only; a = the V2 answer to that poll (counted from 0, the poll of init).
    // Between any two steps the V1 device answers a command of its own.
    struct Row
    {
        const char *what;
        std::vector<std::pair<char, int>> steps;
        // The step after which the engine is V2; -1 for none.
        int changedAfter;
        // The id the V2 answers name.
        quint32 answerId = 0x77;
    };
    const Row rows[] = {
        {"answers to three polls in a row", {{'a', 0}, {'p', 1}, {'a', 1}, {'p', 2}, {'a', 2}}, 4},
        {"answers to every other poll",
         {{'a', 0}, {'p', 1}, {'p', 2}, {'a', 2}, {'p', 3}, {'p', 4}, {'a', 4}, {'p', 5}, {'p', 6}, {'a', 6}},
         -1},
        {"a poll left unanswered starts the count anew",
         {{'a', 0}, {'p', 1}, {'a', 1}, {'p', 2}, {'p', 3}, {'a', 3}, {'p', 4}, {'a', 4}, {'p', 5}, {'a', 5}},
         9},
        {"late answers: the first is to a poll two back",
         {{'p', 1}, {'p', 2}, {'a', 0}, {'a', 1}, {'a', 2}},
         -1},
        {"a late answer to the poll before counts", {{'a', 0}, {'p', 1}, {'p', 2}, {'a', 1}, {'a', 2}}, 4},
        {"answers to three polls in a row naming another id",
         {{'a', 0}, {'p', 1}, {'a', 1}, {'p', 2}, {'a', 2}},
         -1,
         0x99},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        ScriptedUdpDevice device(Ost::V1, 0x77);
        QSignalSpy heard(&device, &ScriptedUdpDevice::datagramReceived);
        exchanger = std::make_unique<IpDataExchanger>(Loopback, Ost::V2, nullptr, device.port(), 3600000);
        exchanger->setEngineTimings({60000, WaitMs});
        exchanger->setWatchlist({device.address()});
        discovered = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::newProtocolStarted);
        responses = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::receivedResponse);
        timedOut = std::make_unique<QSignalSpy>(exchanger.get(), &IpDataExchanger::cmdTimedOut);
        exchanger->init();
        ASSERT_TRUE(heard.wait(20000));
        // The device answers a V2 poll in V1 (its echo: the poll's zero bytes).
        device.send(device.messages().v1PingAnswer(QByteArray(12, '\0')));
        ASSERT_TRUE(discovered->wait(20000));
        ASSERT_EQ(exchanger->engineFor(Loopback)->protocolVersion(), Ost::V1);
        int changedAfter = -1;
        for (int i = 0; i < int(row.steps.size()) && changedAfter < 0; ++i) {
            const auto [kind, poll] = row.steps.at(size_t(i));
            if (kind == 'p') {
                const int before = heard.size();
                QMetaObject::invokeMethod(exchanger.get(), "poll");
                ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() > before; }, 20000));
                continue;
            }
            device.send(OstTest::ScriptedDevice(row.answerId).pollAnswer(quint16(poll)));
            // Ends after the answer was read: answered by the V1 engine, or failed by its replacement.
            const int answered = responses->size();
            exchanger->queueCmd(v1Command());
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return responses->size() > answered || !timedOut->isEmpty(); }, 20000));
            if (exchanger->engineFor(Loopback)->protocolVersion() == Ost::V2)
                changedAfter = i;
        }
        EXPECT_EQ(changedAfter, row.changedAfter);
        EXPECT_EQ(exchanger->engineFor(Loopback)->uniqueId(), 0x77u);
        EXPECT_EQ(timedOut->size(), changedAfter < 0 ? 0 : 1);
        EXPECT_EQ(log.count(QStringLiteral("Protocol version of 127.0.0.1 changes from pv# 0 to pv# 1")),
                  changedAfter < 0 ? 0 : 1);
        exchanger.reset();
    }
}
