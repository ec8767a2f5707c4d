/*
 * Drives Tav::CurveCalculatorBase through its states by hand and checks what a step causes: the
 * new state, the timer, requests to a dependency, aborts, log lines and announcements.
 * ProbeCalculator is the calculator under test and StubCalculator its dependency, whose state a
 * test sets before it lets the stub emit a signal. Announcements are posted, so a check right
 * after a call sees none until deliverPosted or the event loop brings them. The later tests follow
 * a whole computation, a chain of two calculators, edits of a preset and a computation that
 * throws.
 */
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/dcruniversal.h"
#include "tests/logic/curves/curvetestsupport.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using OstTest::deliverPosted;
using OstTest::ProbeCalculator;
using OstTest::StubCalculator;
using Tav::CurveCalculatorBase;
using Tav::FullCurveId;

namespace {

const FullCurveId kProbeId{FullCurveId::Net, FullCurveId::Output, 0};

// Request, Invalidate and NotifyCompleted are direct calls on the probe; the two dependency events
// reach it through the signals of the stub.
enum Event
{
    Request,
    DependencyInvalidated,
    DependencyCompleted,
    Invalidate,
    NotifyCompleted
};

const char *eventName(Event e)
{
    // The event is the index, without a range check, so the names must keep the order and the
    // number of the enumerators.
    static const char *const names[] = {"request", "dependency invalidated", "dependency completed",
                                        "invalidate", "notifyCompleted"};
    return names[e];
}

// Brings a calculator with one stub dependency into the state, with its timer stopped and nothing posted.
void bringInto(ProbeCalculator &p, StubCalculator &d, CurveCalculatorBase::InternalState state)
{
    // A new calculator has posted its first resultInvalidated. Delivering it here, before the
    // caller creates its spies, keeps it out of the counts.
    deliverPosted(&p);
    if (state == CurveCalculatorBase::CCWaitingForDependencies) {
        // With an invalid dependency the request stops at waiting, and the stub only counts the
        // request, so nothing moves the probe on.
        d.stateValue = Tav::CurveCalculator::StateInvalid;
        p.request();
    } else if (state != CurveCalculatorBase::CCInvalid) {
        p.request();
        // The stub is complete by default, so the timer leads on to compute(). The probe must be
        // built with finishAtOnce false: it then stays in CCActuallyComputing until invalidate()
        // or finish() moves it.
        QTRY_COMPARE_WITH_TIMEOUT(p.computations, 1, 10000);
        if (state == CurveCalculatorBase::CCScheduledForRecomputation)
            p.invalidate();
        else if (state == CurveCalculatorBase::CCComplete)
            p.finish();
    }
    // A stopped timer keeps the state from moving on, and a timer found active later was started
    // by the event under test.
    p.timer()->stop();
    deliverPosted(&p);
    // A failed assertion leaves only this helper; the caller still goes on with its row.
    ASSERT_EQ(p.internalState(), state);
}

} // namespace

