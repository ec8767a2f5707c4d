/*
 * Follows requests from send() to finished or failed, with a communicator that merely records the
 * commands queued and cancelled. A typical test sends a request, runs the event loop so that the
 * posted calls reach the recorder, and then emits the communicator's signals to play the device's
 * side. The order matters: before the events are processed, the recorder's list is empty and there
 * is no command to report on. Results are read through runRequest, the recorded cancellations and
 * the communicator's count of routes from commands to requests. Failure texts and the check of
 * answer flags are tested apart from this path.
 */
#include "core/device/requests/simplecommandrequest.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Ost::AbstractRequest;
using Ost::BasicHeader;
using Ost::DeviceCommand;
using OstTest::runRequest;

namespace {

// Records the calls that reach it; the test plays the engine by emitting the communicator's signals.
class RecordingCommunicator : public Ost::DeviceCommunicator
{
public:
    // Both keep the order of arrival, which the tests compare. They grow for the whole test, so a
    // test with several rounds clears them in between.
    QList<DeviceCommand> queued, cancelled;
    void queueCmd(DeviceCommand cmd) override { queued << cmd; }
    void cancelCmd(DeviceCommand cmd) override { cancelled << cmd; }
};

// A request of n commands from the device's factory (identify, one per call).
Ost::SimpleCommandRequest *identifyRequest(Ost::Device *device, int n)
{
    // n is captured by value, so the function stays valid after this call returns. It runs for
    // each entry in the device's factory list: with n = 2 and two entries the request expects 4
    // answers.
    return new Ost::SimpleCommandRequest(device, [n](Ost::AbstractDeviceCommandFactory *f) {
        QList<DeviceCommand> commands;
        for (int i = 0; i < n; ++i)
            commands << f->identify(quint8(i));
        return commands;
    });
}

// Derives the answer from the command's own header bytes, so that it fits that command. Without
// flags it counts as success; with ERR and a payload it is a rejection carrying an error code.
Ost::AbstractHeaderPtr answerTo(const DeviceCommand &cmd, std::initializer_list<int> flags = {},
                                const QByteArray &payload = {})
{
    OstTest::ScriptedDevice device;
    return QSharedPointer<BasicHeader>::create(device.answer(cmd.header()->toByteArray(), flags, payload));
}

class RequestLifeCycle : public ::testing::Test
{
protected:
    RequestLifeCycle() { device.commOverride = &comm; }
    // Declared before device and therefore destroyed after it, because device holds a pointer to
    // it from the constructor on.
    RecordingCommunicator comm;
    OstTest::TestDevice device;
};

} // namespace

TEST(AbstractRequest, FailureReasonTexts)
{
    EXPECT_EQ(AbstractRequest::failureReasonText(AbstractRequest::Aborted),
              QStringLiteral("The request has been aborted."));
    EXPECT_EQ(AbstractRequest::failureReasonText(AbstractRequest::Rejected),
              QStringLiteral("Request rejected by device."));
    EXPECT_EQ(AbstractRequest::failureReasonText(AbstractRequest::TimedOut),
              QStringLiteral("Request timed out."));
    EXPECT_EQ(AbstractRequest::failureReasonText(AbstractRequest::ProcessingError),
              QStringLiteral("Error processing request."));
    // A value outside the named reasons falls back to the general text.
    EXPECT_EQ(AbstractRequest::failureReasonText(AbstractRequest::FailureReason(9)),
              QStringLiteral("Error processing request."));
}

