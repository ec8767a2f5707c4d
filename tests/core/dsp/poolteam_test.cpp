#include "core/dsp/poolteam.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace Ost;

// Many short steps of different sizes, as a sequential search makes them: every part runs exactly once per
// step and the step's results are all there when run returns, with no helper, one, and as many as the pool
// has.
TEST(PoolTeam, EveryPartOnceInEveryStep)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(8);
    for (int helpers : {0, 1, 7}) {
        PoolTeam team(helpers);
        EXPECT_LE(team.helpers(), helpers);
        std::vector<std::atomic<int>> runs(40);
        for (int step = 0; step < 3000; ++step) {
            const std::size_t parts = 1 + std::size_t(step % 40);
            for (std::atomic<int> &r : runs)
                r = 0;
            team.run(parts, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < runs.size(); ++i)
                ASSERT_EQ(runs[i].load(), i < parts ? 1 : 0)
                    << helpers << " helpers, step " << step << " part " << i;
        }
    }
    pool->setMaxThreadCount(threads);
}

// A part that throws does not stop the others; the lowest throwing part's exception reaches the owner, and
// the team goes on working.
TEST(PoolTeam, ExceptionOfTheLowestFailingPart)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(8);
    for (int helpers : {0, 7}) {
        PoolTeam team(helpers);
        for (int round = 0; round < 50; ++round) {
            std::atomic<int> ran{0};
            try {
                team.run(16, [&](std::size_t i) {
                    ran.fetch_add(1);
                    if (i == 5 || i == 11)
                        throw std::runtime_error(std::to_string(i));
                });
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "5") << helpers;
            }
            EXPECT_EQ(ran.load(), 16) << helpers;
            std::atomic<int> after{0};
            team.run(4, [&](std::size_t) { after.fetch_add(1); });
            EXPECT_EQ(after.load(), 4);
        }
    }
    pool->setMaxThreadCount(threads);
}
