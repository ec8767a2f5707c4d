/*
 * Checks the graph of curve calculators that a signal-flow simulation builds over a preset: its
 * routing, its signals, what an edit invalidates, and the computed values. Each test shapes the
 * preset first and then constructs the simulation, because the graph is built in the constructor;
 * later edits go through the preset and are watched through signals. Calculations finish through
 * the event loop, so tests turn it with processEvents, signal spies or the waiting helpers. The
 * simulation asks for FIR curves by itself, other curves need the plot helper or an explicit
 * request. Reference spectra come from numpy and scipy.
 */
#include "core/binary/presettreeutils.h"
#include "core/preset/floatvector.h"
#include "core/preset/treeitem.h"
#include "logic/curves/signalflowsim.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"
#include "tests/logic/curves/curvetestsupport.h"
#include "tests/logic/curves/responsefixture.h"

#include <QDeadlineTimer>
#include <QTest>

#include <cmath>
#include <random>

using namespace OstTest;
using boost::math::double_constants::pi;
using boost::math::double_constants::two_pi;
using Tav::FullCurveId;

namespace {

const Ost::TIAddr kSimDevice{"device"};
const Ost::TIAddr kSimSampleRate{"device", "samplerate"};

// The kind is a plain int so that tests can loop over kind numbers. An id made here need not exist
// in the graph; hasCurve tells.
FullCurveId outCurve(int kind, int n)
{
    return FullCurveId{kind, FullCurveId::Output, n};
}

FullCurveId inCurve(int kind, int i)
{
    return FullCurveId{kind, FullCurveId::Input, i};
}

// Every id the simulation has a calculator for.
QList<FullCurveId> simIds(const Tav::SignalFlowSim &sim)
{
    QList<FullCurveId> ids;
    for (int direction : {int(FullCurveId::Input), int(FullCurveId::Output)}) {
        // Probes indices 0 to 11 for both directions, so a channel numbered 12 or higher would go
        // unnoticed; the tests here stay at six outputs or fewer. hasCurve is the one question
        // that can be put for ids without a calculator and leaves no warning in the log.
        for (int index = 0; index < 12; ++index) {
            for (int kind = 0; kind < FullCurveId::NoKind; ++kind) {
                const FullCurveId id{kind, direction, index};
                if (sim.hasCurve(id))
                    ids.append(id);
            }
        }
    }
    return ids;
}

// What the plot group does: asks for every curve at once and again whenever it becomes invalid (the
// simulation asks for the FIR curves itself).
class SimPlot : public QObject
{
public:
    explicit SimPlot(Tav::SignalFlowSim &sim) : m_sim(sim)
    {
        // The plot is the context object, so the connection ends with it. hasCurve is asked before
        // isCurveComplete because the latter logs a warning for an id without a calculator, and
        // the completeness check avoids a second request for a result already there.
        connect(&sim, &Tav::SignalFlowSim::resultInvalidated, this, [this](Tav::FullCurveId id) {
            if (id.kind != FullCurveId::Fir && m_sim.hasCurve(id) && !m_sim.isCurveComplete(id))
                m_sim.requestCurve(id);
        });
        // The calculators exist before this object connects, so the first requests are made here
        // and don't depend on their initial announcement, which follows with the next turn of the
        // event loop.
        for (const FullCurveId &id : simIds(sim)) {
            if (id.kind != FullCurveId::Fir)
                sim.requestCurve(id);
        }
    }

    // Turns the event loop until every curve is complete; false after the bound.
    bool waitAllComplete(int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            bool all = true;
            // The ids are collected anew in each round, since an edit may have rebuilt the graph
            // with other channels meanwhile. The && stops asking at the first incomplete curve,
            // and a graph without curves counts as complete.
            for (const FullCurveId &id : simIds(m_sim))
                all = all && m_sim.isCurveComplete(id);
            if (all)
                return true;
            // The wait is what lets results arrive: it processes events, and with them the
            // requests made from the invalidation handler. A plain sleep would block both until
            // the deadline.
            QTest::qWait(2);
        }
        return false;
    }

private:
    // Not owned. The tests declare the plot after the simulation, so the plot is destroyed first
    // and the reference stays valid.
    Tav::SignalFlowSim &m_sim;
};

// Turns the event loop until the simulation has no FIR curve pending; false after the bound.
bool simFirsComplete(Tav::SignalFlowSim &sim, int ms = 60000)
{
    // The spy only shortens the wait. The answer comes from namesForKey, which is asked again at
    // least about every 50 ms, so a graph that has no FIR at all, or whose FIRs were complete
    // before the call, returns true at once without a signal.
    QSignalSpy all(&sim, &Tav::SignalFlowSim::allFirsCompleted);
    QDeadlineTimer deadline(ms);
    while (!sim.namesForKey()) {
        if (deadline.hasExpired())
            return false;
        all.wait(50);
    }
    return true;
}

// Adds channel set-up to the fixture's preset and measurement model. Simulations hold plain
// pointers to both, so each test keeps its simulation in a local variable, which is gone before
// TearDown resets the preset and the manager.
class SimulationTest : public ResponseFixture
{
protected:
    // Output and input counts and types.
    void setTypes(const QVector<int> &inputs, const QVector<int> &outputs)
    {
        // Counts come first so that the channels exist when their types are written. Setting types
        // can change the number of channels, which is why both counts are checked again at the
        // end.
        preset->setChildCount(kSimDevice, QStringLiteral("output"), outputs.size());
        preset->setChildCount(kSimDevice, QStringLiteral("input"), inputs.size());
        // A false from setValue is accepted if the value already stored is the wanted one. The
        // ASSERT macros leave only this helper on a failure, not the calling test.
        for (int n = 0; n < outputs.size(); ++n)
            ASSERT_TRUE(preset->setValue(output(n).child("inputtype"), outputs[n]) ||
                        preset->value(output(n).child("inputtype")).toInt() == outputs[n]);
        for (int i = 0; i < inputs.size(); ++i)
            ASSERT_TRUE(preset->setValue(Ost::inputPath(i).child("inputtype"), inputs[i]) ||
                        preset->value(Ost::inputPath(i).child("inputtype")).toInt() == inputs[i]);
        ASSERT_EQ(preset->childCount(kSimDevice, QStringLiteral("output")), outputs.size());
        ASSERT_EQ(preset->childCount(kSimDevice, QStringLiteral("input")), inputs.size());
    }

