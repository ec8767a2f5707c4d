/*
 * Drives the command engine through a fake exchanger that records what is sent, while the tests
 * play the device by passing datagrams to onDatagram or bare ids to onUniqueIdSeen. Commands queue
 * up with one under way at a time; it ends with its final answer, when its resends run out, or
 * when everything held is failed at once. Beside that runs the supervision of the connection,
 * which reports the device offline after silence and online again at its next sign of life. Spies
 * on the signals must exist before the step they observe, and the long waits are only upper
 * bounds, as they return on the signal.
 */
#include "core/device/protocol/abstractdeprotocol.h"

#include "core/device/protocol/connectionwatch.h"
#include "tests/core/device/support/enginefixture.h"
#include "tests/core/device/support/logcapture.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>
#include <vector>

using Ost::AbstractDEProtocol;
using Ost::BasicHeader;
using Ost::DeviceCommand;
using OstTest::LogCapture;

namespace {

// Adds nothing to the shared fixture; it only gives the tests of this file a suite name of their
// own, since TEST_F takes the suite's name from the class.
class EngineBase : public OstTest::EngineTest
{
};

} // namespace

// Builds the engine directly instead of through the fixture, so the values are those a new engine
// starts with. Until a device has been seen, the unique id has all 32 bits set.
TEST(EngineDefaults, PartTimings)
{
    OstTest::FakeExchanger exchanger;
    Ost::V2DataExchangerProtocol engine(&exchanger);
    EXPECT_EQ(engine.connectionTimeout(), 5000);
    EXPECT_EQ(engine.currentTimeout(), 500);
    EXPECT_EQ(engine.uniqueIdText(), QStringLiteral("0xffffffff"));
    EXPECT_FALSE(engine.isBusy());
}

TEST_F(EngineBase, OneCommandAtATimeInQueueOrder)
{
    const DeviceCommand first = command(1), second = command(2);
    engine.queueCmd(first);
    engine.queueCmd(second);
    // An idle engine sends from within queueCmd, so the first datagram is there without running
    // the event loop. The second command is neither sent nor prepared while the first is under
    // way.
    ASSERT_EQ(exchanger.sent.size(), 1);
    EXPECT_EQ(exchanger.sent.at(0), wire(first));
    EXPECT_EQ(exchanger.prepared.size(), 1);
    EXPECT_TRUE(engine.isBusy());

    // A non-final answer does not end it; the final one does, and the next goes out.
    engine.onDatagram(device.answer(wire(first), {BasicHeader::EXP}));
    EXPECT_EQ(responses.size(), 0);
    engine.onDatagram(device.answer(wire(first)));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).at(0).value<DeviceCommand>(), first);
    EXPECT_EQ(responses.at(0).at(1).value<Ost::AbstractHeaderPtr>()->sequenceNumber(), 1);
    ASSERT_EQ(exchanger.sent.size(), 2);
    EXPECT_EQ(exchanger.sent.at(1), wire(second));

    engine.onDatagram(device.answer(wire(second)));
    EXPECT_EQ(responses.size(), 2);
    EXPECT_FALSE(engine.isBusy());

    // A repeated answer to the last command is reported again for it.
    engine.onDatagram(device.answer(wire(second)));
    EXPECT_EQ(responses.size(), 3);
    EXPECT_EQ(responses.at(2).at(0).value<DeviceCommand>(), second);
}

// One send and three resends make four datagrams, all identical, so the device can recognise the
// repeats. Each of the four times out, hence four log lines, but only the last time-out is
// reported for the command.
TEST_F(EngineBase, SilentDeviceGetsThreeResendsThenTheCommandTimesOut)
{
    LogCapture log;
    const DeviceCommand cmd = command(7);
    QSignalSpy sentSpy(&exchanger, &OstTest::FakeExchanger::cmdSent);
    engine.queueCmd(cmd);
    ASSERT_TRUE(timedOut.wait(20000));
    EXPECT_EQ(exchanger.sent.size(), 4);
    for (const QByteArray &datagram : exchanger.sent)
        EXPECT_EQ(datagram, wire(cmd));
    EXPECT_EQ(sentSpy.size(), 4);
    ASSERT_EQ(timedOut.size(), 1);
    EXPECT_EQ(timedOut.at(0).at(0).value<DeviceCommand>(), cmd);
    const QStringList resends = log.matching(QStringLiteral("Resend"));
    ASSERT_EQ(resends.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(resends.at(i).endsWith(QStringLiteral("(try # %1 cmd )").arg(i + 1)))
            << resends.at(i).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("timed out after")), 4);
    EXPECT_FALSE(engine.isBusy());
}

