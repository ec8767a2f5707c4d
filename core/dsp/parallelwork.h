#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace Ost {

// The one way numeric work runs in parallel: the EQ fit, the DE minimiser, the simplex's steps, the FIR
// design, levels at many listener points, and what is built next on them (the simulation, the auto-EQ,
// auto-splay). The threads are oneTBB's, in an arena per thread count, asleep while there is no work. A
// forEach hands out its parts one by one to the calling thread and to helper tasks of a task group in the
// arena, so that the caller never waits for a thread that has not started (with no idle thread it runs the
// parts alone), and it waits for parts that others took without giving up its core: with other processes on
// every core, a yield or a sleep there would cost a time slice, more than most steps take. No task outlives
// the forEach that made it.
//
// How to use it:
// - Cut the work into parts fixed by the input (members of a population, candidates of a step, listener
//   points, blocks of frequency bins), never by the number of threads, and write each part's result to a
//   slot of its own; combine the slots afterwards in index order. Then results are the same bit for bit on
//   any number of threads: a floating-point sum over parts is formed in one order only.
// - Parts may call forEach themselves: the simulation's listener points may each run a fit whose evaluations
//   are parallel again (the auto-EQ of every box, auto-splay's candidate angles). Free threads take the inner
//   parts; nothing reserves threads ahead.
// - A long run of short steps (the generations of a search, a simplex's iterations) goes through Steps, which
//   runs each step side by side or on the calling thread, whichever has lately been faster: on a machine
//   whose cores other processes keep busy, a part on a pre-empted thread holds up the whole step, and one
//   thread is then the better way.
// - A part must not wait for other threads (no semaphores, futures, spin loops, locks held across forEach);
//   short locks are fine. Make a part worth it: a microsecond at least, or give it a run of indices.
// - Any thread may call, several at once; objectives called from parts must be safe to call concurrently.
class ParallelWork
{
public:
    // Threads numeric work may use: the global thread pool's maxThreadCount() (the cores unless the program
    // or a test sets it), at most the cores this process may run on (its affinity mask), at least 1.
    static int threads();

    // part(i) for every i < count, each exactly once, on this thread and free threads of the arena; returns
    // when all are done. When parts throw, the others still run and the exception of the lowest such i is
    // rethrown here, so that a failure does not depend on the timing either. With threads() == 1, and inside
    // a step that Steps runs alone, the parts run in order on this thread.
    template<class Part> static void forEach(std::size_t count, Part &&part)
    {
        using P = std::remove_reference_t<Part>;
        run(
            count, [](void *p, std::size_t i) { (*static_cast<P *>(p))(i); },
            const_cast<void *>(static_cast<const void *>(&part)));
    }

    // Chooses for every step of a run which way it goes: way 0 on the calling thread alone (forEach inside it
    // runs in order here), the others as the caller defines them (side by side, speculatively, …). Each way's
    // time per step is followed; a step takes the fastest, and now and then another way is tried again, less
    // often the more often it lost. The way must not change a step's results. With threads() == 1 every step
    // goes alone. One object per run, used on one thread.
    class Steps
    {
    public:
        using Clock = std::function<std::int64_t()>; // nanoseconds, increasing

        // ways ≥ 1; clock for tests, the steady clock when empty.
        explicit Steps(int ways = 2, Clock clock = {});

        // step(way) once; returns what it returns.
        template<class Step> decltype(auto) run(Step &&step)
        {
            const int way = next();
            const std::int64_t start = now();
            Timing timing{this, way, start};
            if (way == 0) {
                const Alone alone;
                return step(0);
            }
            return step(way);
        }

        // The way the next step takes.
        int next();

    private:
        struct Way
        {
            double perStep = 0.0; // ns, smoothed
            bool timed = false;
            std::int64_t probeAt = 0;  // step number of the next try while another way leads
            std::int64_t interval = 0; // steps between tries
        };
        // Records the step's time when the step ends, also by an exception.
        struct Timing
        {
            Steps *steps;
            int way;
            std::int64_t start;
            ~Timing() { steps->took(way, steps->now() - start); }
        };

        std::int64_t now() const;
        void took(int way, std::int64_t nanoseconds);

        Clock m_clock;
        std::vector<Way> m_ways;
        std::int64_t m_step = 0;
        int m_way = 0;
    };

private:
    // Inside: forEach runs in order on this thread.
    struct Alone
    {
        Alone();
        ~Alone();
        Alone(const Alone &) = delete;
        Alone &operator=(const Alone &) = delete;
    };

    static void run(std::size_t count, void (*call)(void *, std::size_t), void *part);
};

} // namespace Ost