// Covers the five states times the five events, 25 rows, with a fresh probe and stub for each row
// so that no row depends on the one before.
TEST(CurveCalculatorBaseTest, TransitionTable)
{
    using S = CurveCalculatorBase::InternalState;
    struct Case
    {
        S from;
        Event event;
        S to;
        // Compared with isActive() right after the event, before the event loop could let the
        // timer fire.
        bool timerStarted;
        int invalidatedPosted;
        int completedPosted;
        // Requests the event itself caused; those made on the way to the starting state are
        // cleared first.
        int dependencyRequests;
        int aborts;
        // Read only when log is set; the rows without a message carry QtDebugMsg as a filler.
        QtMsgType logType;
        const char *log; // null: nothing logged
    };
    const S inv = CurveCalculatorBase::CCInvalid, wait = CurveCalculatorBase::CCWaitingForDependencies,
            sched = CurveCalculatorBase::CCScheduledForRecomputation, comp = CurveCalculatorBase::CCActuallyComputing,
            done = CurveCalculatorBase::CCComplete;
    // Example: {comp, DependencyInvalidated, sched, false, 0, 0, 1, 1} means that a running
    // computation is aborted once, the dependency is asked again once, and nothing is announced. A
    // plain Invalidate in the same state also leads to sched, but without abort or request. When
    // the outdated computation then ends, {sched, NotifyCompleted, wait, true, ...} starts the
    // timer again and posts no completion.
    const Case cases[] = {
        {inv, Request, wait, true, 0, 0, 1, 0, QtDebugMsg, nullptr},
        {inv, DependencyInvalidated, inv, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {inv, DependencyCompleted, inv, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {inv, Invalidate, inv, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {inv, NotifyCompleted, inv, false, 0, 0, 0, 0, QtCriticalMsg, "CCInvalid: Unexpected notifyCompleted"},
        {wait, Request, wait, false, 0, 0, 0, 0, QtDebugMsg, "Curve is already in state WaitingForDependencies"},
        {wait, DependencyInvalidated, wait, false, 0, 0, 1, 0, QtDebugMsg, nullptr},
        {wait, DependencyCompleted, wait, true, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {wait, Invalidate, wait, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {wait, NotifyCompleted, wait, false, 0, 0, 0, 0, QtCriticalMsg,
         "CCWaitingForDependencies: Unexpected notifyCompleted"},
        {sched, Request, sched, false, 0, 0, 0, 0, QtDebugMsg, "Curve is already in state ScheduledForRecomputation"},
        {sched, DependencyInvalidated, sched, false, 0, 0, 1, 0, QtDebugMsg, nullptr},
        {sched, DependencyCompleted, sched, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {sched, Invalidate, sched, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {sched, NotifyCompleted, wait, true, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {comp, Request, comp, false, 0, 0, 0, 0, QtDebugMsg, "Curve is already in state ActuallyComputing"},
        {comp, DependencyInvalidated, sched, false, 0, 0, 1, 1, QtDebugMsg, nullptr},
        {comp, DependencyCompleted, comp, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {comp, Invalidate, sched, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {comp, NotifyCompleted, done, false, 0, 1, 0, 0, QtDebugMsg, nullptr},
        {done, Request, done, false, 0, 0, 0, 0, QtDebugMsg, "Curve is already in state Complete"},
        {done, DependencyInvalidated, inv, false, 1, 0, 0, 0, QtDebugMsg, nullptr},
        {done, DependencyCompleted, done, false, 0, 0, 0, 0, QtDebugMsg, nullptr},
        {done, Invalidate, inv, false, 1, 0, 0, 0, QtDebugMsg, nullptr},
        {done, NotifyCompleted, done, false, 0, 0, 0, 0, QtCriticalMsg, "CCComplete: Unexpected notifyCompleted"},
    };
    for (const Case &c : cases) {
        const std::string what = CurveCalculatorBase::stateName(c.from).toStdString() + " + " + eventName(c.event);
        auto d = std::make_shared<StubCalculator>();
        ProbeCalculator p(kProbeId, nullptr, false);
        p.addDependency(d);
        bringInto(p, *d, c.from);
        // bringInto() may have asked the dependency already, so counting starts from zero here.
        d->requests = 0;
        QSignalSpy invalidated(&p, &Tav::CurveCalculator::resultInvalidated);
        QSignalSpy completed(&p, &Tav::CurveCalculator::resultCompleted);
        {
            // The capture spans only the event, so the strict count of one line, or none, is not
            // disturbed by setup or later delivery.
            OstTest::LogCapture log;
            switch (c.event) {
            case Request:
                // The dependency is made invalid so that a request has something to pass on: from
                // CCInvalid the stub must count one.
                d->stateValue = Tav::CurveCalculator::StateInvalid;
                p.request();
                break;
            case DependencyInvalidated:
                // The state is set before the signal, because the stub emits at once and a slot
                // that reads state() must already see the new value.
                d->stateValue = Tav::CurveCalculator::StateInvalid;
                d->announceInvalidated();
                break;
            case DependencyCompleted:
                d->stateValue = Tav::CurveCalculator::StateComplete;
                d->announceCompleted();
                break;
            case Invalidate:
                p.invalidate();
                break;
            case NotifyCompleted:
                p.finish();
                break;
            }
            if (c.log) {
                EXPECT_EQ(log.count(c.logType, QString::fromLatin1(c.log)), 1) << what;
                EXPECT_EQ(log.lines().size(), 1) << what;
            } else {
                EXPECT_TRUE(log.lines().isEmpty()) << what << ": " << log.lines().join('|').toStdString();
            }
        }
        EXPECT_EQ(CurveCalculatorBase::stateName(p.internalState()), CurveCalculatorBase::stateName(c.to)) << what;
        // The public state folds the five internal ones into three: 0 for invalid, 2 for complete,
        // and 1 for waiting, scheduled and computing.
        EXPECT_EQ(p.state(), c.to == inv ? 0 : c.to == done ? 2 : 1) << what;
        EXPECT_EQ(p.timer()->isActive(), c.timerStarted) << what;
        EXPECT_EQ(d->requests, c.dependencyRequests) << what;
        EXPECT_EQ(p.aborts, c.aborts) << what;
        // Nothing is announced inside the call; what was posted arrives with the event loop.
        EXPECT_EQ(invalidated.count() + completed.count(), 0) << what;
        deliverPosted(&p);
        EXPECT_EQ(invalidated.count(), c.invalidatedPosted) << what;
        EXPECT_EQ(completed.count(), c.completedPosted) << what;
    }
}

TEST(CurveCalculatorBaseTest, AnnouncesItselfOnceAndComputesOnRequest)
{
    ProbeCalculator p(kProbeId, nullptr, true);
    QSignalSpy invalidated(&p, &Tav::CurveCalculator::resultInvalidated);
    QSignalSpy completed(&p, &Tav::CurveCalculator::resultCompleted);
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCInvalid);
    EXPECT_EQ(invalidated.count(), 0);
    QCoreApplication::processEvents();
    // Asserted, not just expected, since the next line reads the first recorded signal.
    ASSERT_EQ(invalidated.count(), 1);
    EXPECT_EQ(invalidated.at(0).at(0).value<FullCurveId>(), kProbeId);
    QTest::qWait(5);
    EXPECT_EQ(p.computations, 0); // nothing computes unasked

    p.request();
    // The request only sets things going; compute() runs later from the event loop.
    EXPECT_EQ(p.computations, 0);
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_EQ(p.computations, 1);
    EXPECT_EQ(completed.at(0).at(0).value<FullCurveId>(), kProbeId);
    EXPECT_EQ(p.state(), 2);
    EXPECT_EQ(invalidated.count(), 1);
}

TEST(CurveCalculatorBaseTest, ComputesAfterItsDependencyIsComplete)
{
    auto a = std::make_shared<ProbeCalculator>(FullCurveId{FullCurveId::PreFir, FullCurveId::Output, 0}, nullptr,
                                               true);
    ProbeCalculator b(kProbeId, nullptr, true);
    b.addDependency(a);
    QSignalSpy bCompleted(&b, &Tav::CurveCalculator::resultCompleted);
    // Stays -1 if b never computes; otherwise it holds how many computations a had finished
    // counting when b's began.
    int aComputationsSeenByB = -1;
    b.onCompute = [&] { aComputationsSeenByB = a->computations; };
    QCoreApplication::processEvents();

    b.request();
    // Asking b was enough to set a going, without a request to a by the test.
    EXPECT_EQ(a->internalState(), CurveCalculatorBase::CCWaitingForDependencies);
    ASSERT_TRUE(bCompleted.wait(10000));
    EXPECT_EQ(a->computations, 1);
    EXPECT_EQ(b.computations, 1);
    EXPECT_EQ(aComputationsSeenByB, 1);

    // The invalidation travels downstream one calculator per turn.
    QSignalSpy bInvalidated(&b, &Tav::CurveCalculator::resultInvalidated);
    // This only posts the signal of a, so b keeps its complete result until that is delivered.
    // Delivery to a makes b invalid, and b in turn posts its own signal, which needs a second
    // delivery.
    a->invalidate();
    EXPECT_EQ(b.state(), 2);
    deliverPosted(a.get());
    EXPECT_EQ(b.state(), 0);
    EXPECT_EQ(bInvalidated.count(), 0);
    deliverPosted(&b);
    EXPECT_EQ(bInvalidated.count(), 1);
}

// Supplies a preset with two outputs and two EQs on output 0, so that the addresses the tests edit
// exist.
class CurveCalculatorPresetTest : public ::testing::Test
{
protected:
    CurveCalculatorPresetTest()
        : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()),
          preset(repository.createPreset(6500))
    {
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 2);
        preset->setChildCount(Ost::TIAddr{"device", "output", 0}, QStringLiteral("eq"), 2);
    }

    // The repository is declared first because the preset is created from it; it is therefore also
    // destroyed last.
    Tav::DCRUniversal repository;
    std::unique_ptr<Ost::DPreset> preset;
};

TEST_F(CurveCalculatorPresetTest, AnEditDuringTheComputationAnnouncesOnlyTheSecondResult)
{
    ProbeCalculator p(kProbeId, preset.get(), false);
    p.watchedAddresses << Ost::TIAddr{"device", "output", 0};
    QSignalSpy completed(&p, &Tav::CurveCalculator::resultCompleted);
    QCoreApplication::processEvents();
    p.request();
    QTRY_COMPARE_WITH_TIMEOUT(p.computations, 1, 10000);

    // The gain lies below the watched output 0 while the first computation is still open, so the
    // edit marks that result as outdated.
    preset->setValue(Ost::TIAddr{"device", "output", 0, "gain"}, -3.0);
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCScheduledForRecomputation);
    p.finish();
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCWaitingForDependencies);
    QTRY_COMPARE_WITH_TIMEOUT(p.computations, 2, 10000);
    EXPECT_EQ(completed.count(), 0);
    p.finish();
    // finish() posts the completion instead of emitting it, so a wait that begins afterwards still
    // catches it.
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_EQ(completed.count(), 1);
    // The result carries the number of its computation: 2 shows that the outdated first one was
    // not the one announced.
    EXPECT_EQ(p.result, 2);
}

TEST_F(CurveCalculatorPresetTest, AsksOnlyAtTheFirstMatchingWatchedAddress)
{
    ProbeCalculator p(kProbeId, preset.get(), true);
    const Ost::TIAddr output{"device", "output", 0};
    // Both addresses are above the gain edited below, so two matches are possible but a single
    // question is expected.
    p.watchedAddresses << output << Ost::TIAddr{"device", "output", 0, "eq", 0};
    p.affected = [](const Ost::TIAddr &) { return false; };
    QSignalSpy completed(&p, &Tav::CurveCalculator::resultCompleted);
    p.request();
    ASSERT_TRUE(completed.wait(10000));

    const Ost::TIAddr gain{"device", "output", 0, "eq", 0, "gain"};
    preset->setValue(gain, 4.0);
    // The question names the address that changed, not the watched one that matched; the answer
    // false keeps the result complete.
    EXPECT_EQ(p.askedAbout, QList<Ost::TIAddr>{gain});
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCComplete);

    // Outside every watched address nobody asks.
    preset->setValue(Ost::TIAddr{"device", "output", 1, "gain"}, 2.0);
    EXPECT_EQ(p.askedAbout.size(), 1);

    p.affected = [](const Ost::TIAddr &) { return true; };
    preset->setValue(gain, 5.0);
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCInvalid);
}

TEST_F(CurveCalculatorPresetTest, AStructureChangeIsMatchedByItsParent)
{
    ProbeCalculator p(kProbeId, preset.get(), true);
    const Ost::TIAddr output{"device", "output", 0};
    p.watchedAddresses << output;
    QSignalSpy completed(&p, &Tav::CurveCalculator::resultCompleted);
    p.request();
    ASSERT_TRUE(completed.wait(10000));

    // A change in the number of outputs is reported at "device", which lies above the watched
    // output and so does not match. The new EQ is reported at the output itself and does.
    preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 3);
    EXPECT_TRUE(p.askedAbout.isEmpty());
    preset->setChildCount(output, QStringLiteral("eq"), 3);
    EXPECT_EQ(p.askedAbout, QList<Ost::TIAddr>{output});
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCInvalid);
}

TEST(CurveCalculatorBaseTest, AComputationThatThrowsLeavesTheInitialResultAndTheProgramGoesOn)
{
    auto d = std::make_shared<StubCalculator>();
    ProbeCalculator p(kProbeId, nullptr, true);
    p.addDependency(d);
    // A result other than 0 makes the reset visible.
    p.result = 7;
    // compute() clears the text before it throws, so only the first computation fails.
    p.throwText = "no crossover-fir";
    QSignalSpy completed(&p, &Tav::CurveCalculator::resultCompleted);
    {
        OstTest::LogCapture log;
        p.request();
        ASSERT_TRUE(completed.wait(10000));
        EXPECT_EQ(log.count(QtCriticalMsg,
                            "Curve computation failed: FullCurveId(Net, Output, 0) no crossover-fir"),
                  1)
            << log.lines().join('|').toStdString();
    }
    EXPECT_EQ(p.resets, 1);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCComplete);

    // Dependants go on, and the next invalidation computes again.
    d->stateValue = Tav::CurveCalculator::StateInvalid;
    d->announceInvalidated();
    EXPECT_EQ(p.internalState(), CurveCalculatorBase::CCInvalid);
    // The dependency must be complete again, or the new request would stay waiting for it.
    d->stateValue = Tav::CurveCalculator::StateComplete;
    p.request();
    ASSERT_TRUE(completed.wait(10000));
    // The failed computation counts too, as the counter goes up before the throw.
    EXPECT_EQ(p.computations, 2);
    EXPECT_EQ(p.result, 2);
}
