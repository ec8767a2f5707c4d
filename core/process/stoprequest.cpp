/*
 * Keeps the number of the first stop signal in one process-wide atomic, which work polls to end
 * with an exception.
 */
#include "core/process/stoprequest.h"

#include <atomic>

namespace Ost {

namespace {

std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

} // namespace

bool requestStop(int signalNumber) noexcept
{
    int none = 0;
    // Stores only while the value is still 0: signal 15 after signal 2 leaves 2 and returns false.
    return requestedBy.compare_exchange_strong(none, signalNumber);
}

int stopSignal() noexcept
{
    return requestedBy.load();
}

StopRequested::StopRequested(const QString &message) : Exception(message), m_signalNumber(stopSignal()) {}

void stopIfRequested(const QString &message)
{
    if (stopSignal() != 0)
        throw StopRequested(message);
}

} // namespace Ost
