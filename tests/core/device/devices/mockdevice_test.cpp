// The mock device and its communicator: answers in queue order from the event loop, cancels, offline
// time-outs and the error answers of a throwing packet handler.

#include "core/device/devices/mockdevice.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/exception.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testmockdevice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Ost;
using OstTest::TestMockDevice;

namespace {

// n is narrowed to quint8, so it must stay within 0 to 255 for two calls to carry different
// numbers. The test uses 1 to 3.
DeviceCommand mockCommand(TestMockDevice &dev, int n)
{
    return dev.commandFactories().first()->identify(quint8(n));
}

// The request has already been sent when it is returned, so callers connect to its signals
// afterwards. That loses nothing because the communicator answers from the event loop and not
// while a command is being queued.
SimpleCommandRequest *identifyRequest(TestMockDevice &dev)
{
    auto *r = new SimpleCommandRequest(
        &dev, [](AbstractDeviceCommandFactory *f) { return QList<DeviceCommand>{f->identify(0)}; });
    r->send();
    return r;
}

} // namespace

TEST(MockDevice, AnswersInQueueOrderOneDelayApart)
{
    TestMockDevice dev(&binaryTestRepo());
    dev.setResponseDelay(5);
    MockCommunicator *comm = qobject_cast<MockCommunicator *>(dev.communicator());
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->responseDelay(), 5);
    QList<DeviceCommand> answered;
    QList<qint64> at;
    QElapsedTimer clock;
    QObject::connect(comm, &DeviceCommunicator::receivedResponse,
                     [&](DeviceCommand c, AbstractHeaderPtr, QByteArray) {
                         answered << c;
                         at << clock.elapsed();
                     });
    const DeviceCommand a = mockCommand(dev, 1), b = mockCommand(dev, 2), c = mockCommand(dev, 3);
    clock.start();
    comm->queueCmd(a);
    comm->queueCmd(b);
    comm->queueCmd(c);
    // Taking b out while it still waits must leave a and c in place. b gets no answer and does not
    // reach the device, which is why received holds two commands at the end.
    comm->cancelCmd(b);
    comm->cancelCmd(b);              // not queued any more: ignored
    EXPECT_TRUE(answered.isEmpty()); // never inside queueCmd
    QSignalSpy timedOut(comm, &DeviceCommunicator::cmdTimedOut);
    // Runs the event loop for at most 200 turns of 5 ms, about a second, and stops at two answers.
    // If b were still answered, the list would be a, b and the next comparison would fail.
    for (int i = 0; i < 200 && answered.size() < 2; ++i)
        QTest::qWait(5);
    ASSERT_EQ(answered, (QList<DeviceCommand>{a, c}));
    // Each answer a full delay after the previous one (only lower bounds: no timing is asserted above).
    EXPECT_GE(at[0], 4);
    // The bound is 1 ms under the 5 ms delay. Answers sent together in one turn would differ by
    // about 0 ms and fail.
    EXPECT_GE(at[1] - at[0], 4);
    QTest::qWait(20);
    EXPECT_EQ(answered.size(), 2);
    EXPECT_EQ(timedOut.count(), 0);
    EXPECT_EQ(dev.received.size(), 2);
}

TEST(MockDevice, OnlineStateAndIdentity)
{
    TestMockDevice dev(&binaryTestRepo());
    QSignalSpy online(&dev, &Device::onlineStateChanged);
    QSignalSpy data(&dev, &Device::receivedDeviceData);
    EXPECT_TRUE(dev.isOnline());
    // The device starts online, so setting the same state again emits nothing.
    dev.setOnline(true);
    EXPECT_EQ(online.count(), 0);
    dev.setOnline(false);
    EXPECT_EQ(online.count(), 1);
    EXPECT_EQ(data.count(), 0);
    EXPECT_FALSE(dev.isOnline());
    EXPECT_EQ(dev.onlineStates(), QBitArray(1, false));
    // Only the return to online announces device data; going offline above emitted the state
    // change alone.
    dev.setOnline(true);
    EXPECT_EQ(online.count(), 2);
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(dev.componentCount(), 1);
    EXPECT_EQ(dev.commandFactories().size(), 1);
    EXPECT_TRUE(dev.connectionInfo().address().isNull());
    EXPECT_NE(dev.binaryConverter(), nullptr);
    EXPECT_EQ(dev.deviceDataEntryForSubmission("abc", 0), QByteArray("abc"));
}

