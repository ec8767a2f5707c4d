#include "app/terminationsignals.h"

#include "core/process/stoprequest.h"

#include <QDebug>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};
// Only the first signal writes, one byte; the pair stays open for the rest of the process.
int signalSockets[2] = {-1, -1};
// What the program started with, for the signals whose handler is set.
std::array<struct sigaction, 3> formerActions{};
std::array<bool, 3> handled{};

extern "C" void onTerminationSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    if (!Ost::requestStop(signalNumber)) {
        // The signal is blocked until the handler returns; then its default action ends the process.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        errno = savedErrno;
        return;
    }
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
    // The handler must never block.
    ::fcntl(signalSockets[1], F_SETFL, ::fcntl(signalSockets[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        struct sigaction former = {};
        // Whoever started the program shielded it from this one.
        if (::sigaction(handledSignals[i], nullptr, &former) == 0 && former.sa_handler != SIG_IGN) {
            formerActions[i] = former;
            handled[i] = ::sigaction(handledSignals[i], &action, nullptr) == 0;
        }
    }
}

int TerminationSignals::release()
{
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        if (handled[i])
            ::sigaction(handledSignals[i], &formerActions[i], nullptr);
        handled[i] = false;
    }
    // Read after the handlers have gone: a signal either was noted here or acts as it would without them.
    return Ost::stopSignal();
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(signalSockets[0], &byte, 1) != 1 || m_reported)
        return;
    m_reported = true;
    qWarning() << "Signal" << int(byte) << "received, closing; a second one ends the program at once";
    Q_EMIT terminationRequested(int(byte));
}
