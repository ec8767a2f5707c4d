#include "core/dsp/parallelwork.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Ost;

namespace {

// Sets the global pool's limit, which the parallel work follows, for one test.
class PoolLimit
{
public:
    explicit PoolLimit(int threads) : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~PoolLimit() { QThreadPool::globalInstance()->setMaxThreadCount(m_threads); }

private:
    int m_threads;
};

// The cores this process may run on.
std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
    return cores;
}

} // namespace

TEST(ParallelWork, ThreadsFollowThePoolLimitUpToTheCores)
{
    const int cores = int(allowedCores().size());
    for (int limit : {1, 2, 8, 1000}) {
        const PoolLimit pool(limit);
        EXPECT_EQ(ParallelWork::threads(), std::max(1, std::min(limit, cores))) << limit;
    }
}

// Many short steps of different sizes, as a sequential search makes them, some with inner steps: every part
// runs exactly once and its result is there when forEach returns.
TEST(ParallelWork, EveryPartOnceOnAnyNumberOfThreads)
{
    for (int threads : {1, 8}) {
        const PoolLimit pool(threads);
        std::vector<std::atomic<int>> runs(40);
        for (int step = 0; step < 2000; ++step) {
            const std::size_t parts = std::size_t(step % 41);
            for (std::atomic<int> &r : runs)
                r = 0;
            ParallelWork::forEach(parts, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < runs.size(); ++i)
                ASSERT_EQ(runs[i].load(), i < parts ? 1 : 0)
                    << threads << " threads, step " << step << " part " << i;
        }

        std::vector<std::atomic<int>> inner(16 * 50);
        ParallelWork::forEach(16, [&](std::size_t i) {
            ParallelWork::forEach(50, [&](std::size_t j) { inner[i * 50 + j].fetch_add(1); });
        });
        for (std::size_t k = 0; k < inner.size(); ++k)
            ASSERT_EQ(inner[k].load(), 1) << threads << " threads, inner part " << k;
    }
}

// Short steps of parts worth a few microseconds, nested, as the simplex and the EQ fit make them: the slots
// combined in index order give the same bits on any number of threads.
TEST(ParallelWork, ShortStepsGiveTheSameBitsOnAnyNumberOfThreads)
{
    auto run = [](int threads) {
        const PoolLimit pool(threads);
        std::vector<double> sums;
        for (int step = 0; step < 300; ++step) {
            std::vector<double> results(std::size_t(2 + step % 7));
            ParallelWork::forEach(results.size(), [&](std::size_t i) {
                std::vector<double> inner(3);
                ParallelWork::forEach(inner.size(), [&](std::size_t j) {
                    double x = double(step) + 0.1 * double(i) + 0.01 * double(j);
                    for (int k = 0; k < 200; ++k)
                        x = std::sin(x) + 0.5 * x;
                    inner[j] = x;
                });
                results[i] = inner[0] + inner[1] + inner[2];
            });
            double sum = 0.0;
            for (double v : results)
                sum += v;
            sums.push_back(sum);
        }
        return sums;
    };
    const std::vector<double> alone = run(1);
    for (int threads : {2, 8}) {
        const std::vector<double> sums = run(threads);
        ASSERT_EQ(sums.size(), alone.size());
        for (std::size_t s = 0; s < sums.size(); ++s)
            ASSERT_EQ(sums[s], alone[s]) << threads << " threads, step " << s;
    }
}

// Callers that come one after another while the arena's threads are busy with the calls before them: each
// enters at once and runs parts on its own thread, and every part of every call runs once. Parts wait until
// all callers have come, so that the threads stay taken; a caller that has run no part by the deadline could
// not enter, and the deadline keeps it from hanging the test.
TEST(ParallelWork, CallersWhileTheArenaIsBusyRunPartsThemselves)
{
    const PoolLimit pool(4);
    const int callers = ParallelWork::threads();
    if (callers < 2)
        GTEST_SKIP() << "one core: forEach runs on the caller alone";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto waiting = [&](const std::atomic<bool> &until) {
        return !until && std::chrono::steady_clock::now() < deadline;
    };
    std::vector<std::vector<int>> runs(std::size_t(callers), std::vector<int>(64));
    std::vector<std::atomic<bool>> ranHere(runs.size());
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    std::vector<bool> came;
    for (std::size_t c = 0; c < runs.size(); ++c) {
        threads.emplace_back([&, c] {
            const std::thread::id caller = std::this_thread::get_id();
            ParallelWork::forEach(64, [&](std::size_t i) {
                if (std::this_thread::get_id() == caller)
                    ranHere[c] = true;
                while (waiting(release))
                    std::this_thread::yield();
                ++runs[c][i];
            });
        });
        while (waiting(ranHere[c]))
            std::this_thread::yield();
        came.push_back(std::chrono::steady_clock::now() < deadline);
        // Time for the arena's threads to take up the new call's helpers.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    release = true;
    for (std::thread &t : threads)
        t.join();
    for (std::size_t c = 0; c < runs.size(); ++c) {
        EXPECT_TRUE(came[c]) << "caller " << c;
        EXPECT_EQ(std::count(runs[c].begin(), runs[c].end(), 1), 64) << "caller " << c;
    }
}

// On one thread the parts run in their order on the calling thread, with nothing else in between.
TEST(ParallelWork, OneThreadRunsThePartsInOrderHere)
{
    const PoolLimit pool(1);
    const std::thread::id here = std::this_thread::get_id();
    std::vector<std::size_t> order;
    ParallelWork::forEach(100, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), here);
        order.push_back(i);
    });
    ASSERT_EQ(order.size(), 100u);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
}