TEST(MockDevice, OfflineCommandsTimeOutOnePerTick)
{
    TestMockDevice dev(&binaryTestRepo());
    // Set before the request is sent, so the command finds the device offline. The request then
    // ends by time-out without finishing, and received stays empty.
    dev.setOnline(false);
    const OstTest::Outcome o = OstTest::runRequest(identifyRequest(dev));
    EXPECT_TRUE(o.ended);
    EXPECT_FALSE(o.finished);
    EXPECT_EQ(o.reason, AbstractRequest::TimedOut);
    EXPECT_TRUE(dev.received.isEmpty());
}

TEST(MockDevice, ErrorOfACodeNamesTheCode)
{
    const MockDeviceError bad(DeviceErrorCode::BadRequest);
    const MockDeviceError copy = bad;
    EXPECT_STREQ(copy.what(), "BAD_REQUEST");
    EXPECT_EQ(copy.errorCode().value(), 1u);
    // The temporary lives until the comparison is done, so the pointer from what() is still valid
    // there.
    EXPECT_STREQ(MockDeviceError(DeviceErrorCode(2)).what(), "UNKNOWN_RESOURCE");
    EXPECT_STREQ(MockDeviceError(DeviceErrorCode::Internal).what(), "INTERNAL");
    EXPECT_EQ(MockDeviceError(DeviceErrorCode::Internal).text(), QStringLiteral("INTERNAL"));
}

TEST(MockDevice, ThrowingHandlersAnswerWithErrorCodes)
{
    struct Case
    {
        const char *what;
        std::function<void()> raise;
        quint16 code;
        // Text expected exactly once in the log. An empty string skips that check, which here
        // leaves only the standard exception to be looked up.
        const char *warning;
    } cases[] = {
        {"mock error 1", [] { throw MockDeviceError(DeviceErrorCode::BadRequest); },
         DeviceErrorCode::BadRequest, ""},
        {"mock error 4", [] { throw MockDeviceError(4, QStringLiteral("full")); },
         DeviceErrorCode::OutOfResource, ""},
        {"core exception", [] { throw IllegalCusConValue(QStringLiteral("x")); }, DeviceErrorCode::Internal,
         ""},
        {"standard exception", [] { throw std::runtime_error("bug"); }, DeviceErrorCode::Internal,
         "Mock device packet handler threw"},
    };
    for (const Case &k : cases) {
        // A fresh device for each case; 0x1234 must come back as the unique id of the answer
        // header.
        TestMockDevice dev(&binaryTestRepo(), 0x1234);
        dev.handler = [&](const DeviceCommand &) -> MockDevice::Response {
            k.raise();
            return {};
        };
        AbstractHeaderPtr answer;
        QObject::connect(dev.communicator(), &DeviceCommunicator::receivedResponse,
                         [&](DeviceCommand, AbstractHeaderPtr h, QByteArray) { answer = h; });
        OstTest::LogCapture log;
        auto *request = identifyRequest(dev);
        DeviceErrorCode seen;
        // The code is picked up while failed is being emitted; the outcome below is only asked for
        // the reason.
        QObject::connect(request, &AbstractRequest::failed, [&] { seen = request->deviceErrorCode(); });
        const OstTest::Outcome o = OstTest::runRequest(request);
        EXPECT_EQ(o.reason, AbstractRequest::Rejected) << k.what;
        EXPECT_EQ(seen.code(), k.code) << k.what;
        ASSERT_TRUE(answer) << k.what;
        EXPECT_TRUE(answer->flag(BasicHeader::RES)) << k.what;
        EXPECT_FALSE(answer->flag(BasicHeader::EXP)) << k.what;
        EXPECT_EQ(answer->uniqueId(), 0x1234u) << k.what;
        if (*k.warning) {
            EXPECT_EQ(log.count(QString::fromLatin1(k.warning)), 1) << k.what;
        }
    }
}
