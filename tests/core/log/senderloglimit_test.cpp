#include "core/log/senderloglimit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Collects the messages written while it lives.
struct Messages
{
    Messages() { s_lines.clear(), m_previous = qInstallMessageHandler(collect); }
    ~Messages() { qInstallMessageHandler(m_previous); }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

int admitted(Ost::SenderLogLimit &limit, const QString &sender, int lines, QStringList *summaries)
{
    int passed = 0;
    for (int i = 0; i < lines; ++i)
        passed += limit.admit(sender, summaries) ? 1 : 0;
    return passed;
}

} // namespace

// Each sender has 20 lines a minute, on its own; a minute later the next line comes after the count of those
// dropped.
TEST(SenderLogLimit, EachSenderHasABurstAWindow)
{
    qint64 clockMs = 0;
    Ost::SenderLogLimit limit;
    limit.setClock([&clockMs] { return clockMs; });
    QStringList summaries;
    EXPECT_EQ(admitted(limit, QStringLiteral("127.0.0.2"), 25, &summaries), 20);
    EXPECT_EQ(admitted(limit, QStringLiteral("127.0.0.3"), 1, &summaries), 1);
    clockMs = 6500;
    EXPECT_FALSE(limit.admit(QStringLiteral("127.0.0.2"), &summaries));
    clockMs = 59999;
    EXPECT_FALSE(limit.admit(QStringLiteral("127.0.0.2"), &summaries));
    EXPECT_TRUE(summaries.isEmpty());
    // No events ran: the count comes with the sender's next line.
    clockMs = 60000;
    EXPECT_TRUE(limit.admit(QStringLiteral("127.0.0.2"), &summaries));
    EXPECT_EQ(summaries,
              QStringList{QStringLiteral("... suppressed 7 more lines about what 127.0.0.2 sent")});
}

// A trusted device's answers to one command write 256 lines whole, and then its 20 a minute as any sender's;
// the next command has 256 again. An untrusted sender gets no such allowance.
TEST(SenderLogLimit, ATrustedSendersAnswersToOneCommandWriteABoundedNumberOfLines)
{
    qint64 clockMs = 0;
    Ost::SenderLogLimit limit;
    limit.setClock([&clockMs] { return clockMs; });
    const QString device = QStringLiteral("127.0.0.2");
    limit.setTrusted({device});
    const auto answered = [&](const QString &sender, int command, int lines) {
        QStringList summaries;
        int passed = 0;
        for (int i = 0; i < lines; ++i)
            passed += limit.admitAnswer(sender, command, &summaries) ? 1 : 0;
        return passed;
    };
    EXPECT_EQ(answered(device, 7, 300), 256 + 20);
    EXPECT_EQ(answered(device, 8, 300), 256);
    EXPECT_EQ(answered(device, 7, 1), 1);
    EXPECT_EQ(answered(QStringLiteral("127.0.0.3"), 9, 30), 20);
    // A device no longer trusted is limited as any sender.
    limit.setTrusted({});
    clockMs = 60000;
    EXPECT_EQ(answered(device, 10, 30), 20);
}

// A sender that falls silent has its count told once its window has ended, and is forgotten.
TEST(SenderLogLimit, TheCountOfASilentSenderIsToldWhenItsWindowEnds)
{
    Messages messages;
    qint64 clockMs = 0;
    Ost::SenderLogLimit limit;
    limit.setClock([&clockMs] { return clockMs; });
    limit.setBurst(1);
    limit.setWindowMs(200);
    QStringList summaries;
    EXPECT_EQ(admitted(limit, QStringLiteral("127.0.0.2"), 3, &summaries), 1);
    clockMs = 200;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Messages::s_lines.isEmpty(); }, 10000));
    EXPECT_EQ(Messages::s_lines,
              QStringList{QStringLiteral("... suppressed 2 more lines about what 127.0.0.2 sent")});
    EXPECT_EQ(limit.senderCount(), 0);
    EXPECT_TRUE(summaries.isEmpty());
}

// The table holds 256 senders: past them, new senders share one entry until the windows of the others end,
// and then the others are forgotten.
TEST(SenderLogLimit, ATableOfBoundedSizeSharesOneEntryPastItsSize)
{
    qint64 clockMs = 0;
    Ost::SenderLogLimit limit;
    limit.setClock([&clockMs] { return clockMs; });
    QStringList summaries;
    int passed = 0;
    for (int i = 0; i < 300; ++i)
        passed += admitted(limit, QStringLiteral("127.0.%1.%2").arg(i / 250).arg(i % 250 + 1),
                           i == 0 ? 25 : 3, &summaries);
    EXPECT_EQ(passed, 20 + 255 * 3 + 20);
    EXPECT_EQ(limit.senderCount(), 257);
    EXPECT_TRUE(summaries.isEmpty());
    clockMs = 60000;
    EXPECT_TRUE(limit.admit(QStringLiteral("127.1.0.1"), &summaries));
    EXPECT_EQ(limit.senderCount(), 1);
    EXPECT_EQ(summaries.size(), 2);
    EXPECT_TRUE(summaries.contains(QStringLiteral("... suppressed 5 more lines about what 127.0.0.1 sent")));
    EXPECT_TRUE(summaries.contains(
        QStringLiteral("... suppressed %1 more lines about what other senders sent").arg(44 * 3 - 20)));
}

// Its table and timer have no lock: a line of another thread ends a debug build.
TEST(SenderLogLimit, DecidesOnlyOnLinesOfItsOwnThread)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "asserts are compiled out";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ost::SenderLogLimit limit;
    EXPECT_DEATH(std::thread([&limit] {
                     QStringList summaries;
                     limit.admit(QStringLiteral("127.0.0.2"), &summaries);
                 }).join(),
                 "a line of another thread");
#endif
}

// The innermost scope holds, on its thread only, and not in an event loop run inside it.
TEST(SenderLogScope, TheInnermostScopeOfTheThreadHolds)
{
    Ost::SenderLogLimit limit;
    EXPECT_EQ(Ost::SenderLogScope::current(), nullptr);
    {
        const Ost::SenderLogScope outer(&limit, QStringLiteral("a"));
        {
            const Ost::SenderLogScope inner(nullptr, QStringLiteral("b"));
            EXPECT_EQ(Ost::SenderLogScope::current(), &inner);
            EXPECT_EQ(inner.limit(), nullptr);
        }
        EXPECT_EQ(Ost::SenderLogScope::current(), &outer);
        EXPECT_EQ(outer.limit(), &limit);

        QEventLoop loop;
        const Ost::SenderLogScope *inLoop = &outer;
        QTimer::singleShot(0, &loop, [&] {
            inLoop = Ost::SenderLogScope::current();
            loop.quit();
        });
        loop.exec();
        EXPECT_EQ(inLoop, nullptr);
        const Ost::SenderLogScope *onWorker = &outer;
        std::thread([&] { onWorker = Ost::SenderLogScope::current(); }).join();
        EXPECT_EQ(onWorker, nullptr);
        EXPECT_EQ(Ost::SenderLogScope::current(), &outer);
    }
    EXPECT_EQ(Ost::SenderLogScope::current(), nullptr);
}
