// The device manager on its real exchanger hears many senders on loopback, one poll answer each, and asks
// every one for its device data. Nothing it does per sender may walk the others: hearing a sender costs
// about the same at 10,000 as at 300 (Senders/10000 per_sender within three times Senders/300).

#include "core/device/transport/ipdataexchanger.h"
#include "logic/devices/devicemanager.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/scripteddevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "ost_devices_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    return instance;
}

QByteArray pollAnswer(quint32 uniqueId)
{
    return OstTest::ScriptedDevice(uniqueId).pollAnswer();
}

void Senders(benchmark::State &state)
{
    app();
    static Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    const int n = int(state.range(0));
    constexpr int Batch = 100;
    for (auto _ : state) {
        state.PauseTiming();
        // Plain sockets, so that the process watches none of them: the senders answer from a port of their
        // own, to which the exchanger sends.
        std::vector<int> senders;
        quint16 port = 0;
        for (int i = 0; i < n; ++i) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(0x7F150001u + quint32(i));
            address.sin_port = htons(port);
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            if (port == 0) {
                socklen_t size = sizeof address;
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
                port = ntohs(address.sin_port);
            }
            senders.push_back(fd);
        }
        auto manager =
            std::make_unique<Tav::DeviceManager>(&repository, QHostAddress::LocalHost, port, 3600000);
        int heard = 0;
        QObject::connect(manager->ipDataExchanger(), &Ost::IpDataExchanger::newProtocolStarted,
                         [&heard] { ++heard; });
        manager->initIpPolling();
        const quint16 target = manager->ipDataExchanger()->extraSocketPort();
        state.ResumeTiming();
        for (int i = 0; i < n; i += Batch) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(target);
            for (int j = i; j < std::min(n, i + Batch); ++j) {
                const QByteArray answer = pollAnswer(0x20000u + quint32(j));
                ::sendto(senders.at(size_t(j)), answer.constData(), size_t(answer.size()), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
            }
            QElapsedTimer guard;
            guard.start();
            while (heard < std::min(n, i + Batch) && guard.elapsed() < 60000)
                QCoreApplication::processEvents();
        }
        state.PauseTiming();
        if (heard != n)
            state.SkipWithError("not every sender was heard");
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int fd : senders)
            ::close(fd);
        state.ResumeTiming();
    }
    state.counters["per_sender"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(Senders)->Arg(300)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
