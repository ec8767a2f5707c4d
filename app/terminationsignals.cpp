#include "app/terminationsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};
int signalSockets[2] = {-1, -1};
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");
struct sigaction formerActions[handledSignals.size()];

extern "C" void onTerminationSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    pendingSignal.store(signalNumber);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        qWarning() << "No socket pair for the termination signals; they end the program at once";
        signalSockets[0] = signalSockets[1] = -1;
        return;
    }
    // A full socket must never block the handler; the first byte is enough.
    ::fcntl(signalSockets[1], F_SETFL, ::fcntl(signalSockets[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals[i], &action, &formerActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (signalSockets[0] < 0)
        return;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals[i], &formerActions[i], nullptr);
    delete m_notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

int TerminationSignals::pending()
{
    return pendingSignal.load();
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(signalSockets[0], &byte, 1) != 1)
        return;
    if (m_received != 0) {
        qWarning() << "Signal" << int(byte) << "while closing; the program is already ending";
        return;
    }
    m_received = byte;
    qWarning() << "Signal" << m_received << "received, closing";
    Q_EMIT terminationRequested(m_received);
}