    // An EQ on every output and input.
    void addEqs()
    {
        // Works on the channels present at the call, so setTypes has to run before it. The output
        // EQs lie at 500, 1000, 1500 Hz and so on, which makes the outputs' responses differ; the
        // input EQs are all alike at 300 Hz and -2 dB.
        for (int n = 0; n < preset->childCount(kSimDevice, QStringLiteral("output")); ++n) {
            preset->setChildCount(output(n), QStringLiteral("eq"), 1);
            set(output(n).child("eq", 0), {{"eqtype", 4},
                                           {"frequency", 500.0 * (n + 1)},
                                           {"gain", 3.0},
                                           {"quality", 1.0},
                                           {"active", true}});
        }
        for (int i = 0; i < preset->childCount(kSimDevice, QStringLiteral("input")); ++i) {
            preset->setChildCount(Ost::inputPath(i), QStringLiteral("eq"), 1);
            set(Ost::inputPath(i).child("eq", 0),
                {{"eqtype", 4}, {"frequency", 300.0}, {"gain", -2.0}, {"quality", 1.0}, {"active", true}});
        }
    }

    // A .spk file of a band-pass with a delay, written by numpy and imported; its id and the spectrum.
    int importBandPass(const QString &name, int bins, double fs, int delay, double low, double high,
                       Values *spectrum)
    {
        // The oracle call does two jobs: it writes the file at this path and returns the spectrum
        // it wrote, so it must run before the import. The spectrum later serves as the reference
        // for the imported measurement.
        const QString file = path(name + QStringLiteral(".spk"));
        *spectrum = runComplexOracle(QStringLiteral("bandpass_spk"), QJsonObject{{"path", file},
                                                                                 {"bins", bins},
                                                                                 {"fs", fs},
                                                                                 {"delay", delay},
                                                                                 {"low", low},
                                                                                 {"high", high},
                                                                                 {"order", 2},
                                                                                 {"scale", 0.8}});
        if (model->importSpkFiles(file) < 0)
            ADD_FAILURE() << "measurement not imported";
        // The newest row is taken as the imported one, so the id has to be read before anything
        // else is stored. A failed import is recorded as a test failure but doesn't stop here, and
        // the id returned is then not that of this file.
        return sqlite(manager->databaseName(), "SELECT max(id) FROM measurements;").toInt();
    }
};

} // namespace

// Input types [3, 4], output types [3, 5, 4]: input 0 feeds outputs 0 and 1, input 1 outputs 1 and 2.
TEST_F(SimulationTest, RoutingBuildsEightCurvesPerOutputAndFivePerInput)
{
    // Output type 5 accepts both input types, while types 3 and 4 accept only their own. That
    // makes output 1 the shared one.
    setTypes({3, 4}, {3, 5, 4});
    Tav::SignalFlowSim sim(preset.get(), model);
    QSignalSpy invalidated(&sim, &Tav::SignalFlowSim::resultInvalidated);
    EXPECT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {0, 1}}, {1, {1, 2}}}));
    EXPECT_EQ(sim.inputCount(), 2);
    EXPECT_EQ(sim.preset(), preset.get());
    const QList<FullCurveId> ids = simIds(sim);
    // Three outputs with eight curves each and two inputs with five each: 3 * 8 + 2 * 5 = 34. The
    // loops below check which kinds those are, so a missing curve can't be hidden by a surplus
    // one.
    EXPECT_EQ(ids.size(), 34);
    for (int n = 0; n < 3; ++n) {
        for (int kind : {0, 1, 2, 3, 4, 5, 6, 11})
            EXPECT_TRUE(sim.hasCurve(outCurve(kind, n))) << kind << " " << n;
    }
    for (int i = 0; i < 2; ++i) {
        for (int kind : {2, 4, 7, 9, 10})
            EXPECT_TRUE(sim.hasCurve(inCurve(kind, i))) << kind << " " << i;
    }
    // The lists are compared in order, so this also pins the sequence in which the result types
    // are reported.
    EXPECT_EQ(sim.resultTypesOf(outCurve(3, 0)),
              (QList<Tav::CurveCalculator::ResultType>{Tav::CurveCalculator::ExtraDataResult,
                                                       Tav::CurveCalculator::FilterResult,
                                                       Tav::CurveCalculator::CurveOnGridResult}));

    // One event-loop turn: every new calculator announces itself once, and the FIR curves are asked for.
    EXPECT_EQ(invalidated.count(), 0);
    QCoreApplication::processEvents();
    // The count together with the set comparison below proves that no id is announced twice: 34
    // signals carrying 34 different ids.
    EXPECT_EQ(invalidated.count(), 34);
    QSet<FullCurveId> announced;
    for (const QList<QVariant> &args : invalidated)
        announced.insert(args.at(0).value<FullCurveId>());
    EXPECT_EQ(announced, QSet<FullCurveId>(ids.begin(), ids.end()));
    // The FIRs have been asked for in that turn but aren't finished yet, so the answer has to be
    // no until the loop has turned further.
    EXPECT_FALSE(sim.namesForKey());
    ASSERT_TRUE(simFirsComplete(sim));
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(sim.isCurveComplete(outCurve(FullCurveId::Fir, n)));
        ASSERT_NE(sim.filterOf(outCurve(FullCurveId::Fir, n)), nullptr);
    }
    // Nothing else was asked for.
    EXPECT_FALSE(sim.isCurveComplete(outCurve(FullCurveId::Net, 0)));
    // No plot is attached in this test, so these curves exist in the graph and stay incomplete
    // although the FIRs are done.
    EXPECT_FALSE(sim.isCurveComplete(inCurve(FullCurveId::Sum, 0)));
    EXPECT_FALSE(sim.isCurveComplete(outCurve(FullCurveId::Iir, 2)));
}