TEST_F(EngineBase, AnswerAfterAResendStillEndsTheCommand)
{
    QSignalSpy sentSpy(&exchanger, &OstTest::FakeExchanger::cmdSent);
    const DeviceCommand cmd = command(3);
    engine.queueCmd(cmd);
    // The first send already happened inside queueCmd, and wait() counts only signals that arrive
    // while it waits. What it returns on is therefore the first resend, with two datagrams out.
    ASSERT_TRUE(sentSpy.wait(20000));
    EXPECT_EQ(exchanger.sent.size(), 2);
    engine.onDatagram(device.answer(wire(cmd)));
    EXPECT_EQ(responses.size(), 1);
    EXPECT_EQ(timedOut.size(), 0);
}

TEST_F(EngineBase, NotReadyFailsAtOnceWithoutSending)
{
    LogCapture log;
    exchanger.ready = false;
    engine.queueCmd(command(1));
    // Since wait() needs a new signal, this also shows that the failure is not reported from
    // inside queueCmd: a caller gets it later, from the event loop, even when nothing could be
    // sent.
    ASSERT_TRUE(timedOut.wait(20000));
    EXPECT_TRUE(exchanger.sent.isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("Forcing timeout, not ready for")),
              QStringList{QStringLiteral("Forcing timeout, not ready for 127.0.0.1")});
    EXPECT_EQ(log.count(QStringLiteral("Resend")), 0);

    // Ready again: the next command gets its resends.
    exchanger.ready = true;
    engine.queueCmd(command(2));
    ASSERT_TRUE(timedOut.wait(20000));
    // One send and three resends, all from the second command: the forced time-out of the first
    // left no mark on the resend count.
    EXPECT_EQ(exchanger.sent.size(), 4);
}

TEST_F(EngineBase, AnswersToOtherCommandsAreNotReported)
{
    LogCapture log;
    engine.queueCmd(command(5));
    engine.onDatagram(device.answer(wire(command(6))));
    EXPECT_EQ(log.count(QStringLiteral("Reporting unasked response:")), 1);
    // A discovery answer is not even logged.
    engine.onDatagram(device.answer(wire(command(6, {}, {}, 0))));
    EXPECT_EQ(log.count(QStringLiteral("Reporting unasked response:")), 1);
    EXPECT_EQ(responses.size(), 0);
    // An answer that doesn't match leaves the command under way untouched, so its own answer can
    // still end it.
    EXPECT_TRUE(engine.isBusy());
}

TEST_F(EngineBase, CancelRemovesAQueuedCommandSilently)
{
    LogCapture log;
    const DeviceCommand first = command(1), second = command(0x2A), third = command(3);
    engine.queueCmd(first);
    engine.queueCmd(second);
    engine.queueCmd(third);
    // The first command is still unanswered, so the second is only queued and can be taken out
    // without trace. When the first ends, the third follows directly and no time-out is reported
    // for the removed one.
    engine.cancelCmd(second);
    EXPECT_EQ(log.matching(QStringLiteral("Cancelled cmd")),
              QStringList{QStringLiteral("Cancelled cmd seqNumber: 0x2a")});
    engine.onDatagram(device.answer(wire(first)));
    ASSERT_EQ(exchanger.sent.size(), 2);
    EXPECT_EQ(exchanger.sent.at(1), wire(third));
    EXPECT_EQ(timedOut.size(), 0);
}

// A command already sent can't be taken back. Cancelling it only drops its resends: it stays under
// way until its time-out and then fails after a single datagram instead of four.
TEST_F(EngineBase, CommandThatCannotBeAbortedFailsAtItsNextTimeout)
{
    LogCapture log;
    const DeviceCommand cmd = command(1);
    engine.queueCmd(cmd);
    engine.cancelCmd(cmd);
    EXPECT_EQ(log.count(QStringLiteral("could not be aborted.")), 1);
    ASSERT_TRUE(timedOut.wait(20000));
    EXPECT_EQ(exchanger.sent.size(), 1);

    // Cancelling a command that already finished changes nothing for the next one.
    engine.cancelCmd(cmd);
    EXPECT_EQ(log.count(QStringLiteral("could not be aborted.")), 1);
    engine.queueCmd(command(2));
    ASSERT_TRUE(timedOut.wait(20000));
    // One datagram from the cancelled command and four from the next one. A late cancel that stuck
    // to the engine would have cost the second command its resends and left the total at two.
    EXPECT_EQ(exchanger.sent.size(), 5);
}

