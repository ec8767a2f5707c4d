/*
 * Checks what a communicator promises across the event loop: calls by name, response signals and
 * routed reports arrive later, in order and with their arguments intact. A recording subclass
 * stands in for a real transport, so nothing is sent. The tests first check that nothing has
 * arrived, then run processEvents() and look at the result; without that call the queued events
 * would stay undelivered.
 */
#include "core/device/transport/devicecommunicator.h"

#include "core/log/senderloglimit.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

#include <gtest/gtest.h>

using Ost::DeviceCommand;

namespace {

// Records what reaches the overrides.
class CallRecordingCommunicator : public Ost::DeviceCommunicator
{
public:
    QStringList calls;
    void queueCmd(Ost::DeviceCommand cmd) override
    {
        calls << QStringLiteral("queue %1").arg(cmd.sequenceNumber());
    }
    void cancelCmd(Ost::DeviceCommand cmd) override
    {
        calls << QStringLiteral("cancel %1").arg(cmd.sequenceNumber());
    }
};

// The sequence number is what tells commands apart in the recorded calls; the other header fields
// keep their defaults.
DeviceCommand command(quint16 seq)
{
    auto h = QSharedPointer<Ost::BasicHeader>::create();
    h->setSequenceNumber(seq);
    return DeviceCommand(Ost::ConnectionInfo(QHostAddress::LocalHost), h);
}

} // namespace

TEST(DeviceCommunicator, QueuedCallsByNameArriveLaterAndInOrder)
{
    CallRecordingCommunicator comm;
    // A queued call copies its argument into an event and finds the type by the name written in
    // Q_ARG. With an unregistered type invokeMethod returns false, which the assertion would
    // catch. The subclass has no Q_OBJECT, so the method is found in the base's meta-object and
    // reaches the override as a virtual call.
    ASSERT_TRUE(QMetaObject::invokeMethod(&comm, "queueCmd", Qt::QueuedConnection,
                                          Q_ARG(Ost::DeviceCommand, command(1))));
    ASSERT_TRUE(QMetaObject::invokeMethod(&comm, "cancelCmd", Qt::QueuedConnection,
                                          Q_ARG(Ost::DeviceCommand, command(1))));
    EXPECT_TRUE(comm.calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(comm.calls, (QStringList{QStringLiteral("queue 1"), QStringLiteral("cancel 1")}));

    // The default route locks do nothing and are reachable by name.
    EXPECT_TRUE(QMetaObject::invokeMethod(&comm, "lockIp", Qt::DirectConnection,
                                          Q_ARG(QHostAddress, QHostAddress::LocalHost)));
    EXPECT_TRUE(QMetaObject::invokeMethod(&comm, "unlockIp", Qt::DirectConnection,
                                          Q_ARG(QHostAddress, QHostAddress::LocalHost)));
}

TEST(DeviceCommunicator, ResponsesTravelThroughQueuedConnections)
{
    CallRecordingCommunicator comm;
    // The lookup is by text, so the fully qualified spelling matters: a type registered only under
    // a shorter name would not be found here.
    EXPECT_TRUE(QMetaType::isRegistered(QMetaType::type("Ost::AbstractHeaderPtr")));
    EXPECT_TRUE(QMetaType::isRegistered(QMetaType::type("Ost::DeviceCommand")));
    EXPECT_TRUE(QMetaType::isRegistered(QMetaType::type("Ost::ConnectionInfo")));

    QObject receiver;
    int got = -1;
    QByteArray data;
    QObject::connect(
        &comm, &Ost::DeviceCommunicator::receivedResponse, &receiver,
        [&](DeviceCommand cmd, Ost::AbstractHeaderPtr header, QByteArray blockData) {
            got = header->sequenceNumber();
            data = blockData;
        },
        Qt::QueuedConnection);
    const DeviceCommand cmd = command(9);
    Q_EMIT comm.receivedResponse(cmd, cmd.header(), QByteArray("xy"));
    // Still the starting value, which shows that the emit did not run the lambda directly.
    EXPECT_EQ(got, -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(got, 9);
    EXPECT_EQ(data, QByteArray("xy"));
}

// A request handles its command's report in a queued call, after the datagram's or timer's scope has ended:
// what it logs about the answer still counts against the sender the report was made for, with the same
// trust. Outside any scope a report is the program's own.
TEST(DeviceCommunicator, AQueuedReportRunsInTheScopeItWasMadeIn)
{
    CallRecordingCommunicator comm;
    Ost::SenderLogLimit limit;
    QObject receiver;
    const DeviceCommand cmd = command(7);
    struct Seen
    {
        bool inScope = false;
        QString sender;
        bool limits = false;
    };
    QList<Seen> seen;
    comm.routeCommand(cmd, &receiver, [&](const Ost::DeviceCommunicator::CommandReport &) {
        const Ost::SenderLogScope *scope = Ost::SenderLogScope::current();
        // Copies the scope's values while the handler runs, since the scope may no longer exist
        // when the test compares them.
        seen.append({scope != nullptr, scope ? scope->sender() : QString(), scope && scope->limits()});
    });
    const std::function<void()> reports[] = {
        [&] { Q_EMIT comm.receivedResponse(cmd, cmd.header(), QByteArray()); },
        [&] { Q_EMIT comm.cmdTimedOut(cmd); },
        [&] { Q_EMIT comm.cmdRefused(cmd); },
        [&] { Q_EMIT comm.cmdProgressed(cmd, 0.5); },
    };
    // Each of the four reports is made twice, first inside a scope and then outside one. That
    // gives 4 * 2 = 8 entries in which even indexes carry the sender and odd ones have no scope.
    for (const auto &report : reports) {
        {
            const Ost::SenderLogScope scope(&limit, QStringLiteral("127.0.0.5"),
                                            Ost::SenderLogScope::LimitAlways);
            report();
        }
        report();
    }
    // No handler has run yet, although the scopes of the loop are already destroyed. What a
    // handler sees later must therefore have been carried along with its report.
    EXPECT_TRUE(seen.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 8);
    for (int i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.at(i).inScope, i % 2 == 0);
        EXPECT_EQ(seen.at(i).sender, i % 2 == 0 ? QStringLiteral("127.0.0.5") : QString());
        EXPECT_EQ(seen.at(i).limits, i % 2 == 0);
    }
    // A scope set up for a handler has to end with it, or later log lines would count against that
    // sender.
    EXPECT_EQ(Ost::SenderLogScope::current(), nullptr);
}