// Without input types one input 0 feeds every output, however many inputs there are.
TEST_F(SimulationTest, WithoutInputTypesInputZeroFeedsEveryOutput)
{
    // (Two output types make two inputs.)
    setTypes({3, 4}, {3, 3, 4, 4});
    // Only input 0 loses its type; that alone switches to the untyped routing, in which input 1
    // feeds nothing.
    preset->item(Ost::inputPath(0))->removeChildren(QStringLiteral("inputtype"));
    ASSERT_FALSE(preset->contains(Ost::inputPath(0).child("inputtype")));
    Tav::SignalFlowSim sim(preset.get(), model);
    EXPECT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {0, 1, 2, 3}}}));
    // The input count still reports both inputs of the preset, whereas the routing has just the
    // key 0. Curves follow the routing: 4 * 8 for the outputs and 5 for input 0 give 37, and input
    // 1 has none.
    EXPECT_EQ(sim.inputCount(), 2);
    EXPECT_EQ(simIds(sim).size(), 4 * 8 + 5);
    EXPECT_FALSE(sim.hasCurve(inCurve(FullCurveId::Sum, 1)));
    EXPECT_TRUE(sim.hasCurve(inCurve(FullCurveId::Sum, 0)));
}

// An input compatible with no output: an empty list, a sum of zeros, and its other curves.
TEST_F(SimulationTest, AnInputCompatibleWithNothingSumsToZero)
{
    // Type 6 matches neither 3 nor 4, so input 1 gets an empty list. Output 2 has type 4, which no
    // input offers, and therefore gets no curves at all, unlike the unconnected input.
    setTypes({3, 6}, {3, 3, 4});
    Tav::SignalFlowSim sim(preset.get(), model);
    EXPECT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {0, 1}}, {1, {}}}));
    EXPECT_FALSE(sim.hasCurve(outCurve(FullCurveId::Net, 2)));
    for (int kind : {2, 4, 7, 9, 10})
        EXPECT_TRUE(sim.hasCurve(inCurve(kind, 1))) << kind;
    SimPlot plot(sim);
    ASSERT_TRUE(plot.waitAllComplete());
    const Ost::SampledResponse sum = sim.curve(inCurve(FullCurveId::Sum, 1));
    // The empty sum still has the full size of the 48 kHz grid, 16384 / 2 + 1 = 8193 bins, so
    // whoever reads it needs no special case for an input without outputs.
    EXPECT_EQ(sum.grid.binCount, 8193u);
    ASSERT_EQ(sum.values.size(), 8193u);
    for (const auto &v : sum.values)
        ASSERT_EQ(v, std::complex<float>());
    // Input 0 feeds something.
    const Ost::SampledResponse fed = sim.curve(inCurve(FullCurveId::Sum, 0));
    // Guards against a test that passes because every sum is zero. Bin 1000 is 1000 * 48000 /
    // 16384, about 2930 Hz.
    EXPECT_GT(std::abs(fed.values[1000]), 0.0f);
}

// "samplerate" rebuilds the graph on the new frequencies, announced before the routing.
TEST_F(SimulationTest, ASampleRateChangeComesBeforeTheRouting)
{
    setTypes({3}, {3, 3});
    Tav::SignalFlowSim sim(preset.get(), model);
    EXPECT_EQ(sim.sampleRate(), 48000.0);
    EXPECT_EQ(sim.frequencies().size(), 1000);
    EXPECT_EQ(sim.frequencies().first(), 20.0);
    // The last frequency is half the sample rate: 24000 Hz at 48 kHz, and 48000 Hz after the
    // change to 96 kHz below. The number of points stays at 1000.
    EXPECT_EQ(sim.frequencies().last(), 24000.0);
    QStringList order;
    // Both handlers write to one list, because two separate spies would show the counts but not
    // which signal came first. A handler of the routing signal may thus rely on the new rate and
    // frequencies.
    QObject::connect(&sim, &Tav::SignalFlowSim::samplerateChanged, [&] { order << "samplerate"; });
    QObject::connect(&sim, &Tav::SignalFlowSim::routingChanged, [&] { order << "routing"; });
    ASSERT_TRUE(preset->setValue(kSimSampleRate, 96000));
    // Checked without turning the event loop, so both signals have to be sent from within
    // setValue.
    EXPECT_EQ(order, (QStringList{"samplerate", "routing"}));
    EXPECT_EQ(sim.sampleRate(), 96000.0);
    EXPECT_EQ(sim.frequencies().last(), 48000.0);
    QSignalSpy completed(&sim, &Tav::SignalFlowSim::resultCompleted);
    sim.requestCurve(outCurve(FullCurveId::Iir, 1));
    ASSERT_TRUE(completed.wait(20000));
    EXPECT_EQ(sim.extraCurveData(outCurve(FullCurveId::Iir, 1)).frequencies.back(), 48000.0);
    EXPECT_EQ(sim.extraCurveData(outCurve(FullCurveId::Iir, 1)).frequencies.size(), 1000u);
}

