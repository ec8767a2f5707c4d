// Many requests out on one communicator at once, as when thousands of senders are heard in a burst and each
// is asked for its device data, and every one times out. Each report reaches the request of its command
// alone: the calls queued for the time-outs stay one per request (queued_events equals the range; reports
// that went to every request queued the square of it, 10^8 for 10,000), and a time-out costs a request under
// 10 us at 10,000 requests (about 2 us at 300; the rest is the caches).

#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/transport/connectioninfo.h"
#include "core/device/transport/devicecommunicator.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "ost_device_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    return instance;
}

// Takes every command; the benchmark plays the engine.
class SilentCommunicator : public Ost::DeviceCommunicator
{
public:
    std::vector<Ost::DeviceCommand> queued;
    void queueCmd(Ost::DeviceCommand cmd) override { queued.push_back(cmd); }
    void cancelCmd(Ost::DeviceCommand) override {}
};

// Counts the queued calls that reach the requests.
struct QueuedCalls : QObject
{
    long count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

void TimeOuts(benchmark::State &state)
{
    app();
    const int n = int(state.range(0));
    long queuedEvents = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SilentCommunicator comm;
        QueuedCalls calls;
        app().installEventFilter(&calls);
        int ended = 0;
        for (int i = 0; i < n; ++i) {
            const QHostAddress address(quint32(0x7F140000u + quint32(i)));
            Ost::V2DeviceCommandFactory factory(1, Ost::ConnectionInfo(address));
            auto *request = new Ost::RetrieveDeviceDataRequest(&factory, &comm);
            QObject::connect(request, &Ost::AbstractRequest::failed, [&ended] { ++ended; });
            request->send();
        }
        QCoreApplication::processEvents();
        calls.count = 0;
        state.ResumeTiming();
        for (const Ost::DeviceCommand &cmd : comm.queued)
            Q_EMIT comm.cmdTimedOut(cmd);
        while (ended < n)
            QCoreApplication::processEvents();
        state.PauseTiming();
        queuedEvents = calls.count;
        app().removeEventFilter(&calls);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["per_request"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["queued_events"] = double(queuedEvents);
}

} // namespace

BENCHMARK(TimeOuts)->Arg(300)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
