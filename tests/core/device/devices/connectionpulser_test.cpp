/*
 * Runs a ConnectionPulser against a test device and judges it from two sides: the state signals it
 * emits and the pulse requests that reach the device. A test first scripts the answers through the
 * device's rejections and silentTypes, then starts pulsing, waits for a state and reads both
 * records. State changes caused by a start or stop are visible as soon as the call returns, while
 * messages and answers need the event loop to run.
 */
#include "core/device/devices/connectionpulser.h"

#include "core/device/requests/simplecommandrequest.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/testdevice.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using Ost::ConnectionPulser;

namespace {

constexpr quint8 PulseType = 9;
// Interval long enough that no further tick falls into a test, so the pulses counted there come
// from explicit starts and stops.
constexpr int NoTick = 600000;

class Pulser : public ::testing::Test
{
protected:
    // Pulse payloads the device received: (force, time-out, period).
    QList<std::tuple<int, int, int>> pulses() const
    {
        QList<std::tuple<int, int, int>> out;
        for (const QByteArray &m : device.comm.device.received) {
            const Ost::BasicHeader h(m);
            if (h.messageType() == PulseType && !h.flag(Ost::BasicHeader::RES)) {
                // The time-out is little-endian: bytes 58 1b (hex) give 88 + 27 * 256 = 7000. The
                // quint8 casts keep bytes above 127 from turning negative.
                const QByteArray p = h.payload();
                out << std::make_tuple(int(p.at(1)), int(quint8(p.at(2)) | quint8(p.at(3)) << 8),
                                       int(quint8(p.at(4))));
            }
        }
        return out;
    }
    void waitForState(ConnectionPulser::ConnectionState state)
    {
        // Fifty waits of 200 ms allow about 10 seconds. A signal ends a wait early but may report
        // another state, so the state is read again each round.
        for (int i = 0; i < 50 && pulser->connectionState() != state; ++i)
            states.wait(200);
        ASSERT_EQ(pulser->connectionState(), state);
        // The finished pulse goes away through the event loop, as it long has by the next tick.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static std::pair<int, int> at(const QSignalSpy &spy, int i)
    {
        return {int(spy.at(i).at(0).value<ConnectionPulser::ConnectionState>()),
                int(spy.at(i).at(1).value<ConnectionPulser::ErrorCode>())};
    }

    // Declaration order matters: the pulser needs the device, and the spy needs the pulser and
    // must exist before the first start to record its Connecting.
    OstTest::TestDevice device{1, 10};
    ConnectionPulser *pulser = new ConnectionPulser(&device);
    QSignalSpy states{pulser, &ConnectionPulser::connectionStateChanged};
};

} // namespace

TEST_F(Pulser, ConnectsHoldsAndReleases)
{
    pulser->setMonitoringPeriod(10);
    ASSERT_TRUE(pulser->startPulsing(NoTick, 7000, true));
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(at(states, 0),
              std::make_pair(int(ConnectionPulser::Connecting), int(ConnectionPulser::NoError)));
    waitForState(ConnectionPulser::Connected);
    EXPECT_TRUE(pulser->isConnected());
    // A start while connected goes back to Connecting; the force flag served the first pulse only.
    pulser->startPulsing(NoTick, 7000, false);
    waitForState(ConnectionPulser::Connected);
    pulser->stopPulsing();
    EXPECT_EQ(at(states, states.size() - 1),
              std::make_pair(int(ConnectionPulser::Disconnected), int(ConnectionPulser::NoError)));
    // The release arrives after the Disconnected signal, so this polls. A forced pulse, an
    // unforced one and the all-zero release make three.
    QTRY_COMPARE(pulses().size(), 3);
    EXPECT_EQ(pulses(), (QList<std::tuple<int, int, int>>{{1, 7000, 10}, {0, 7000, 10}, {0, 0, 0}}));
    const int emitted = states.size();
    pulser->stopPulsing();
    EXPECT_EQ(states.size(), emitted);
}

TEST_F(Pulser, BusyDeviceMayBeTakenOver)
{
    // This is 3 with bit 16 set. The bit makes mayTakeOver() true; the plain 3 at the end of this
    // test leaves it false.
    device.comm.device.rejections[PulseType] = 0x00010003;
    pulser->startPulsing(NoTick, 7000, false);
    waitForState(ConnectionPulser::Disconnected);
    EXPECT_EQ(at(states, states.size() - 1).second, int(ConnectionPulser::PulseRejected));
    EXPECT_TRUE(pulser->mayTakeOver());
    // A stop for another reason clears it: BUSY without the bit, then a time-out.
    device.comm.device.rejections.clear();
    device.comm.device.silentTypes << PulseType;
    pulser->startPulsing(NoTick, 7000, true);
    // Already false before any answer can arrive, so the start itself clears it.
    EXPECT_FALSE(pulser->mayTakeOver());
    waitForState(ConnectionPulser::Disconnected);
    EXPECT_EQ(at(states, states.size() - 1).second, int(ConnectionPulser::PulseTimedOut));
    EXPECT_FALSE(pulser->mayTakeOver());

    device.comm.device.silentTypes.clear();
    device.comm.device.rejections[PulseType] = 3;
    pulser->startPulsing(NoTick, 7000, false);
    waitForState(ConnectionPulser::Disconnected);
    EXPECT_FALSE(pulser->mayTakeOver());
}

TEST_F(Pulser, GlitchEndsOnlyAConnectedPulser)
{
    // Without an answer the pulser stays in Connecting, where a glitch must not end it.
    device.comm.device.silentTypes << PulseType;
    pulser->startPulsing(NoTick, 7000, false);
    Q_EMIT device.actionGlitch();
    EXPECT_EQ(pulser->connectionState(), ConnectionPulser::Connecting);
    // A stop with the pulse in flight aborts it and sends one release.
    OstTest::LogCapture log;
    pulser->stopPulsing();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("ConnectionPulse aborted.")), 1);
    // A silent device still records what it receives: the unanswered pulse and the release.
    QTRY_COMPARE(pulses().size(), 2);

    device.comm.device.silentTypes.clear();
    pulser->startPulsing(NoTick, 7000, false);
    waitForState(ConnectionPulser::Connected);
    const int before = pulses().size();
    Q_EMIT device.actionGlitch();
    EXPECT_EQ(at(states, states.size() - 1),
              std::make_pair(int(ConnectionPulser::Disconnected), int(ConnectionPulser::ActionGlitch)));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Unlike stopPulsing(), a glitch ends the connection without sending a release.
    EXPECT_EQ(pulses().size(), before);
}

TEST_F(Pulser, TicksSkipWhileAPulseIsInFlight)
{
    device.comm.device.silentTypes << PulseType;
    OstTest::LogCapture log;
    ASSERT_TRUE(pulser->startPulsing(NoTick, 7000, true));
    // A null return tells the caller that no new pulse was queued.
    EXPECT_EQ(pulser->startPulsing(NoTick, 7000, true), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Skipping LiveModePulse...")), 1);
    pulser->stopPulsing();
}

// A pulse every few seconds for as long as the device is connected: its start is logged, not each pulse.
TEST_F(Pulser, PulsesAreNotLoggedOneByOne)
{
    OstTest::LogCapture log;
    ASSERT_TRUE(pulser->startPulsing(10, 7000, true));
    QTRY_VERIFY_WITH_TIMEOUT(pulses().size() >= 4, 20000);
    pulser->stopPulsing();
    // A time-out of 0 marks the release, so the log counts below cover the run from start to stop.
    QTRY_VERIFY_WITH_TIMEOUT(!pulses().isEmpty() && std::get<1>(pulses().last()) == 0, 20000);
    EXPECT_EQ(log.count(QStringLiteral("Start pulsing")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Queueing")), 0) << log.all().join('\n').toStdString();
}