// "inputtype" rebuilds at once; a structure change under "device" one event-loop turn later; one below it
// not.
TEST_F(SimulationTest, WhatRebuildsTheGraph)
{
    setTypes({3, 4}, {3, 5, 4});
    Tav::SignalFlowSim sim(preset.get(), model);
    QSignalSpy routing(&sim, &Tav::SignalFlowSim::routingChanged);
    ASSERT_TRUE(preset->setValue(Ost::inputPath(1).child("inputtype"), 3));
    EXPECT_EQ(routing.count(), 1);
    // With both inputs at type 3, each feeds output 0 (type 3) and output 1 (type 5). Output 2 has
    // type 4 and is left without an input.
    EXPECT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {0, 1}}, {1, {0, 1}}}));

    // A fourth output: its default type is not changed here, so only the structure change rebuilds.
    routing.clear();
    preset->setChildCount(kSimDevice, QStringLiteral("output"), 4);
    // The graph must still be the old one here: the structure change is only noted, and the
    // rebuild waits for the event loop.
    EXPECT_EQ(routing.count(), 0);
    EXPECT_FALSE(sim.hasCurve(outCurve(FullCurveId::Iir, 3)));
    QCoreApplication::processEvents();
    EXPECT_GE(routing.count(), 1);
    // What type a new output starts with is not assumed. The rule checked is that output 3 has
    // curves exactly when some input's list contains it.
    bool fed = false;
    for (const QList<int> &outputs : sim.routing())
        fed = fed || outputs.contains(3);
    EXPECT_EQ(sim.hasCurve(outCurve(FullCurveId::Iir, 3)), fed);
    routing.clear();
    ASSERT_TRUE(preset->setValue(output(3).child("inputtype"), 3) ||
                preset->value(output(3).child("inputtype")).toInt() == 3);
    EXPECT_GE(routing.count(), 1);
    EXPECT_TRUE(sim.hasCurve(outCurve(FullCurveId::Net, 3)));
    EXPECT_TRUE(sim.routing().value(0).contains(3));

    // An EQ added under an output is not a routing change (the inputs the new type made are in first).
    QCoreApplication::processEvents();
    // Rebuilds still waiting from the edits above have run in the turn before, so the count starts
    // from zero and a routing signal seen afterwards can only come from the added EQ.
    routing.clear();
    preset->setChildCount(output(0), QStringLiteral("eq"), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(routing.count(), 0);

    // The preset replaced as a whole.
    std::unique_ptr<Ost::DPreset> other(preset->clone());
    other->setChildCount(kSimDevice, QStringLiteral("output"), 2);
    // The contents are replaced inside the same preset object. The simulation keeps its pointer to
    // that object, so exchanging the fixture's unique_ptr instead would leave it pointing at a
    // deleted preset.
    preset->assign(*other, true);
    EXPECT_GE(routing.count(), 1);
    EXPECT_FALSE(sim.hasCurve(outCurve(FullCurveId::Net, 3)));
}

// An EQ gain of output 2 reaches its IIR curve and what is built on output 2, nothing of the other outputs.
TEST_F(SimulationTest, AnEqEditOfOutputTwoInvalidatesOnlyItsCurves)
{
    setTypes({3, 4}, {3, 5, 4});
    addEqs();
    Tav::SignalFlowSim sim(preset.get(), model);
    SimPlot plot(sim);
    // Everything has to be complete before the spy is made. Otherwise the announcements of the
    // freshly built calculators would be recorded too and look like effects of the edit.
    ASSERT_TRUE(plot.waitAllComplete());
    QSignalSpy invalidated(&sim, &Tav::SignalFlowSim::resultInvalidated);
    // Output 2 is fed by input 1 alone, so input 0 must stay untouched. An edit at output 1, which
    // both inputs feed, would reach both sums.
    ASSERT_TRUE(preset->setValue(output(2).child("eq", 0).child("gain"), 5.0));
    ASSERT_TRUE(plot.waitAllComplete());
    QSet<FullCurveId> touched;
    for (const QList<QVariant> &args : invalidated)
        touched.insert(args.at(0).value<FullCurveId>());
    EXPECT_TRUE(touched.contains(outCurve(FullCurveId::Iir, 2)));
    // Its EQs lie before the FIR: the pre-FIR response, the FIR and the output total follow, and input 1's
    // sum.
    for (const FullCurveId &id :
         {outCurve(FullCurveId::PreFir, 2), outCurve(FullCurveId::Net, 2),
          outCurve(FullCurveId::NetFilter, 2), inCurve(FullCurveId::Sum, 1), inCurve(FullCurveId::Net, 1)})
        EXPECT_TRUE(touched.contains(id)) << id.toString().toStdString();
    // qAsConst keeps the range loop from detaching the set. The conditions reject the other
    // outputs and input 0; a measurement comes before the EQs in the chain and must not be
    // recomputed for a gain.
    for (const FullCurveId &id : qAsConst(touched)) {
        EXPECT_FALSE(id.direction == FullCurveId::Output && id.index != 2) << id.toString().toStdString();
        EXPECT_FALSE(id.direction == FullCurveId::Input && id.index == 0) << id.toString().toStdString();
        EXPECT_NE(id.kind, FullCurveId::Measurement);
    }
}

