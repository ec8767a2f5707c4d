#include "core/dsp/parallelwork.h"

#include <QThreadPool>

// oneTBB names a function emit, which Qt defines as a keyword.
#pragma push_macro("emit")
#undef emit
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#pragma pop_macro("emit")

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Ost {

namespace {

// One arena per thread count asked for (at least 2), kept for the process (making one costs more than a short
// step) and never destroyed, so that no part of the program's exit waits for oneTBB's threads. It has slots
// for threads - 1 workers and for up to threads callers at once, so that a caller enters at once instead of
// waiting for a slot.
tbb::task_arena &arenaFor(int threads)
{
    static std::mutex mutex;
    static auto *arenas = new std::map<int, tbb::task_arena>;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto [at, made] = arenas->try_emplace(threads, 2 * threads - 1, threads);
    if (made)
        at->second.initialize();
    return at->second;
}

// The exception of the lowest failing part.
class Failure
{
public:
    void take(std::size_t index)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_exception || index < m_index) {
            m_exception = std::current_exception();
            m_index = index;
        }
    }
    void rethrow()
    {
        if (m_exception)
            std::rethrow_exception(m_exception);
    }

private:
    std::mutex m_mutex;
    std::exception_ptr m_exception;
    std::size_t m_index = 0;
};

// Steps run alone on this thread, nested.
thread_local int alone = 0;
// The arena whose parts this thread runs, with its thread count: inner forEach calls stay there.
thread_local tbb::task_arena *working = nullptr;
thread_local int workingThreads = 0;

} // namespace

ParallelWork::Alone::Alone()
{
    ++alone;
}

ParallelWork::Alone::~Alone()
{
    --alone;
}

ParallelWork::Steps::Steps(int ways, Clock clock)
    : m_clock(std::move(clock)), m_ways(std::size_t(std::max(ways, 1)))
{
}

std::int64_t ParallelWork::Steps::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int ParallelWork::Steps::next()
{
    ++m_step;
    if (m_ways.size() == 1 || threads() == 1)
        return m_way = 0;
    // Each way once first, the parallel ones before the lone one.
    for (std::size_t w = m_ways.size(); w-- > 0;)
        if (!m_ways[w].timed)
            return m_way = int(w);
    int lead = 0;
    for (std::size_t w = 1; w < m_ways.size(); ++w)
        if (m_ways[w].perStep < m_ways[std::size_t(lead)].perStep)
            lead = int(w);
    for (std::size_t w = 0; w < m_ways.size(); ++w)
        if (int(w) != lead && m_step >= m_ways[w].probeAt)
            return m_way = int(w);
    return m_way = lead;
}

void ParallelWork::Steps::took(int way, std::int64_t nanoseconds)
{
    if (way != m_way || std::size_t(way) >= m_ways.size())
        return;
    Way &w = m_ways[std::size_t(way)];
    const double t = double(std::max<std::int64_t>(nanoseconds, 0));
    // The leading way is timed at nearly every step, a tried one seldom: a try counts for more. A step that
    // another process pre-empted takes far longer than its way does; one step raises the estimate by a part
    // of itself at most.
    const bool leading = w.interval == 0 && w.timed;
    w.perStep =
        !w.timed ? t : w.perStep + (std::min(t, 2.0 * w.perStep) - w.perStep) * (leading ? 0.125 : 0.5);
    w.timed = true;
    std::size_t lead = 0;
    for (std::size_t v = 1; v < m_ways.size(); ++v)
        if (m_ways[v].timed && (!m_ways[lead].timed || m_ways[v].perStep < m_ways[lead].perStep))
            lead = v;
    for (std::size_t v = 0; v < m_ways.size(); ++v) {
        Way &other = m_ways[v];
        if (v == lead) {
            other.interval = 0;
        } else if (other.probeAt <= m_step) {
            // Tried just now and still behind (or just fell behind): the next try waits twice as long.
            other.interval = std::clamp<std::int64_t>(2 * other.interval, 8, 1024);
            other.probeAt = m_step + other.interval;
        }
    }
}

int ParallelWork::threads()
{
    // oneTBB counts the cores of the affinity mask (taskset, cpusets); QThread::idealThreadCount() does not.
    static const int cores = std::max(tbb::info::default_concurrency(), 1);
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, cores);
}

namespace {

// One forEach: parts are claimed one by one from a counter by the caller and by helper tasks of a task group,
// which the arena's free threads take. The caller waits only for parts that a running thread claimed, and
// without giving up its core: a yield or a sleep there costs a time slice when other processes keep the
// cores busy. The group's wait then runs the helpers no thread has taken (they find nothing left) and
// returns when the last one has ended: none outlives the call.
struct Claims
{
    Claims(std::size_t count, void (*call)(void *, std::size_t), void *part)
        : count(count), call(call), part(part)
    {
    }

    void claim()
    {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                call(part, i);
            } catch (...) {
                failure.take(i);
            }
            done.fetch_add(1, std::memory_order_release);
        }
    }

    const std::size_t count;
    void (*const call)(void *, std::size_t);
    void *const part;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    Failure failure;
};

// While a thread runs parts in an arena.
class Working
{
public:
    Working(tbb::task_arena *arena, int threads) : m_arena(working), m_threads(workingThreads)
    {
        working = arena;
        workingThreads = threads;
    }
    ~Working()
    {
        working = m_arena;
        workingThreads = m_threads;
    }
    Working(const Working &) = delete;
    Working &operator=(const Working &) = delete;

private:
    tbb::task_arena *const m_arena;
    const int m_threads;
};

void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

void ParallelWork::run(std::size_t count, void (*call)(void *, std::size_t), void *part)
{
    const int concurrency = working ? workingThreads : threads();
    if (count < 2 || alone > 0 || concurrency == 1) {
        Failure failure;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                call(part, i);
            } catch (...) {
                failure.take(i);
            }
        }
        failure.rethrow();
        return;
    }
    Claims claims(count, call, part);
    tbb::task_arena *const arena = working ? working : &arenaFor(concurrency);
    const std::size_t helpers = std::min<std::size_t>(count - 1, std::size_t(concurrency - 1));
    const auto work = [&] {
        // Isolated: while this call waits, its thread takes no part of another forEach (an outer one or
        // another caller's), which could hold up the return by far more than the wait.
        tbb::this_task_arena::isolate([&] {
            tbb::task_group group;
            for (std::size_t h = 0; h < helpers; ++h) {
                group.run([&] {
                    const Working inside(arena, concurrency);
                    claims.claim();
                });
            }
            {
                const Working inside(arena, concurrency);
                claims.claim();
            }
            while (claims.done.load(std::memory_order_acquire) < count)
                pause();
            group.wait();
        });
    };
    if (working)
        work();
    else
        arena->execute(work);
    claims.failure.rethrow();
}

} // namespace Ost
