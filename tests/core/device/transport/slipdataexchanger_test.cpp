#include "core/device/transport/slipdataexchanger.h"

#include "core/device/protocol/basicheader.h"
#include "tests/core/device/support/filelog.h"
#include "tests/core/device/support/headerrelay.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/serialdevice.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using Ost::BasicHeader;
using Ost::DeviceCommand;
using Ost::SlipDataExchanger;
using OstTest::LogCapture;
using OstTest::SerialDevice;

namespace {

class SlipExchanger : public ::testing::Test
{
protected:
    static constexpr int WaitMs = 40;

    SlipExchanger()
    {
        exchanger.setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, WaitMs});
    }

    DeviceCommand command(quint16 seq, const QString &path = {}) const
    {
        auto h = QSharedPointer<BasicHeader>::create();
        h->setType(2);
        h->setSequenceNumber(seq);
        h->setFlag(BasicHeader::EXP);
        return DeviceCommand(Ost::ConnectionInfo::fromPortLocation(path.isEmpty() ? ptys.a() : path), h);
    }

    // Waits until the spy holds n signals.
    static bool waitFor(QSignalSpy &spy, int n)
    {
        while (spy.size() < n)
            if (!spy.wait(20000))
                return false;
        return spy.size() == n;
    }

    const bool metaTypes = (Ost::DeviceCommunicator::registerMetaTypes(), true);
    OstTest::PtyPair ptys;
    SerialDevice device{ptys.b()};
    SlipDataExchanger exchanger;
    QSignalSpy responses{&exchanger, &SlipDataExchanger::receivedResponse};
    QSignalSpy timedOut{&exchanger, &SlipDataExchanger::cmdTimedOut};
    QSignalSpy busy{&exchanger, &SlipDataExchanger::portBusyChanged};
    QSignalSpy frames{&device, &SerialDevice::frameReceived};
};

} // namespace

TEST_F(SlipExchanger, CommandRoundTripOnOnePortAndEngine)
{
    ASSERT_TRUE(ptys.ready());
    ASSERT_TRUE(device.isOpen());
    const DeviceCommand first = command(1), second = command(2);
    exchanger.queueCmd(first);
    exchanger.queueCmd(second);
    EXPECT_EQ(busy.size(), 1);
    EXPECT_EQ(busy.at(0).at(0).toString(), ptys.a());
    EXPECT_TRUE(exchanger.isPortBusy(ptys.a()));
    EXPECT_FALSE(exchanger.engineFor(ptys.a())->isSupervised());

    ASSERT_TRUE(waitFor(responses, 2));
    EXPECT_EQ(responses.at(0).at(0).value<DeviceCommand>(), first);
    EXPECT_EQ(responses.at(1).at(0).value<DeviceCommand>(), second);
    // The frames leave from port 5002 to port 5001.
    EXPECT_EQ(frames.at(0).at(0).toByteArray().left(4), QByteArray::fromHex("138A1389"));
    EXPECT_EQ(frames.at(0).at(0).toByteArray().mid(8), first.header()->toByteArray());
    EXPECT_FALSE(exchanger.isPortBusy(ptys.a()));
    EXPECT_EQ(busy.size(), 2) << "idle again after the last answer";

    // Nothing to pin on a serial line.
    exchanger.lockIp(QHostAddress(QStringLiteral("127.0.0.1")));
    exchanger.unlockIp(QHostAddress(QStringLiteral("127.0.0.1")));
    const DeviceCommand third = command(3);
    exchanger.queueCmd(third);
    ASSERT_TRUE(waitFor(responses, 3));
}