// The crossover FIR's target delay: the latency signal, and the FIR recomputes without being asked.
TEST_F(SimulationTest, TheTargetDelayOfAnOutputIsItsLatency)
{
    setTypes({3}, {3, 3});
    const Ost::TIAddr delay = output(1).child("crossover-fir").child("target-delay");
    // A value set before construction shows that the simulation reads the delay from the preset at
    // the start, not just on a change.
    ASSERT_TRUE(preset->setValue(delay, 3.0));
    Tav::SignalFlowSim sim(preset.get(), model);
    ASSERT_TRUE(simFirsComplete(sim));
    EXPECT_EQ(sim.firTargetDelay(1), 3.0);
    QSignalSpy latency(&sim, &Tav::SignalFlowSim::latencyChanged);
    QSignalSpy invalidated(&sim, &Tav::SignalFlowSim::resultInvalidated);
    QSignalSpy completed(&sim, &Tav::SignalFlowSim::resultCompleted);
    ASSERT_TRUE(preset->setValue(delay, 5.0));
    // The signal carries the output's index and then the new delay. It is checked before the event
    // loop turns, so it must be sent from within setValue.
    ASSERT_EQ(latency.count(), 1);
    EXPECT_EQ(latency.at(0).at(0).toInt(), 1);
    EXPECT_EQ(latency.at(0).at(1).toDouble(), 5.0);
    EXPECT_EQ(sim.firTargetDelay(1), 5.0);
    QDeadlineTimer deadline(20000);
    auto announced = [](const QSignalSpy &spy, const FullCurveId &id) {
        for (const QList<QVariant> &args : spy) {
            if (args.at(0).value<FullCurveId>() == id)
                return true;
        }
        return false;
    };
    // The spy's wait returns for whichever curve completes next, for instance the FIR of output 0,
    // so the recorded ids are searched for the wanted one after each wakeup.
    while (!announced(completed, outCurve(FullCurveId::Fir, 1)) && !deadline.hasExpired())
        completed.wait(50);
    EXPECT_TRUE(announced(invalidated, outCurve(FullCurveId::Fir, 1)));
    EXPECT_TRUE(announced(completed, outCurve(FullCurveId::Fir, 1)));
}

// The latency signal names the output whose delay changed, also past the first two (no output is routed
// here, so nothing is designed).
TEST_F(SimulationTest, TheLatencySignalNamesEveryOutput)
{
    setTypes({3}, {0, 0, 0, 0, 0, 0});
    Tav::SignalFlowSim sim(preset.get(), model);
    QSignalSpy latency(&sim, &Tav::SignalFlowSim::latencyChanged);
    const struct
    {
        int output;
        // The outputs are visited out of order, so a signal that reports a running number instead
        // of the real index fails. The delays are exact binary fractions, which permits the
        // comparison with == below.
        double ms;
    } cases[] = {{2, 4.5}, {3, 1.5}, {5, 6.0}, {4, 2.5}, {0, 3.5}};
    for (const auto &c : cases) {
        latency.clear();
        ASSERT_TRUE(preset->setValue(output(c.output).child("crossover-fir").child("target-delay"), c.ms));
        ASSERT_EQ(latency.count(), 1) << c.output;
        EXPECT_EQ(latency.at(0).at(0).toInt(), c.output);
        EXPECT_EQ(latency.at(0).at(1).toDouble(), c.ms);
    }
}