// Parts that throw do not stop the others; the exception of the lowest throwing part arrives, on any number
// of threads, also from inner steps, and the work goes on afterwards.
TEST(ParallelWork, ExceptionOfTheLowestFailingPart)
{
    for (int threads : {1, 8}) {
        const PoolLimit pool(threads);
        for (int round = 0; round < 50; ++round) {
            std::atomic<int> ran{0};
            try {
                ParallelWork::forEach(64, [&](std::size_t i) {
                    ran.fetch_add(1);
                    if (i == 63 || i == 5 || i == 11)
                        throw std::runtime_error(std::to_string(i));
                });
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "5") << threads;
            }
            EXPECT_EQ(ran.load(), 64) << threads;
        }
        try {
            ParallelWork::forEach(8, [&](std::size_t i) {
                ParallelWork::forEach(8, [&](std::size_t j) {
                    if (i * 8 + j == 20 || i * 8 + j == 50)
                        throw std::runtime_error(std::to_string(i * 8 + j));
                });
            });
            ADD_FAILURE() << "no exception from the inner step";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "20") << threads;
        }
        std::atomic<int> after{0};
        ParallelWork::forEach(4, [&](std::size_t) { after.fetch_add(1); });
        EXPECT_EQ(after.load(), 4);
    }
}

// Steps follow each way's time per step on a clock of the test: the faster way takes nearly every step, the
// other is tried now and then, less and less often; one pre-empted step does not turn the choice, a lasting
// change does. Inside a step that goes alone, forEach runs in order on this thread.
TEST(ParallelWork, StepsTakeTheWayThatHasLatelyBeenFastest)
{
    const PoolLimit pool(8);
    if (ParallelWork::threads() < 2)
        GTEST_SKIP() << "one core: every step goes alone";
    std::int64_t now = 0;
    ParallelWork::Steps steps(2, [&] { return now; });
    std::int64_t cost[2] = {10, 4};
    std::vector<int> ways;
    const std::thread::id here = std::this_thread::get_id();
    auto step = [&](int way) {
        if (way == 0)
            ParallelWork::forEach(10, [&](std::size_t) { EXPECT_EQ(std::this_thread::get_id(), here); });
        ways.push_back(way);
        now += cost[way];
        return way;
    };
    for (int i = 0; i < 300; ++i) {
        const int way = steps.run(step);
        EXPECT_EQ(way, ways.back());
    }
    std::vector<int> tries;
    for (std::size_t i = 2; i < ways.size(); ++i)
        if (ways[i] == 0)
            tries.push_back(int(i));
    ASSERT_GE(tries.size(), 3u);
    EXPECT_LE(tries.size(), 8u);
    for (std::size_t i = 2; i < tries.size(); ++i)
        EXPECT_GT(tries[i] - tries[i - 1], tries[i - 1] - tries[i - 2]) << "tries at " << tries[i - 1];

    // One step of the fast way held up a thousandfold.
    cost[1] = 4000;
    steps.run(step);
    cost[1] = 4;
    ways.clear();
    for (int i = 0; i < 20; ++i)
        steps.run(step);
    EXPECT_EQ(std::count(ways.begin(), ways.end(), 1), 20);

    // The fast way becomes slow for good.
    cost[1] = 40;
    ways.clear();
    for (int i = 0; i < 60; ++i)
        steps.run(step);
    EXPECT_GE(std::count(ways.begin() + 30, ways.end(), 0), 28);

    // A step that throws is timed like any other.
    EXPECT_THROW(steps.run([&](int) -> int {
        now += 1000;
        throw std::runtime_error("step");
    }),
                 std::runtime_error);

    const PoolLimit one(1);
    ways.clear();
    for (int i = 0; i < 20; ++i)
        steps.run(step);
    EXPECT_EQ(std::count(ways.begin(), ways.end(), 0), 20);
}

// On a machine of two cores oneTBB has one worker. The work above, run there in a process of its own, sizes
// itself by the cores it may use and leaves no task behind when its calls return: a task still queued at the
// end holds the state of its call, which the leak check of a sanitized build reports.
TEST(ParallelWork, OnTwoCoresNoTaskOutlivesItsCall)
{
    const std::vector<int> cores = allowedCores();
    if (cores.size() < 2)
        GTEST_SKIP() << "fewer than two cores";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QStringLiteral("taskset"),
        {QStringLiteral("-c"), QStringLiteral("%1,%2").arg(cores[0]).arg(cores[1]),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=ParallelWork.*:-ParallelWork.OnTwoCoresNoTaskOutlivesItsCall")});
    ASSERT_TRUE(child.waitForFinished(-1)) << child.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("LeakSanitizer"))) << output.toStdString();
}
