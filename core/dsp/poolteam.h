#pragma once

#include <QSemaphore>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

namespace Ost {

// Idle workers of the global thread pool kept for a run of many short parallel steps, such as the evaluations
// of a sequential search, where starting pool tasks for every step would cost more than the step. The owner's
// thread takes part in every step and claims parts through a shared counter, so a part never waits for a
// worker that has not started: with no idle worker the steps run on the owner's thread alone. Only a part
// that a worker has claimed is waited for. Waiting workers spin briefly, then yield, and keep their pool
// threads until the team ends. One owner thread; the destructor stops and waits for the workers.
class PoolTeam
{
public:
    // Takes up to helpers workers that are idle now (none when helpers <= 0).
    explicit PoolTeam(int helpers);
    ~PoolTeam();
    PoolTeam(const PoolTeam &) = delete;
    PoolTeam &operator=(const PoolTeam &) = delete;

    int helpers() const { return m_helpers; }

    // One round of the team's waiting: a pause of the processor for the first rounds, then a yield of the
    // thread. spins counts the rounds of one wait.
    static void pause(std::size_t &spins);

    // part(i) for every i < parts, each exactly once, on this thread and the workers; returns when all are
    // done. When parts throw, the others still run and the exception of the lowest such i is rethrown here.
    // A part must not wait for other tasks of the pool.
    void run(std::size_t parts, const std::function<void(std::size_t)> &part);

private:
    // The parts of a step and their function; two, so that a worker late from the step before reads a
    // stale slot only where its claim then fails.
    struct Slot
    {
        std::atomic<std::size_t> parts{0};
        std::atomic<const std::function<void(std::size_t)> *> part{nullptr};
    };

    void help();
    // Runs parts of the current step while there are any; true when it ran one.
    bool claim();

    // Step number (high 32 bits) and the next unclaimed part of that step (low 32 bits).
    std::atomic<std::uint64_t> m_ticket{0};
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_stop{false};
    Slot m_slots[2];
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
    std::size_t m_failedPart = 0;
    int m_helpers = 0;
    QSemaphore m_finished;
};

} // namespace Ost