// Sum and Total of input 0 against the numpy product of the measured spectra and every filter of the two
// outputs it feeds, the times of flight taken out.
TEST_F(SimulationTest, SumAndTotalMatchNumpy)
{
    setTypes({3}, {3, 3});
    // The delays as set, not as the automatic pre-delay would align them.
    ASSERT_TRUE(preset->setValue(Ost::TIAddr{"device", "auto-pre-delay"}, false));
    Values measured[2];
    // The two files differ in length and rate but share the bin width: 48000 / 16384 and 96000 /
    // 32768 are both about 2.93 Hz. So bin k means the same frequency in both spectra, and the
    // first 8193 bins of the second can be multiplied with the 48 kHz grid directly.
    const int ids[2] = {importBandPass("woofer", 8193, 48000.0, 96, 40.0, 3000.0, &measured[0]),
                        importBandPass("tweeter", 16385, 96000.0, 48, 1500.0, 30000.0, &measured[1])};
    const std::vector<float> taps[2] = {{0.9f, 0.2f, -0.1f, 0.05f}, {0.5f, 0.6f, -0.2f, 0.1f, 0.02f}};
    // Gains are in dB and delays in samples at 48 kHz: -2 dB is a factor of about 0.794 and 12
    // samples are 0.25 ms; 1.5 dB is about 1.189 and 30 samples are 0.625 ms. Only output 1 is
    // inverted, so a lost sign changes the sum and can't cancel out.
    const double gains[2] = {-2.0, 1.5};
    const int delays[2] = {12, 30};
    const bool inverted[2] = {false, true};
    for (int n = 0; n < 2; ++n) {
        const Ost::TIAddr out = output(n);
        preset->setChildCount(out, QStringLiteral("eq"), 2);
        preset->setChildCount(out, QStringLiteral("filter"), 2);
        set(out.child("eq", 0), {{"eqtype", 4},
                                 {"frequency", 700.0 + 900 * n},
                                 {"gain", 4.0},
                                 {"quality", 2.0},
                                 {"active", true}});
        set(out.child("eq", 1),
            {{"eqtype", 8}, {"frequency", 6000.0}, {"gain", -3.0}, {"quality", 0.7}, {"active", true}});
        set(out.child("filter", 0), {{"filtertype", n == 0 ? 0 : 1},
                                     {"frequency", 2000.0},
                                     {"characteristic", 2},
                                     {"order", "4"},
                                     {"active", true}});
        set(out.child("filter", 1), {{"filtertype", n == 0 ? 1 : 0},
                                     {"frequency", n == 0 ? 50.0 : 18000.0},
                                     {"characteristic", 3},
                                     {"order", "2"},
                                     {"active", true}});
        set(out, {{"gain", gains[n]},
                  {"delay", delays[n]},
                  {"phase-inversion", inverted[n]},
                  {"maxv", 10.0},
                  {"extgain", 20.0},
                  {"measurement-id", ids[n]}});
        set(out.child("crossover-fir"), {{"active", true}, {"algorithm-id", 3}});
        // The helper stores the taps reversed, while the reference below transforms them in their
        // natural order. The test therefore also covers the turning round of stored taps.
        storeFirTaps(out, taps[n]);
    }
    const Ost::TIAddr in = Ost::inputPath(0);
    preset->setChildCount(in, QStringLiteral("eq"), 1);
    set(in.child("eq", 0),
        {{"eqtype", 4}, {"frequency", 250.0}, {"gain", -6.0}, {"quality", 1.5}, {"active", true}});
    set(in, {{"gain", 2.0}, {"delay", 5}, {"phase-inversion", true}});

    Tav::SignalFlowSim sim(preset.get(), model);
    ASSERT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {0, 1}}}));
    SimPlot plot(sim);
    ASSERT_TRUE(plot.waitAllComplete());

    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const std::size_t bins = grid.binCount;
    // Starts at zero because the outputs are added into it. The loop below begins at bin 1, so bin
    // 0 of the reference stays zero and the simulated value there may only deviate by the share of
    // the peak.
    Values sum(bins, 0.0);
    double peak = 0.0;
    for (int n = 0; n < 2; ++n) {
        const Ost::TreeItem *item = preset->item(output(n));
        const Values eq = sectionsOracle(item->children("eq"), 48000.0, grid, bins);
        const Values filters = sectionsOracle(item->children("filter"), 48000.0, grid, bins);
        const Values fir = firOracle(taps[n], grid);
        // Turns the output's maximum level from dBu into volts, 0 dBu being 0.7746 V, and relates
        // it to the voltage at which the measurement counts as taken. A level of 20 dBu, for
        // example, is 10 * 0.7746 = 7.746 V. The default voltage applies because the import
        // doesn't set another one here.
        const double level = std::pow(10.0, Tav::outputMaxLevelDbuWithExtGain(*preset, output(n)) / 20.0) *
                             0.7746 / Tav::MeasurementListModel::defaultMeasurementVoltage;
        const Ost::SampledResponse net = sim.curve(outCurve(FullCurveId::Net, n));
        // The time of flight is taken from the curve itself, since the simulation keeps it in the
        // grid's offset and not in the phase. The limits below make sure that it is a plausible
        // delay and not zero, which would leave nothing to take out.
        const double seconds = net.grid.offsetMs / 1000.0;
        EXPECT_EQ(net.grid.offsetMs, sim.curve(outCurve(FullCurveId::Measurement, n)).grid.offsetMs);
        EXPECT_GT(net.grid.offsetMs, 11.0);
        EXPECT_LT(net.grid.offsetMs, 12.5);
        for (std::size_t k = 1; k < bins; ++k) {
            // The grid's step is an angular frequency in rad/s, so no factor of two pi is needed,
            // and a delay in samples becomes seconds by division by 48000.
            const double omega = double(k) * grid.step;
            const std::complex<double> stage = (inverted[n] ? -1.0 : 1.0) * std::pow(10.0, gains[n] / 20.0) *
                                               std::polar(1.0, -omega * delays[n] / 48000.0);
            // A complex sum, so phases count: each output's own time of flight is removed by the
            // positive exponent before the addition. Removing one common time after the addition
            // would give another result, as the two differ.
            sum[k] += measured[n][k] * level * eq[k] * filters[k] * fir[k] * stage *
                      std::polar(1.0, omega * seconds);
        }
    }
    const Values inputEq = sectionsOracle(preset->item(in)->children("eq"), 48000.0, grid, bins);
    Values total(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // The input stage applied to the finished sum: the minus sign is the phase inversion, 2 dB
        // is a factor of about 1.259, and 5 samples are about 0.104 ms.
        total[k] = sum[k] * inputEq[k] * -std::pow(10.0, 2.0 / 20.0) *
                   std::polar(1.0, -double(k) * grid.step * 5.0 / 48000.0);
        peak = std::max(peak, std::abs(sum[k]));
    }
    // The tolerance includes a share of the peak, so a reference near zero would make the
    // comparison worthless. This assures a signal worth comparing.
    ASSERT_GT(peak, 0.1);

    const auto check = [&](const Ost::SampledResponse &ours, const Values &ref, const char *what) {
        ASSERT_EQ(ours.values.size(), bins) << what;
        EXPECT_EQ(ours.grid.binCount, bins) << what;
        double refPeak = 0.0;
        for (const auto &v : ref)
            refPeak = std::max(refPeak, std::abs(v));
        // The bound has a relative part and a floor for bins far below the peak. With a reference
        // of 0.5 and a peak of 2 it is 5e-5 + 2e-6 = 5.2e-5.
        for (std::size_t k = 0; k < bins; ++k)
            ASSERT_LE(std::abs(std::complex<double>(ours.values[k]) - ref[k]),
                      1e-4 * std::abs(ref[k]) + 1e-6 * refPeak)
                << what << ", bin " << k << ": " << ours.values[k] << " against " << ref[k];
    };
    check(sim.curve(inCurve(FullCurveId::Sum, 0)), sum, "Sum");
    check(sim.curve(inCurve(FullCurveId::Net, 0)), total, "Total");
    // Asking for the curve on the grid it already has must leave the values within the same
    // tolerance.
    check(sim.curveOn(inCurve(FullCurveId::Net, 0), grid), total, "Total on the grid");
}