TEST_F(RequestLifeCycle, AnswersCountOnlyForOwnCommandsInListOrder)
{
    auto *request = identifyRequest(&device, 2);
    // Set before send(), and found again in the queued commands in place of the factory's default.
    request->setTimeout(1234);
    EXPECT_FALSE(request->isStarted());
    OstTest::LogCapture log;
    request->send();
    EXPECT_EQ(request->state(), Ost::BasicRequest::Queued);
    // Each command is logged as it is queued (the routine pulses alone are not).
    EXPECT_EQ(log.count(QStringLiteral("Queueing DeviceCommand(")), 2);
    EXPECT_TRUE(comm.queued.isEmpty()); // queued calls arrive later
    QCoreApplication::processEvents();
    ASSERT_EQ(comm.queued.size(), 2);
    EXPECT_EQ(comm.queued.at(0).commandTimeout(), 1234);
    EXPECT_EQ(request->expectedAnswers(), 2);

    Q_EMIT comm.cmdSent(comm.queued.at(0));
    // The sent report acts at once, without a turn of the event loop, unlike the other reports.
    EXPECT_EQ(request->state(), Ost::BasicRequest::Sent);
    // Another request's command changes nothing.
    const DeviceCommand stranger = device.factory.identify(9);
    Q_EMIT comm.receivedResponse(stranger, answerTo(stranger), {});
    Q_EMIT comm.cmdTimedOut(stranger);
    // This command is the request's own, so its progress is the one value expected in the outcome
    // below. The report is still waiting in the event queue when runRequest starts, and so is not
    // missed.
    Q_EMIT comm.cmdProgressed(comm.queued.at(1), 0.5);
    for (const DeviceCommand &cmd : comm.queued)
        Q_EMIT comm.receivedResponse(cmd, answerTo(cmd), {});
    const OstTest::Outcome outcome = runRequest(request);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.progress, QList<double>{0.5});
    // With both commands answered there is nothing left to withdraw.
    EXPECT_TRUE(comm.cancelled.isEmpty());
}

TEST_F(RequestLifeCycle, EndsWithTheirReasonAndWithdrawTheRest)
{
    struct Case
    {
        const char *name;
        std::function<void(RecordingCommunicator &)> act;
        AbstractRequest::FailureReason reason;
        // Commands neither answered nor the cause of the failure. Of three, a rejection or
        // time-out of one leaves 2; an answer to the third and a time-out of the first leave 1.
        int cancelled;
        // 0xFFFF is what the request reports when the device sent no error code, as after a
        // time-out.
        quint32 errorCode;
    };
    const Case cases[] = {
        {"rejection",
         [](RecordingCommunicator &c) {
             // The payload 03 00 01 00 is read as a little-endian 32-bit number, which gives
             // 0x00010003.
             Q_EMIT c.receivedResponse(
                 c.queued.at(0),
                 answerTo(c.queued.at(0), {BasicHeader::ERR}, QByteArray::fromHex("03000100")), {});
         },
         AbstractRequest::Rejected, 2, 0x10003},
        {"time-out", [](RecordingCommunicator &c) { Q_EMIT c.cmdTimedOut(c.queued.at(1)); },
         AbstractRequest::TimedOut, 2, 0xFFFF},
        {"answer of a later command, then a time-out",
         [](RecordingCommunicator &c) {
             // Answers may come out of order: this one counts although the first two commands are
             // still open.
             Q_EMIT c.receivedResponse(c.queued.at(2), answerTo(c.queued.at(2)), {});
             Q_EMIT c.cmdTimedOut(c.queued.at(0));
         },
         AbstractRequest::TimedOut, 1, 0xFFFF},
    };
    for (const Case &c : cases) {
        // The communicator is shared by all cases, and act() picks commands by index, so leftovers
        // would be taken for this case's commands.
        comm.queued.clear();
        comm.cancelled.clear();
        auto *request = identifyRequest(&device, 3);
        request->send();
        QCoreApplication::processEvents();
        ASSERT_EQ(comm.queued.size(), 3) << c.name;
        c.act(comm);
        Ost::DeviceErrorCode code;
        // Read inside the handler, while the request surely still exists. Connecting after act()
        // is early enough, because the reports wait in the event queue until runRequest.
        QObject::connect(request, &AbstractRequest::failed, [&] { code = request->deviceErrorCode(); });
        const OstTest::Outcome outcome = runRequest(request);
        EXPECT_FALSE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
        EXPECT_EQ(code.value(), c.errorCode) << c.name;
        // No command of an ended request is left to reach the device, nor a route to the request.
        QCoreApplication::processEvents();
        EXPECT_EQ(comm.cancelled.size(), c.cancelled) << c.name;
        EXPECT_EQ(comm.routedCommandCount(), 0) << c.name;
    }
}