TEST_F(EngineBase, OnlineSupervision)
{
    QSignalSpy started(&engine, &AbstractDEProtocol::newProtocolStarted);
    QSignalSpy online(&engine, &AbstractDEProtocol::onlineStateChanged);
    engine.onUniqueIdSeen(device.uniqueId());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(1).toUInt(), device.uniqueId());
    EXPECT_EQ(started.at(0).at(2).toInt(), 1);
    // The connection timer runs from construction: no online signal while it does.
    engine.onUniqueIdSeen(device.uniqueId());
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(online.size(), 0);

    // Answers a third of the time-out apart keep it online for many time-outs; each moves the deadline on.
    engine.setConnectionTimeout(300);
    QObject context;
    QTimer answers;
    int answered = 0;
    QObject::connect(&answers, &QTimer::timeout, &context, [&] {
        engine.onUniqueIdSeen(device.uniqueId());
        if (++answered == 12)
            answers.stop();
    });
    answers.start(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isActive(); }, 20000));
    EXPECT_EQ(online.size(), 0);
    EXPECT_TRUE(engine.isOnline());

    // Silence: offline, and the commands held fail (resends alone would not end them).
    engine.setMaxResends(1000);
    engine.queueCmd(command(1));
    engine.queueCmd(command(2));
    ASSERT_TRUE(online.wait(20000));
    ASSERT_EQ(online.size(), 1);
    EXPECT_EQ(online.at(0).at(1).toUInt(), device.uniqueId());
    EXPECT_FALSE(online.at(0).at(3).toBool());
    EXPECT_EQ(timedOut.size(), 2);
    EXPECT_FALSE(engine.isBusy());

    // The next datagram brings it back.
    engine.onDatagram(device.answer(wire(command(9))));
    ASSERT_EQ(online.size(), 2);
    EXPECT_TRUE(online.at(1).at(3).toBool());
    EXPECT_EQ(started.size(), 1);
}

TEST_F(EngineBase, AnotherUniqueIdIsAnotherDeviceOnlyOnceTheDeviceHasFallenSilent)
{
    LogCapture log;
    QSignalSpy started(&engine, &AbstractDEProtocol::newProtocolStarted);
    QSignalSpy online(&engine, &AbstractDEProtocol::onlineStateChanged);
    engine.onUniqueIdSeen(0x1234);
    const DeviceCommand cmd = command(4);
    engine.queueCmd(cmd);
    engine.queueCmd(command(5));

    // While the device answers, another id at its address is someone else: dropped, nothing it holds fails.
    const OstTest::ScriptedDevice other(0x5678);
    // The answer fits the command under way in everything but the sender's id, so only the check
    // of the id can keep it from ending the command.
    engine.onDatagram(other.answer(wire(cmd)));
    engine.onUniqueIdSeen(0x5678);
    EXPECT_EQ(engine.uniqueId(), 0x1234u);
    EXPECT_TRUE(online.isEmpty());
    EXPECT_TRUE(timedOut.isEmpty());
    engine.onDatagram(device.answer(wire(cmd)));
    ASSERT_EQ(responses.size(), 1);
    // Nor do the other's datagrams keep the device online.
    QObject pinger;
    QTimer ping;
    QObject::connect(&ping, &QTimer::timeout, &pinger, [&] {
        // The foreign id is offered only while the device counts as online. Once it is offline the
        // same call would make the engine take over the new id, which is to happen in the separate
        // step below.
        if (engine.isOnline())
            engine.onUniqueIdSeen(0x5678);
    });
    ping.start(ConnectionMs / 4);
    ASSERT_TRUE(online.wait(20000));
    ping.stop();
    EXPECT_EQ(online.at(0).at(1).toUInt(), 0x1234u);
    EXPECT_FALSE(online.at(0).at(3).toBool());
    // Just command 5, which went out when command 4 was answered and was held when the device fell
    // silent.
    EXPECT_EQ(timedOut.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("uniqueId changed")), 0);

    // Silent past the time-out, the address has a new device.
    engine.onUniqueIdSeen(0x5678);
    EXPECT_EQ(
        log.count(QStringLiteral("uniqueId changed from 0x1234 to 0x5678 . It seems we're not talking to the "
                                 "device we addressed.")),
        1);
    EXPECT_EQ(engine.uniqueId(), 0x5678u);
    ASSERT_EQ(online.size(), 3);
    EXPECT_EQ(online.at(2).at(1).toUInt(), 0x5678u);
    EXPECT_TRUE(online.at(2).at(3).toBool());
    EXPECT_EQ(started.size(), 1);
}