// The mend: an output whose curves cannot be built is left out and logged; the rest of the graph is built.
TEST_F(SimulationTest, AChannelThatCannotBeBuiltIsLeftOut)
{
    setTypes({3}, {3, 3, 3});
    // Takes away an entry the output's curves are built from, which makes the build of just this
    // channel fail.
    preset->item(output(1))->removeChildren(QStringLiteral("measurement-id"));
    std::unique_ptr<Tav::SignalFlowSim> sim;
    {
        // The capture lives in its own block, so it ends before the later one starts and each
        // counts only the messages of its own build. The simulation is declared outside to survive
        // the block.
        LogCapture log;
        ASSERT_NO_THROW(sim = std::make_unique<Tav::SignalFlowSim>(preset.get(), model));
        EXPECT_EQ(
            log.count(QtCriticalMsg, QStringLiteral("Failed to build the curves of /device[0]/output[1]")), 1)
            << log.lines().join('|').toStdString();
    }
    // The routing follows the types alone and still lists output 1. Code that walks it has to ask
    // hasCurve before it uses an output's curves.
    EXPECT_EQ(sim->routing(), (QHash<int, QList<int>>{{0, {0, 1, 2}}}));
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 11})
        EXPECT_FALSE(sim->hasCurve(outCurve(kind, 1))) << kind;
    EXPECT_TRUE(sim->hasCurve(outCurve(FullCurveId::Net, 0)));
    EXPECT_TRUE(sim->hasCurve(outCurve(FullCurveId::Net, 2)));
    EXPECT_TRUE(sim->hasCurve(inCurve(FullCurveId::Sum, 0)));
    SimPlot plot(*sim);
    ASSERT_TRUE(plot.waitAllComplete());
    // The sum of input 0 is formed from the two outputs that were built; the missing one doesn't
    // keep it from completing.
    EXPECT_EQ(sim->curve(inCurve(FullCurveId::Sum, 0)).values.size(), 8193u);

    // A rebuild from a signal handler: logged again, the routing announced, nothing thrown.
    QSignalSpy routing(sim.get(), &Tav::SignalFlowSim::routingChanged);
    LogCapture log;
    ASSERT_NO_THROW(preset->setValue(kSimSampleRate, 96000));
    EXPECT_EQ(routing.count(), 1);
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Failed to build the curves of /device[0]/output[1]")),
              1);
}

// The mend: the FIRs are complete only when every FIR of the graph is, also one that input 0 does not feed.
TEST_F(SimulationTest, NamesForKeyWaitsForEveryFir)
{
    setTypes({3, 4}, {3, 3, 3, 4});
    // Output 3, fed by input 1 alone, designs its FIR on the pool; the others take the identity.
    set(output(3).child("crossover-fir"), {{"active", true}, {"algorithm-id", 0}, {"taps", 256}});
    Tav::SignalFlowSim sim(preset.get(), model);
    ASSERT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {0, 1, 2}}, {1, {3}}}));
    EXPECT_FALSE(sim.namesForKey());
    int wrongAnswers = 0;
    int firCompletions = 0;
    // The question is put inside the completion signal, because that is where a premature yes
    // would show. Output 3's design takes longest, so namesForKey must agree with the state of
    // that one FIR at each completion.
    QObject::connect(&sim, &Tav::SignalFlowSim::resultCompleted, [&](Tav::FullCurveId id) {
        if (id.kind != FullCurveId::Fir)
            return;
        ++firCompletions;
        if (sim.namesForKey() != sim.isCurveComplete(outCurve(FullCurveId::Fir, 3)))
            ++wrongAnswers;
    });
    QSignalSpy all(&sim, &Tav::SignalFlowSim::allFirsCompleted);
    ASSERT_TRUE(all.wait(60000));
    EXPECT_TRUE(sim.isCurveComplete(outCurve(FullCurveId::Fir, 3)));
    EXPECT_FALSE(sim.filterOf(outCurve(FullCurveId::Fir, 3)) == nullptr);
    // One more turn gives a surplus announcement the chance to arrive, so the exact counts below
    // mean something: one completion for each of the four outputs and a single final signal.
    QCoreApplication::processEvents();
    EXPECT_EQ(firCompletions, 4);
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(all.count(), 1);
    // A centroid of -1 is the answer for a curve without a calculator, so zero or more shows that
    // a designed filter was really looked at.
    EXPECT_GE(sim.firEnergyCentroid(outCurve(FullCurveId::Fir, 3)), 0);
}

// The mend: questions about a curve without a calculator answer the defaults and say so.
TEST_F(SimulationTest, QuestionsAboutAnUnknownCurve)
{
    // Input 0 feeds nothing: no FIR to wait for.
    setTypes({6}, {3, 3});
    Tav::SignalFlowSim sim(preset.get(), model);
    EXPECT_EQ(sim.routing(), (QHash<int, QList<int>>{{0, {}}}));
    // With no FIR in the graph there is nothing pending, so the answer is yes at once, without a
    // turn of the event loop.
    EXPECT_TRUE(sim.namesForKey());
    const FullCurveId unknown = outCurve(FullCurveId::Fir, 9);
    // These two questions are put before the log capture starts, so they take no part in the count
    // of warnings below.
    EXPECT_FALSE(sim.hasCurve(unknown));
    EXPECT_TRUE(sim.resultTypesOf(unknown).isEmpty());
    LogCapture log;
    EXPECT_FALSE(sim.isCurveComplete(unknown));
    sim.requestCurve(unknown);
    EXPECT_EQ(sim.filterOf(unknown), nullptr);
    EXPECT_TRUE(sim.extraCurveData(unknown).values.empty());
    EXPECT_TRUE(sim.curve(unknown).values.empty());
    EXPECT_TRUE(sim.curveOn(unknown, Ost::FrequencyGrid::forSampleRate(48000)).values.empty());
    EXPECT_EQ(sim.firEnergyCentroid(unknown), -1);
    const Ost::DelayValue none = sim.firPreDelay(9);
    EXPECT_EQ(none.seconds, Ost::DelayValue().seconds);
    EXPECT_EQ(sim.firTargetDelay(9), 0.0);
    // Nine questions have been asked since the capture began, and the log must hold this warning
    // eight times. The calls that take only an output number refer to the FIR curve of that
    // output.
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("No curve calculator for FullCurveId(Fir, Output, 9)")),
              8)
        << log.lines().join('|').toStdString();
}

