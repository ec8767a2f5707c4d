#include "core/dsp/poolteam.h"

#include <QThreadPool>

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Ost {

void PoolTeam::pause(std::size_t &spins)
{
    // A few microseconds of busy waiting keep a step's latency low; then the core goes to other work.
    if (++spins < 200) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

PoolTeam::PoolTeam(int helpers)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    while (m_helpers < helpers && pool->tryStart([this] {
        help();
        m_finished.release();
    }))
        ++m_helpers;
}

PoolTeam::~PoolTeam()
{
    m_stop = true;
    m_finished.acquire(m_helpers);
}

bool PoolTeam::claim()
{
    bool ran = false;
    for (std::uint64_t t = m_ticket.load();;) {
        const Slot &slot = m_slots[(t >> 32) & 1];
        const std::size_t index = t & 0xffffffffu;
        if (index >= slot.parts.load())
            return ran;
        // Fails when another thread took the part or a later step began; t is then reloaded.
        if (!m_ticket.compare_exchange_weak(t, t + 1))
            continue;
        // The slot of a step stays until the step is done, and this part is not.
        try {
            (*slot.part.load())(index);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(m_failureMutex);
            if (!m_failure || index < m_failedPart) {
                m_failure = std::current_exception();
                m_failedPart = index;
            }
        }
        m_done.fetch_add(1);
        ran = true;
        t = m_ticket.load();
    }
}

void PoolTeam::help()
{
    std::size_t spins = 0;
    while (!m_stop) {
        if (claim())
            spins = 0;
        else
            pause(spins);
    }
}

void PoolTeam::run(std::size_t parts, const std::function<void(std::size_t)> &part)
{
    if (m_helpers == 0 || parts < 2) {
        std::exception_ptr failure;
        for (std::size_t i = 0; i < parts; ++i) {
            try {
                part(i);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    const std::uint64_t step = (m_ticket.load() >> 32) + 1;
    Slot &slot = m_slots[step & 1];
    slot.part = &part;
    slot.parts = parts;
    m_done = 0;
    m_ticket = step << 32;
    claim();
    std::size_t spins = 0;
    while (m_done.load() < parts)
        pause(spins);
    if (m_failure) {
        std::exception_ptr failure;
        std::swap(failure, m_failure);
        std::rethrow_exception(failure);
    }
}

} // namespace Ost