TEST_F(EngineBase, LongWaitExtendsTheConnectionTimer)
{
    LogCapture log;
    QSignalSpy online(&engine, &AbstractDEProtocol::onlineStateChanged);
    engine.onUniqueIdSeen(device.uniqueId());
    // A command may wait 30 seconds for its answer, far longer than the allowed silence. Without
    // the extension a device busy with such a command would be reported offline in the middle of
    // it.
    engine.setDefaultWaitTimeout(30000);
    engine.queueCmd(command(1));
    EXPECT_EQ(log.matching(QStringLiteral("Extending connection timeout to")),
              QStringList{QStringLiteral("Extending connection timeout to 30 seconds")});
    // Past the normal connection time-out the device is still online.
    EXPECT_FALSE(online.wait(2 * ConnectionMs));
    EXPECT_TRUE(engine.isBusy());
    // Answered, it is watched at its own time-out again: its silence is noticed then, long before the wait
    // would have ended.
    engine.onDatagram(device.answer(wire(command(1))));
    ASSERT_EQ(responses.size(), 1);
    // The bound of 20 seconds is shorter than the extended 30, so this passes only if the answer
    // has put the normal connection time-out back.
    ASSERT_TRUE(online.wait(20000));
    EXPECT_FALSE(online.at(0).at(3).toBool());
}

TEST_F(EngineBase, FailAllAndUnsupervisedEngines)
{
    QSignalSpy online(&engine, &AbstractDEProtocol::onlineStateChanged);
    engine.stopSupervision();
    // A minute of waiting keeps the commands from timing out by themselves during the test, so
    // both failures come from failAll. They are reported before it returns and in queue order, and
    // the second command fails without ever having been sent.
    engine.setDefaultWaitTimeout(60000);
    const DeviceCommand first = command(1), second = command(2);
    engine.queueCmd(first);
    engine.queueCmd(second);
    engine.failAll();
    ASSERT_EQ(timedOut.size(), 2);
    EXPECT_EQ(timedOut.at(0).at(0).value<DeviceCommand>(), first);
    EXPECT_EQ(timedOut.at(1).at(0).value<DeviceCommand>(), second);
    EXPECT_FALSE(engine.isBusy());
    EXPECT_EQ(exchanger.sent.size(), 1);
    // Unsupervised: silence and datagrams change no online state.
    engine.onDatagram(device.answer(wire(first)));
    EXPECT_FALSE(online.wait(2 * ConnectionMs));
    EXPECT_EQ(online.size(), 0);
}

TEST(EngineSupervision, EnginesOfAThreadGoOfflineEachAtItsOwnTimeUnderOneWatch)
{
    // The exchanger and the report list are declared before the engines and so outlive them: the
    // engines hold a pointer to the first, and their signals write to the second.
    OstTest::FakeExchanger exchanger;
    QList<std::pair<int, bool>> reports;
    std::vector<std::unique_ptr<Ost::V2DataExchangerProtocol>> engines;
    // The time-outs are not in ascending order, so the reports must follow the deadlines and not
    // the order in which the engines were added. Each engine's id equals its time-out, which lets
    // a report name its engine.
    for (int ms : {300, 100, 200, 150}) {
        auto engine = std::make_unique<Ost::V2DataExchangerProtocol>(&exchanger);
        engine->setConnectionTimeout(ms);
        engine->onUniqueIdSeen(quint32(ms));
        QObject::connect(engine.get(), &AbstractDEProtocol::onlineStateChanged,
                         [&reports](AbstractDEProtocol *, uint id, int, bool online) {
                             reports << std::make_pair(int(id), online);
                         });
        engines.push_back(std::move(engine));
    }
    EXPECT_EQ(Ost::ConnectionWatch::ofCurrentThread().watchedCount(), 4);
    // One is gone before its time.
    engines.at(3).reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 3; }, 20000));
    EXPECT_EQ(reports, (QList<std::pair<int, bool>>{{100, false}, {200, false}, {300, false}}));
    // An engine reported offline leaves the watch, so nothing is left to time until its device is
    // seen again.
    EXPECT_EQ(Ost::ConnectionWatch::ofCurrentThread().watchedCount(), 0);
    engines.at(1)->onUniqueIdSeen(100);
    EXPECT_EQ(reports.last(), std::make_pair(100, true));
    EXPECT_TRUE(engines.at(1)->isOnline());
    EXPECT_FALSE(engines.at(0)->isOnline());
}

// The watch is a thread's own: an engine watched from another thread ends a debug build.
TEST(EngineSupervision, AnEngineIsWatchedOnlyFromItsOwnThread)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "asserts are compiled out";
#else
    // The statement below starts a thread, so the "threadsafe" style is chosen: it runs the test
    // binary anew for the death check instead of going on in a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OstTest::FakeExchanger exchanger;
    Ost::V2DataExchangerProtocol engine(&exchanger);
    // The join makes the child process wait for the thread. If the assertion did not end it, the
    // statement would return normally and the test would fail. Setting the time-out and stopping
    // the supervision are checked separately, as both reach the watch.
    EXPECT_DEATH(std::thread([&engine] { engine.setConnectionTimeout(300); }).join(),
                 "connection watched from another thread");
    EXPECT_DEATH(std::thread([&engine] { engine.stopSupervision(); }).join(),
                 "connection watched from another thread");
#endif
}