// Questions about channels are answered from the preset and need no computed curve, so the event
// loop isn't turned. An output number that doesn't exist counts as not muted.
TEST_F(SimulationTest, ChannelQueries)
{
    setTypes({3}, {3, 3});
    ASSERT_TRUE(preset->setValue(output(1).child("mute"), true));
    Tav::SignalFlowSim sim(preset.get(), model);
    EXPECT_FALSE(sim.isOutputMuted(0));
    EXPECT_TRUE(sim.isOutputMuted(1));
    EXPECT_FALSE(sim.isOutputMuted(7));
    EXPECT_TRUE(sim.hasInputEq());
    EXPECT_EQ(sim.outputCaption(1), Tav::outputChannelCaption(*preset, 1));
}

// The mend at the simulation: EQs adopted under output 1 invalidate its IIR curve.
TEST_F(SimulationTest, AdoptedEqsReachTheIirCurve)
{
    setTypes({3}, {3, 3});
    addEqs();
    Tav::SignalFlowSim sim(preset.get(), model);
    SimPlot plot(sim);
    ASSERT_TRUE(plot.waitAllComplete());
    QSignalSpy invalidated(&sim, &Tav::SignalFlowSim::resultInvalidated);
    // The copy is put into the tree at the item itself, without setChildCount or setValue of the
    // preset, so the simulation has to learn of it from the tree's own change. Copying only reads
    // output 0, whose IIR curve must therefore stay complete.
    preset->item(output(1))->adoptChild(preset->item(output(0).child("eq", 0))->clone());
    QCoreApplication::processEvents();
    bool iir = false;
    for (const QList<QVariant> &args : invalidated)
        iir = iir || args.at(0).value<FullCurveId>() == outCurve(FullCurveId::Iir, 1);
    EXPECT_TRUE(iir);
    EXPECT_TRUE(sim.isCurveComplete(outCurve(FullCurveId::Iir, 0)));
    ASSERT_TRUE(plot.waitAllComplete());
}

// Random edits of EQs, input types, output counts and the sample rate, event-loop turns between them while
// FIR designs run; then every curve completes (and, under the sanitizers, nothing is used after it is gone).
TEST_F(SimulationTest, RandomEditsWhileDesignsRun)
{
    setTypes({3, 4}, {3, 5, 4, 3});
    addEqs();
    set(output(0).child("crossover-fir"), {{"active", true}, {"algorithm-id", 0}, {"taps", 256}});
    Tav::SignalFlowSim sim(preset.get(), model);
    SimPlot plot(sim);
    // The fixed seed gives the same edits in each run. The moments at which designs finish on the
    // pool still vary, so a failure need not recur with the same seed.
    std::mt19937 random(68);
    // Yields 0 to n - 1. The max keeps the modulo from dividing by zero when a count is 0; the
    // result is then index 0, and setValueIfExists passes over a path that isn't there.
    const auto pick = [&](int n) { return int(random() % std::uint32_t(std::max(1, n))); };
    int rebuilds = 0;
    QObject::connect(&sim, &Tav::SignalFlowSim::routingChanged, [&] { ++rebuilds; });
    // Each pick is a statement of its own: the order of a call's arguments is the compiler's.
    for (int edit = 0; edit < 200; ++edit) {
        // Read again for each edit, since earlier edits change the number of channels.
        const int outputs = preset->childCount(kSimDevice, QStringLiteral("output"));
        const int inputs = preset->childCount(kSimDevice, QStringLiteral("input"));
        switch (pick(10)) {
        case 0:
        case 1:
        case 2: {
            const int o = pick(outputs);
            // Gains run from -6 to 6 dB. An output created by a later count change need not have
            // the EQ that addEqs made, hence the setter that tolerates a missing item.
            preset->setValueIfExists(output(o).child("eq", 0).child("gain"), double(pick(13) - 6));
            break;
        }
        case 3:
        case 4: {
            const int i = pick(inputs);
            preset->setValueIfExists(Ost::inputPath(i).child("eq", 0).child("gain"), double(pick(9) - 4));
            break;
        }
        case 5: {
            const int o = pick(outputs);
            // Outputs get types 3 to 5 and inputs, below, 3 or 4. All of these can be routed, yet
            // an output may still end up without a matching input for a while.
            preset->setValueIfExists(output(o).child("inputtype"), 3 + pick(3));
            break;
        }
        case 6: {
            const int i = pick(inputs);
            preset->setValueIfExists(Ost::inputPath(i).child("inputtype"), 3 + pick(2));
            break;
        }
        case 7:
            // Between 2 and 5 outputs, so the graph both shrinks and grows. Output 0 always
            // remains, and with it the FIR that is really designed.
            preset->setChildCount(kSimDevice, QStringLiteral("output"), 2 + pick(4));
            break;
        case 8:
            preset->setValue(kSimSampleRate, pick(2) == 0 ? 48000 : 96000);
            break;
        default:
            preset->setValueIfExists(output(0).child("crossover-fir").child("target-delay"), 2.0 + pick(5));
            break;
        }
        // With no turn at all several edits pile up before the deferred work runs; with one or two
        // turns it runs in between. The occasional real wait gives running designs time to deliver
        // results into a graph that may have been rebuilt since.
        const int turns = pick(3);
        for (int t = 0; t < turns; ++t)
            QCoreApplication::processEvents();
        if (pick(8) == 0)
            QTest::qWait(3);
    }
    // Makes sure the sequence did what it is for: four of the ten picks touch types, the output
    // count or the sample rate, so a handful of rebuilds or fewer would mean the edits had no
    // effect.
    EXPECT_GT(rebuilds, 10);
    // The FIRs are awaited first, then the remaining curves, with twice the usual bound because
    // the last edits may have left several designs to do.
    ASSERT_TRUE(simFirsComplete(sim, 120000));
    ASSERT_TRUE(plot.waitAllComplete(120000));
    for (const FullCurveId &id : simIds(sim)) {
        // A FIR curve that reports completion must also hand out its filter, including those of
        // channels created during the edits.
        if (id.kind == FullCurveId::Fir) {
            EXPECT_NE(sim.filterOf(id), nullptr) << id.toString().toStdString();
        }
    }
}