TEST_F(SlipExchanger, MessagesOfTheDevice)
{
    LogCapture log;
    OstTest::HeaderRelay relay(&exchanger, &SlipDataExchanger::receivedNonResponse);
    QSignalSpy nonResponses(&relay, &OstTest::HeaderRelay::received);
    // While it tells of a message, the exchanger names the port it came from, as the device's connection
    // names it: a device takes its notifications only from there.
    QList<Ost::ConnectionInfo> from;
    QObject::connect(&exchanger, &SlipDataExchanger::receivedNonResponse, &exchanger,
                     [&] { from << exchanger.reportedConnection(); });
    // Long waits: the command held below must not time out by itself.
    exchanger.setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, 5000});
    exchanger.queueCmd(command(1));
    ASSERT_TRUE(waitFor(responses, 1));
    Ost::AbstractDEProtocol *engine = exchanger.engineFor(ptys.a());
    EXPECT_EQ(engine->uniqueId(), device.messages.uniqueId());

    // Type 0 without "RES" is a message of the device's own, not a poll answer.
    BasicHeader poll;
    poll.setUniqueId(device.messages.uniqueId());
    device.sendPayload(poll.toByteArray());
    ASSERT_TRUE(nonResponses.wait(20000));
    EXPECT_EQ(nonResponses.at(0).at(0).toByteArray(), poll.toByteArray());
    ASSERT_EQ(from.size(), 1);
    EXPECT_TRUE(from.at(0) == Ost::ConnectionInfo::fromPortLocation(ptys.a()))
        << from.at(0).toString().toStdString();
    EXPECT_TRUE(exchanger.reportedConnection() == Ost::ConnectionInfo()) << "named only while it tells";

    // Short payloads have no header.
    device.sendPayload(QByteArray(8, '\0'));
    device.sendPayload(QByteArray(11, '\x01'));
    device.sendPayload(device.messages.notification(10, 0));
    ASSERT_TRUE(nonResponses.wait(20000));
    EXPECT_EQ(log.matching(QStringLiteral("has no BasicHeader")),
              (QStringList{QStringLiteral("Received packet (size= 8 ) has no BasicHeader. Ignoring."),
                           QStringLiteral("Received packet (size= 11 ) has no BasicHeader. Ignoring.")}));

    // Type 0 with "RES" reaches the engine's unique-id check: while the device answers, another id is noise.
    device.silent = true;
    const DeviceCommand held = command(2);
    exchanger.queueCmd(held);
    ASSERT_TRUE(frames.wait(20000));
    poll.setFlag(BasicHeader::RES);
    poll.setUniqueId(0x999);
    device.sendPayload(poll.toByteArray());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.count(QStringLiteral("Dropping a frame of 0x999")) == 1; }, 20000));
    EXPECT_TRUE(timedOut.isEmpty());
    EXPECT_EQ(exchanger.engineFor(ptys.a()), engine);
}

TEST_F(SlipExchanger, SilenceTimesCommandsOutButKeepsThePort)
{
    device.silent = true;
    const DeviceCommand cmd = command(1);
    exchanger.queueCmd(cmd);
    ASSERT_TRUE(timedOut.wait(20000));
    EXPECT_EQ(timedOut.at(0).at(0).value<DeviceCommand>(), cmd);
    EXPECT_EQ(frames.size(), 4);
    EXPECT_EQ(busy.size(), 2);
    EXPECT_TRUE(exchanger.isPortOpen(ptys.a()));
    EXPECT_NE(exchanger.engineFor(ptys.a()), nullptr);
}