TEST_F(RequestLifeCycle, AbortWithdrawsEveryPendingCommand)
{
    auto *idle = identifyRequest(&device, 1);
    QObject::connect(idle, &AbstractRequest::failed, [] { ADD_FAILURE() << "abort before send emitted"; });
    idle->abort();
    // An abort before send() emits nothing and does not end the request by itself, so the test
    // frees it.
    delete idle;

    // Aborted while its commands are on their way to the communicator: they follow, and so do their
    // withdrawals; the routes go at once.
    auto *queued = identifyRequest(&device, 2);
    queued->send();
    // Routes exist from send() on, before the commands have reached the communicator.
    EXPECT_EQ(comm.routedCommandCount(), 2);
    QSignalSpy queuedFailed(queued, &AbstractRequest::failed);
    queued->abort();
    // No events were processed since abort(), so failed is emitted from within the call.
    EXPECT_EQ(queuedFailed.size(), 1);
    EXPECT_EQ(comm.routedCommandCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(comm.queued.size(), 2);
    // The posted queue calls and cancellations both arrive, so the two lists match in content and
    // order.
    EXPECT_EQ(comm.cancelled, comm.queued);
    comm.queued.clear();
    comm.cancelled.clear();

    auto *request = identifyRequest(&device, 3);
    request->send();
    QCoreApplication::processEvents();
    Q_EMIT comm.receivedResponse(comm.queued.at(1), answerTo(comm.queued.at(1)), {});
    // Lets the request take in the answer to its second command. Without this turn, abort() would
    // still see three open commands and withdraw all of them.
    QCoreApplication::processEvents();
    QSignalSpy failed(request, &AbstractRequest::failed);
    request->abort();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).value<AbstractRequest::FailureReason>(), AbstractRequest::Aborted);
    EXPECT_EQ(comm.routedCommandCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(comm.cancelled.size(), 2);
    EXPECT_EQ(comm.cancelled.at(0), comm.queued.at(0));
    EXPECT_EQ(comm.cancelled.at(1), comm.queued.at(2));

    // Deleted with a command out: its route goes with it.
    auto *deleted = identifyRequest(&device, 1);
    deleted->send();
    QCoreApplication::processEvents();
    EXPECT_EQ(comm.routedCommandCount(), 1);
    delete deleted;
    EXPECT_EQ(comm.routedCommandCount(), 0);
    // Carries out deletions posted by deleteLater(), which processEvents() leaves pending outside
    // a running event loop. A null receiver means those of any object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(RequestLifeCycle, NothingToSendFailsOnTheNextTurn)
{
    OstTest::LogCapture log;
    struct Case
    {
        const char *name;
        std::function<Ost::SimpleCommandRequest *()> make;
    };
    const Case cases[] = {
        {"no command", [&] { return identifyRequest(&device, 0); }},
        {"headerless command",
         [&] {
             return new Ost::SimpleCommandRequest(&device, [](Ost::AbstractDeviceCommandFactory *) {
                 return QList<DeviceCommand>{DeviceCommand()};
             });
         }},
        {"no factory",
         [&] {
             // The list stays empty for the rest of the test, so this case has to be the last.
             device.factories.clear();
             return identifyRequest(&device, 1);
         }},
    };
    for (const Case &c : cases) {
        auto *request = c.make();
        // The failure is not emitted inside send() but on a later turn, so a caller can still
        // connect afterwards, as runRequest does here.
        request->send();
        const OstTest::Outcome outcome = runRequest(request);
        EXPECT_TRUE(outcome.ended) << c.name;
        EXPECT_EQ(outcome.reason, AbstractRequest::ProcessingError) << c.name;
    }
    EXPECT_TRUE(comm.queued.isEmpty());
    // Just the headerless command is logged this way; the other two cases have no command to
    // refuse.
    EXPECT_EQ(log.count(QStringLiteral("Refusing to queue a command without header")), 1);
}

TEST_F(RequestLifeCycle, ProgressOfAFinishedRequestIsOne)
{
    auto *request = identifyRequest(&device, 1);
    request->send();
    QCoreApplication::processEvents();
    Q_EMIT comm.cmdProgressed(comm.queued.at(0), 0.25);
    Q_EMIT comm.receivedResponse(comm.queued.at(0), answerTo(comm.queued.at(0)), {});
    // An impossible progress value, so that the check fails if the callback is not run.
    double atEnd = -1;
    const OstTest::Outcome outcome = runRequest<Ost::SimpleCommandRequest>(
        request, [&](Ost::SimpleCommandRequest *r) { atEnd = r->progress(); });
    // Reaching the end adds no progress report of 1; the final value shows only in progress().
    EXPECT_EQ(outcome.progress, QList<double>{0.25});
    EXPECT_EQ(atEnd, 1.0);
}

TEST_F(RequestLifeCycle, LocalAddressReplacesTheFactorys)
{
    auto *request = identifyRequest(&device, 2);
    // Has to precede send(), which hands the commands over with their address.
    request->setLocalAddress(QHostAddress(QStringLiteral("127.0.0.2")));
    request->send();
    QCoreApplication::processEvents();
    for (const DeviceCommand &cmd : comm.queued)
        EXPECT_EQ(cmd.localAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    // Two factories: the commands of both, the sum expected.
    device.factories << &device.factory;
    auto *both = identifyRequest(&device, 2);
    both->send();
    // The same factory is listed twice, and 2 commands from each entry make 4.
    EXPECT_EQ(both->expectedAnswers(), 4);
    both->abort();
    request->abort();
    QCoreApplication::processEvents();
}

TEST_F(RequestLifeCycle, UnsupportedAnswerFlags)
{
    // Exercised through a request that checks them: the device-data answer's flags byte must be 0.
    struct Probe : Ost::SimpleCommandRequest
    {
        using SimpleCommandRequest::checkFlags;
        using SimpleCommandRequest::SimpleCommandRequest;
    };
    // Flags, the bit numbers the caller supports, and whether the check passes. 0x50 has bits 4
    // and 6 set and both are listed; 0x01 has bit 0, which is not; 0x80 fails because nothing is
    // listed.
    const std::tuple<quint8, QList<int>, bool> cases[] = {{0x00, {}, true},
                                                          {0x10, {4, 6}, true},
                                                          {0x50, {4, 6}, true},
                                                          {0x01, {4, 6}, false},
                                                          {0x80, {}, false}};
    OstTest::LogCapture log;
    for (const auto &[flags, bits, ok] : cases) {
        // The empty function is no problem, as this request is not sent.
        auto *probe = new Probe(&device, {});
        bool failed = false;
        QObject::connect(probe, &AbstractRequest::failed, [&](AbstractRequest::FailureReason r) {
            failed = r == AbstractRequest::ProcessingError;
        });
        EXPECT_EQ(probe->checkFlags(flags, bits), ok) << int(flags);
        // Read straight after the call: a refused flag fails the request at once, with a
        // processing error.
        EXPECT_EQ(failed, !ok) << int(flags);
        if (ok)
            delete probe;
    }
    EXPECT_EQ(log.matching(QStringLiteral("Received unsupported CRT flags")),
              (QStringList{QStringLiteral("Received unsupported CRT flags 0b1"),
                           QStringLiteral("Received unsupported CRT flags 0b10000000")}));
    QCoreApplication::processEvents();
}

TEST_F(RequestLifeCycle, EachReportReachesOnlyTheRequestOfItsCommand)
{
    // Many requests out at once, as with many devices: a report is one call to one request.
    constexpr int Requests = 40;
    // Counts MetaCall events, by which Qt delivers queued calls. The filter returns false so that
    // the request still receives them.
    struct MetaCalls : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::MetaCall ? 1 : 0;
            return false;
        }
    } calls;
    QList<Ost::SimpleCommandRequest *> requests;
    int ended = 0;
    for (int i = 0; i < Requests; ++i) {
        auto *request = identifyRequest(&device, 1);
        QObject::connect(request, &AbstractRequest::failed, [&ended] { ++ended; });
        QObject::connect(request, &AbstractRequest::finished, [&ended] { ++ended; });
        request->send();
        requests << request;
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(comm.queued.size(), Requests);
    EXPECT_EQ(comm.routedCommandCount(), Requests);
    // Installed after the events above were processed, so that just the reports below are counted.
    for (Ost::SimpleCommandRequest *request : qAsConst(requests))
        request->installEventFilter(&calls);
    Q_EMIT comm.cmdSent(comm.queued.at(0));
    Q_EMIT comm.cmdProgressed(comm.queued.at(0), 0.5);
    Q_EMIT comm.cmdTimedOut(comm.queued.at(0));
    Q_EMIT comm.receivedResponse(comm.queued.at(1), answerTo(comm.queued.at(1)), {});
    QCoreApplication::processEvents();
    // Progress, time-out and answer: one queued call each; "sent" comes at once.
    EXPECT_EQ(calls.count, 3);
    EXPECT_EQ(ended, 2);
    // The time-out and the answer each removed one route, leaving 38.
    EXPECT_EQ(comm.routedCommandCount(), Requests - 2);
    // Starts at 2 because the first two requests have ended.
    for (int i = 2; i < Requests; ++i)
        Q_EMIT comm.cmdTimedOut(comm.queued.at(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, Requests);
    EXPECT_EQ(comm.routedCommandCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
