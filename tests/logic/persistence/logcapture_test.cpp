#include "tests/logic/persistence/persistencefixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using OstTest::LogCapture;

// Background work logs from many threads at once, while the test reads what came: no line is lost or torn.
TEST(LogCapture, CollectsTheLinesOfManyThreadsAtOnce)
{
    constexpr int threads = 4;
    constexpr int linesEach = 2000;
    const LogCapture log;
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t)
        loggers.emplace_back([t] {
            for (int i = 0; i < linesEach; ++i)
                qWarning().noquote() << QStringLiteral("line %1 of thread %2").arg(i).arg(t);
        });
    for (int read = 0; read < 100; ++read)
        log.count(QtWarningMsg, QStringLiteral("line"));
    for (std::thread &t : loggers)
        t.join();
    EXPECT_EQ(log.lines().size(), threads * linesEach);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("of thread %1").arg(t)), linesEach) << t;
}