// A frame of another unique id while the port's device answers is a corrupted frame or noise: dropped, as on
// UDP, whatever it is (an answer to the command in flight, a poll answer, a message of its own). Only after
// the device has been silent for the connection time-out is another id a new device on the line, which
// closes the port.
TEST_F(SlipExchanger, AnotherUniqueIdIsDroppedWhileTheDeviceAnswers)
{
    LogCapture log;
    exchanger.setEngineTimings({300, 5000});
    exchanger.queueCmd(command(1));
    ASSERT_TRUE(waitFor(responses, 1));
    Ost::AbstractDEProtocol *engine = exchanger.engineFor(ptys.a());
    ASSERT_NE(engine, nullptr);

    OstTest::ScriptedDevice other(0xAAAA);
    device.silent = true;
    const DeviceCommand held = command(2);
    exchanger.queueCmd(held);
    ASSERT_TRUE(frames.wait(20000));
    const QByteArray heldWire = held.header()->toByteArray();
    device.sendPayload(other.answer(heldWire));
    device.sendPayload(other.pollAnswer());
    device.sendPayload(other.notification(10, 0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.count(QStringLiteral("Dropping a frame of 0xaaaa")) == 3; }, 20000));
    EXPECT_TRUE(timedOut.isEmpty());
    EXPECT_TRUE(exchanger.isPortOpen(ptys.a()));
    EXPECT_EQ(exchanger.engineFor(ptys.a()), engine);
    EXPECT_EQ(engine->uniqueId(), 0x4321u);
    // The device's own answer still ends the command.
    device.sendPayload(device.messages.answer(heldWire));
    ASSERT_TRUE(waitFor(responses, 2));
    EXPECT_EQ(responses.at(1).at(0).value<DeviceCommand>(), held);

    // Silent for the connection time-out: another device took the line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->acceptsUniqueId(0xAAAA); }, 20000));
    const DeviceCommand next = command(3);
    exchanger.queueCmd(next);
    ASSERT_TRUE(waitFor(frames, 3));
    device.sendPayload(other.answer(next.header()->toByteArray()));
    ASSERT_TRUE(waitFor(timedOut, 1));
    EXPECT_EQ(timedOut.at(0).at(0).value<DeviceCommand>(), next);
    EXPECT_EQ(log.count(QStringLiteral("Unexpected onlineStateChanged: 0x4321")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Lost connection to ") + ptys.nameA()), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(exchanger.isPortOpen(ptys.a()));
    EXPECT_EQ(exchanger.engineFor(ptys.a()), nullptr);

    // The next command opens the port afresh, for the new device.
    device.silent = false;
    device.messages.setUniqueId(0xAAAA);
    exchanger.queueCmd(command(4));
    ASSERT_TRUE(waitFor(responses, 3));
    EXPECT_EQ(log.count(QStringLiteral("Creating protocol for port ") + ptys.nameA()), 2);
    EXPECT_EQ(exchanger.engineFor(ptys.a())->uniqueId(), 0xAAAAu);
}

// Whatever is on the line (a broken device, a wrong baud rate), the port is a sender of its own: the lines
// its frames make are limited like any peer's, while the device's answers to the program's commands are not.
TEST_F(SlipExchanger, JunkOnTheLineIsLimitedAsOneSender)
{
    OstTest::FileLog file;
    exchanger.queueCmd(command(1));
    ASSERT_TRUE(waitFor(responses, 1));
    // Each kind of junk the checks of a frame tell: another port, a wrong length, a bad checksum, no header,
    // and frames of another id.
    QByteArray badLength = SerialDevice::frame(QByteArray(20, 'x'));
    badLength[5] = char(badLength.at(5) + 1);
    QByteArray badSum = SerialDevice::frame(QByteArray(20, 'x'));
    badSum[7] = char(badSum.at(7) ^ 0x55);
    OstTest::ScriptedDevice other(0xAAAA);
    const QByteArray junk[] = {SerialDevice::slip(SerialDevice::frame("abc", 5001, 7)),
                               SerialDevice::slip(badLength), SerialDevice::slip(badSum),
                               SerialDevice::slip(SerialDevice::frame(QByteArray(9, '\x01'))),
                               SerialDevice::slip(SerialDevice::frame(other.notification(10, 0)))};
    QByteArray burst;
    for (int i = 0; i < 200; ++i)
        burst += junk[i % 5];
    device.sendRaw(burst);
    // The device still answers, and its answers are written whole.
    for (int i = 0; i < 30; ++i)
        exchanger.queueCmd(command(quint16(100 + i)));
    ASSERT_TRUE(waitFor(responses, 31));
    const QStringList lines = file.lines();
    const int junkLines = lines.filter(QStringLiteral("Ignoring packet")).size() +
                          lines.filter(QStringLiteral("Bad UDP checksum")).size() +
                          lines.filter(QStringLiteral("has no BasicHeader")).size() +
                          lines.filter(QStringLiteral("Dropping a frame of")).size();
    EXPECT_EQ(junkLines, Ost::SenderLogLimit::DefaultBurst);
    EXPECT_GE(lines.filter(QStringLiteral("Reporting response")).size(), 31);
}

TEST_F(SlipExchanger, PathThatCannotBeOpened)
{
    LogCapture log;
    const QString path = QStringLiteral("/nonexistent/ttyQ");
    const DeviceCommand cmd = command(1, path);
    exchanger.queueCmd(cmd);
    ASSERT_EQ(timedOut.size(), 1) << "reported before any later event";
    EXPECT_EQ(timedOut.at(0).at(0).value<DeviceCommand>(), cmd);
    EXPECT_EQ(log.count(QStringLiteral("Unable to connect to ttyQ")), 1);
    EXPECT_TRUE(busy.isEmpty());
    exchanger.queueCmd(command(2, path));
    EXPECT_EQ(timedOut.size(), 2);
    EXPECT_EQ(log.count(QStringLiteral("Open failed:")), 2);
}
