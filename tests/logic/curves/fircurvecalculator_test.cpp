/*
 * Checks how Tav::FirCurveCalculator turns an output's preset settings and the curve of its source
 * into a FIR filter and a response delayed by the pre-FIR delay. The FirCurves fixture supplies
 * the preset, a stub source and the frequency axis; makeFir builds a calculator, and completes()
 * or a signal spy drives it to a result. Most tests replace the design function with
 * recordingDesign, which notes its arguments in a shared DesignRecord and returns three fixed
 * taps. Calculators are made after the preset has been prepared; later preset writes then show
 * whether a finished result is dropped (state 0) or kept (state 2).
 */
#include "core/dsp/channelcrossovertarget.h"
#include "core/dsp/firdesignspec.h"
#include "core/preset/exception.h"
#include "logic/curves/crossovertargetassembly.h"
#include "logic/curves/fircurvecalculator.h"
#include "logic/curves/curveresponse.h"
#include "tests/core/preset/descriptionfixture.h"
#include "tests/logic/curves/curvetestsupport.h"
#include "tests/logic/curves/responsefixture.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace OstTest;
using Tav::FullCurveId;
using boost::math::double_constants::pi;

namespace {

// The calculator with its watched addresses in view.
class WatchedFir : public Tav::FirCurveCalculator
{
public:
    using FirCurveCalculator::FirCurveCalculator;
    using CurveCalculatorBase::watchedAddresses;
};

// What the design function received, and on which thread.
struct DesignRecord
{
    // Held by the design function while it fills the record, since it runs on a pool thread. The
    // tests read the fields without it, but only once the calculator has completed.
    std::mutex lock;
    int calls = 0;
    Ost::FirDesignSpec designSpec;
    // Starts at 0.0, which differs from the -1.0 the tests expect for an edge that no lock pairs,
    // so an untouched record can't pass for an unpaired edge.
    double firstEdgeWeight = 0.0;
    double secondEdgeWeight = 0.0;
    bool hadEdgeFilter = false;
    Ost::FrequencyGrid designGrid;
    bool onWorker = false;
    // When not empty, the design function throws std::invalid_argument with this text after it has
    // recorded its arguments.
    std::string failWith;
    float firstTap = 0.5f;
};

// Builds a design function that records instead of designing. It has to be called on the test's
// own thread, because that thread is remembered here and compared with the one the design later
// runs on. The lambda holds its own reference to the record, so the record lives as long as the
// calculator's copy of the function, even if the test lets go of it.
Tav::FirCurveCalculator::DesignFunction recordingDesign(std::shared_ptr<DesignRecord> record)
{
    QThread *gui = QThread::currentThread();
    return [record, gui](const Ost::CxFloatVector &, const Ost::FrequencyGrid &, const Ost::FirDesignSpec &designSpec,
                         const Ost::CrossoverTarget &target, const Ost::FrequencyGrid &designGrid) {
        std::lock_guard<std::mutex> guard(record->lock);
        ++record->calls;
        record->designSpec = designSpec;
        // The edge weights exist only on the channel target. The reference cast throws
        // std::bad_cast if the calculator passes another kind of target, so a wrong type can't go
        // unnoticed.
        const auto &channel = dynamic_cast<const Ost::ChannelCrossoverTarget &>(target);
        record->firstEdgeWeight = channel.firstEdgeWeight();
        record->secondEdgeWeight = channel.secondEdgeWeight();
        record->designGrid = designGrid;
        record->onWorker = QThread::currentThread() != gui;
        // Thrown after the fields are filled, so a failed design still counts as a call; the guard
        // releases the lock during unwinding.
        if (!record->failWith.empty())
            throw std::invalid_argument(record->failWith);
        return Ost::FirFilter::fromTaps({record->firstTap, 0.25f, 0.125f}, designGrid, true);
    };
}

// Sets up three outputs that share one analog input and a 48 kHz source. The source is a stub
// whose response and state the tests change directly, so a calculator under test depends on
// nothing but that stub and the preset.
class FirCurves : public ResponseFixture
{
protected:
    void SetUp() override
    {
        ResponseFixture::SetUp();
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 3);
        // The inputs follow the outputs' input types: one analog input.
        for (int n = 0; n < 3; ++n)
            preset->setValue(output(n).child("inputtype"), 3);
        source->response = speakerLike(Ost::FrequencyGrid::forSampleRate(48000));
        // Forty points spaced evenly on a logarithmic axis: i = 0 gives 20 Hz and i = 39 gives 20
        // * 1200 = 24000 Hz, which is half of the 48 kHz sample rate.
        for (int i = 0; i < 40; ++i)
            frequencies.append(20.0 * std::pow(1200.0, i / 39.0));
    }

    Ost::TIAddr firSetting(int n, const char *tag) const { return output(n).child("crossover-fir").child(tag); }

    // Uses the real design unless a test passes its own. The preset goes in as a plain pointer and
    // has to outlive the calculator; the source is shared with the fixture, so changes to its
    // response or state reach calculators that already exist.
    std::shared_ptr<WatchedFir> makeFir(int n, Tav::FirCurveCalculator::DesignFunction design = &Ost::FirFilter::design)
    {
        return std::make_shared<WatchedFir>(source, frequencies, preset.get(), output(n), std::move(design));
    }

    // The published response against the FIR's own interpolated spectrum with the pre-FIR delay.
    void expectDelayedResponse(const Tav::FirCurveCalculator &fir, double delaySeconds)
    {
        // The ASSERT macros return from this helper only, so a mismatch marks the test as failed
        // but the caller carries on after the call.
        const Ost::ComplexCurve data = fir.extraCurveData();
        ASSERT_EQ(data.values.size(), std::size_t(frequencies.size()));
        ASSERT_EQ(data.frequencies, std::vector<double>(frequencies.begin(), frequencies.end()));
        const auto *f = dynamic_cast<const Ost::FirFilter *>(fir.filter());
        ASSERT_NE(f, nullptr);
        for (std::size_t i = 0; i < data.values.size(); ++i) {
            const double hz = data.frequencies[i];
            const std::complex<double> expected =
                f->interpolatedResponse(2 * pi * hz) * std::polar(1.0, -2 * pi * hz * delaySeconds);
            // The largest allowed deviation is absolute, not relative to the level; the frequency
            // is printed to find the failing point.
            ASSERT_LE(std::abs(data.values[i] - expected), 1e-12) << hz;
        }
    }

    std::shared_ptr<StubCalculator> source = std::make_shared<StubCalculator>(
        FullCurveId{FullCurveId::PreFir, FullCurveId::Output, 0});
    QVector<double> frequencies;
};

} // namespace

// An inactive FIR and an output without input give the one-tap identity: the pure pre-FIR delay, centroid 0.
TEST_F(FirCurves, IdentityIsThePreFirDelay)
{
    for (const bool inputOff : {false, true}) {
        SCOPED_TRACE(inputOff ? "input type 16" : "inactive");
        // In the second pass the FIR is active, so the identity there can only come from the
        // output having no input. The first pass has a valid input and an inactive FIR.
        preset->setValue(firSetting(0, "active"), inputOff);
        preset->setValue(output(0).child("inputtype"), inputOff ? 16 : 3);
        // The preset's rules hold the pre-FIR delay of an inactive FIR at 0.
        preset->setValue(output(0).child("pre-fir-delay"), 48);
        // Read back from the preset instead of taken as 48 samples, since the preset may have
        // changed the written value. With the input off it has to stay 48 / 48000 = 0.001 s.
        const double delay = preset->value(output(0).child("pre-fir-delay")).toDouble() / 48000.0;
        if (inputOff)
            EXPECT_EQ(delay, 0.001);
        auto record = std::make_shared<DesignRecord>();
        auto fir = makeFir(0, recordingDesign(record));
        EXPECT_EQ(fir->id(), (FullCurveId{FullCurveId::Fir, FullCurveId::Output, 0}));
        // Before the first computation there is no filter, and the centroid is -1 so that it can't
        // be confused with the valid tap index 0.
        EXPECT_EQ(fir->energyCentroid(), -1);
        EXPECT_EQ(fir->filter(), nullptr);
        ASSERT_TRUE(completes(*fir));
        // The identity is produced without calling the design function at all.
        EXPECT_EQ(record->calls, 0);
        const auto *f = dynamic_cast<const Ost::FirFilter *>(fir->filter());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->taps(), std::vector<float>{1.0f});
        EXPECT_EQ(fir->energyCentroid(), 0);
        EXPECT_DOUBLE_EQ(fir->preFirDelay().seconds, delay);
        EXPECT_EQ(fir->preFirDelay().temperature, 20.0);
        EXPECT_EQ(fir->preFirDelay().sampleRate, 48000.0);
        EXPECT_FALSE(fir->isFirFailed());
        const Ost::ComplexCurve data = fir->extraCurveData();
        for (std::size_t i = 0; i < data.values.size(); ++i)
            ASSERT_LE(std::abs(data.values[i] - std::polar(1.0, -2 * pi * data.frequencies[i] * delay)), 1e-6);
    }
}

// With algorithm id 254 the calculator takes the taps stored in the preset and designs nothing.
// The four taps are unequal and not symmetric, so a reversed order would show up in the
// comparison.
TEST_F(FirCurves, AStoredFirIsTakenLastTapFirst)
{
    preset->setValue(firSetting(0, "active"), true);
    preset->setValue(firSetting(0, "algorithm-id"), 254);
    const std::vector<float> taps{0.1f, 0.7f, -0.2f, 0.05f};
    storeFirTaps(output(0), taps);
    auto fir = makeFir(0);
    {
        LogCapture log;
        ASSERT_TRUE(completes(*fir));
        EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("FIR has AlgorithmId: 254")), 1);
    }
    const auto *f = dynamic_cast<const Ost::FirFilter *>(fir->filter());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->taps(), taps);
    // The stored FIR gets the same grid as a designed one: 32768 steps plus the bin at 0 Hz.
    EXPECT_EQ(f->grid().binCount, 32769u);
    // The calculator publishes the filter's centroid rounded to a whole tap.
    EXPECT_EQ(fir->energyCentroid(), int(std::lround(f->energyCentroid())));
    expectDelayedResponse(*fir, 0.0);
}

// The real design runs on the global pool and gives the taps of a direct call with the same arguments.
TEST_F(FirCurves, DesignsOnThePoolAsADirectCallWould)
{
    preset->setValue(firSetting(0, "active"), true);
    preset->setValue(firSetting(0, "taps"), 256);
    preset->setValue(firSetting(0, "target-delay"), 3.0);
    source->response.grid.offsetMs = 1.5;
    // Shared with the lambda, which writes it on the worker; the test reads it after the
    // completion signal.
    auto given = std::make_shared<Ost::FirDesignSpec>();
    auto fir = makeFir(0, [given](const Ost::CxFloatVector &v, const Ost::FrequencyGrid &g,
                                  const Ost::FirDesignSpec &s, const Ost::CrossoverTarget &t,
                                  const Ost::FrequencyGrid &d) {
        *given = s;
        return Ost::FirFilter::design(v, g, s, t, d);
    });
    // Connected before the request so that the signal can't be missed. The wait runs the event
    // loop and gives up after 120 s, which leaves room for the real design.
    QSignalSpy completed(fir.get(), &Tav::CurveCalculator::resultCompleted);
    fir->request();
    ASSERT_TRUE(completed.wait(120000));
    EXPECT_FALSE(fir->isFirFailed());

    Ost::FirDesignSpec designSpec = Ost::FirDesignSpec::fromItem(preset->item(output(0).child("crossover-fir")));
    // Repeats the calculator's arithmetic: the target delay less the pre-FIR delay, limited to the
    // FIR's length, plus the source's 1.5 ms offset. Without a pre-FIR delay this is min(5.33,
    // 3.0) + 1.5 = 4.5 ms.
    designSpec.targetDelay = std::min(256.0 / 48000.0, 0.003 - fir->preFirDelay().seconds) + 0.0015;
    EXPECT_EQ(given->targetDelay, designSpec.targetDelay);
    const Ost::ChannelCrossoverTarget target =
        Tav::makeChannelCrossoverTarget(preset.get(), 0, Tav::globalFirTargetFilters(preset.get()));
    // Runs from 0 Hz to half the sample rate: 32768 steps of pi * 48000 / 32768 rad/s end at pi *
    // 48000 rad/s, which is 24000 Hz.
    const Ost::FrequencyGrid designGrid{48000, 32769, pi * 48000 / 32768, 0.0};
    const auto direct =
        Ost::FirFilter::design(source->response.values, source->response.grid, designSpec, target, designGrid);
    const auto *f = dynamic_cast<const Ost::FirFilter *>(fir->filter());
    ASSERT_NE(f, nullptr);
    // Compared exactly, so the arguments and the grid above have to match those of the calculator;
    // a design that gives different taps for equal input would fail here.
    EXPECT_EQ(f->taps(), direct->taps());
    EXPECT_EQ(f->taps().size(), 256u);
    EXPECT_EQ(fir->energyCentroid(), int(std::lround(direct->energyCentroid())));
    expectDelayedResponse(*fir, fir->preFirDelay().seconds);
}

// The delay handed to the design is the target delay minus the pre-FIR delay, kept between 0 and
// the length of the FIR. The source's offset is added after that limit, and only when the
// measurement is equalized, so the sum may exceed the FIR's length.
TEST_F(FirCurves, TheDesignTargetDelay)
{
    struct Case
    {
        double targetDelayMs;
        int preFirDelaySamples;
        bool equalize;
        double sourceOffsetMs;
        double expected; // s
    };
    // In the third case 0.5 ms - 1 ms is negative and becomes 0. In the fourth, 4 ms - 1 ms = 3 ms
    // is within the 21.3 ms of 1024 taps, and the 2 ms offset brings it to 5 ms.
    const Case cases[] = {
        {30.0, 0, false, 10.0, 1024.0 / 48000.0},          // cut to the FIR's length
        {30.0, 0, true, 10.0, 1024.0 / 48000.0 + 0.010},   // then the time of flight
        {0.5, 48, false, 0.0, 0.0},                        // below the pre-FIR delay
        {4.0, 48, true, 2.0, 0.003 + 0.002},
    };
    preset->setValue(firSetting(0, "active"), true);
    preset->setValue(firSetting(0, "taps"), 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.targetDelayMs);
        preset->setValue(firSetting(0, "target-delay"), c.targetDelayMs);
        preset->setValue(firSetting(0, "equalize-measurement"), c.equalize);
        preset->setValue(output(0).child("pre-fir-delay"), c.preFirDelaySamples);
        source->response.grid.offsetMs = c.sourceOffsetMs;
        auto record = std::make_shared<DesignRecord>();
        auto fir = makeFir(0, recordingDesign(record));
        ASSERT_TRUE(completes(*fir));
        EXPECT_EQ(record->calls, 1);
        EXPECT_TRUE(record->onWorker);
        EXPECT_NEAR(record->designSpec.targetDelay, c.expected, 1e-12);
        EXPECT_EQ(record->designSpec.taps, 1024);
        EXPECT_EQ(record->designGrid.binCount, 32769u);
        EXPECT_EQ(record->designGrid.step, pi * 48000 / 32768);
        const auto *f = dynamic_cast<const Ost::FirFilter *>(fir->filter());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->taps(), (std::vector<float>{0.5f, 0.25f, 0.125f}));
        // Weighting each tap's index by its squared value gives (0.0625 + 2 * 0.015625) /
        // 0.328125, about 0.29, which rounds to 0.
        EXPECT_EQ(fir->energyCentroid(), 0);
    }
}

// A lock joins two outputs through its output map. It decides which addresses a calculator
// watches, which edge of the target gets a weight, and whether a change at the neighbour drops the
// result.
TEST_F(FirCurves, LocksPairAnOutputWithTheNeighboursOfTheOutputMap)
{
    for (int n = 0; n < 3; ++n)
        preset->setValue(firSetting(n, "active"), true);
    // Without locks (the output maps name no output): the global FIR target of its input and its own address.
    const QList<Ost::TIAddr> maps = Ost::TIAddr::pattern({"device", "xover-lock", Ost::TIAddr::AnyIndex(), "output-map", Ost::TIAddr::AnyIndex()});
    // -1 stands for no output, so no lock can match output 1 at first.
    preset->setValuesAt(maps, -1);
    auto alone = makeFir(1);
    // Lists are compared in order, so this also fixes the sequence in which the addresses are
    // collected: lock, neighbour, input, own output.
    EXPECT_EQ(alone->watchedAddresses,
              (QList<Ost::TIAddr>{Ost::TIAddr{"device", "input", 0, "global-fir-target"}, output(1)}));
    auto record = std::make_shared<DesignRecord>();
    auto unlocked = makeFir(1, recordingDesign(record));
    ASSERT_TRUE(completes(*unlocked));
    EXPECT_EQ(record->firstEdgeWeight, -1.0);
    EXPECT_EQ(record->secondEdgeWeight, -1.0);
    // Without a lock output 0 is no neighbour, so a change to its crossover leaves the finished
    // result of output 1 in place.
    preset->setValue(output(0).child("crossover-fir").child("frequency", 1), 900.0);
    EXPECT_EQ(unlocked->state(), 2);

    // Lock 0 pairs output 2 (entry 0) with output 1 (entry 1).
    const Ost::TIAddr lock{"device", "xover-lock", 0};
    ASSERT_GE(preset->childCount(Ost::TIAddr{"device"}, QStringLiteral("xover-lock")), 1);
    preset->setValue(lock.child("output-map", 0), 2);
    preset->setValue(lock.child("output-map", 1), 1);
    preset->setValue(lock.child("overlap-active"), true);
    // The two sides share the overlap: output 1 gets 0.3 on its second edge and output 2 gets 1 -
    // 0.3 = 0.7 on its first. The other edge of each stays at -1.
    preset->setValue(lock.child("overlap-ratio"), 0.3);
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        const int neighbour = n == 1 ? 2 : 1;
        // A fresh record for each side, so the call count starts at 0 and no weight is carried
        // over from the other output.
        record = std::make_shared<DesignRecord>();
        auto locked = makeFir(n, recordingDesign(record));
        EXPECT_EQ(locked->watchedAddresses,
                  (QList<Ost::TIAddr>{lock, output(neighbour).child("crossover-fir"),
                                      Ost::TIAddr{"device", "input", 0, "global-fir-target"}, output(n)}));
        ASSERT_TRUE(completes(*locked));
        EXPECT_EQ(record->calls, 1);
        // Side 0 (entry 1) updates the second edge with the ratio, side 1 the first with its complement.
        EXPECT_NEAR(record->secondEdgeWeight, n == 1 ? 0.3 : -1.0, 1e-12);
        EXPECT_NEAR(record->firstEdgeWeight, n == 2 ? 0.7 : -1.0, 1e-12);
        // The counterpart of the unlocked check: the neighbour's crossover is now part of this
        // output's target, so changing it has to drop the finished result.
        preset->setValue(output(neighbour).child("crossover-fir").child("frequency", 0), 1500.0 + n);
        EXPECT_EQ(locked->state(), 0);
    }
}

// The mend: a referenced input without a filter is left out, with a warning, instead of read past the list.
TEST_F(FirCurves, AReferencedInputPastTheFilterListIsLeftOut)
{
    // Output 2 draws on the second analog input.
    preset->setValue(output(2).child("inputtype"), 4);
    ASSERT_EQ(preset->childCount(Ost::TIAddr{"device"}, QStringLiteral("input")), 2);
    LogCapture log;
    const Ost::ChannelCrossoverTarget target =
        Tav::makeChannelCrossoverTarget(preset.get(), 2, {Tav::inputGlobalFirTarget(preset.get(), 48000, 0)});
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("No global FIR target for input 1")), 1)
        << log.lines().join('|').toStdString();
    // The regular way of building the list yields one filter for each of the two inputs, so index
    // 1 is covered there.
    EXPECT_EQ(Tav::globalFirTargetFilters(preset.get()).size(), 2u);
}

// The mend: a preset without "crossover-fir" logs the failure and shows the identity, marked failed.
TEST_F(FirCurves, APresetWithoutCrossoverFirShowsTheIdentityMarkedFailed)
{
    const auto description = descriptionFrom(R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="nofir">
  <root-item>configuration</root-item>
  <routing-matrix>false</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type>int</type></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent><child><xml-tag>output</xml-tag></child></family>
  <family><parent>output</parent><child><xml-tag>gain</xml-tag></child></family>
</configuration>
)");
    // Declared before the calculator that points to it, so it is destroyed after that calculator.
    Ost::DPreset bare(description.get());
    Tav::FirCurveCalculator fir(source, frequencies, &bare, output(0));
    {
        LogCapture log;
        ASSERT_TRUE(completes(fir));
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Curve computation failed: FullCurveId(Fir, Output, 0)")),
                  1)
            << log.lines().join('|').toStdString();
    }
    EXPECT_TRUE(fir.isFirFailed());
    const auto *f = dynamic_cast<const Ost::FirFilter *>(fir.filter());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->taps(), std::vector<float>{1.0f});
    // There is no pre-FIR delay to apply here, so the identity is exactly 1 at each frequency, up
    // to rounding.
    for (const auto &v : fir.extraCurveData().values)
        EXPECT_LE(std::abs(v - 1.0), 1e-6);
    // The next invalidation computes again.
    source->stateValue = Tav::CurveCalculator::StateInvalid;
    source->announceInvalidated();
    EXPECT_EQ(fir.state(), 0);
    source->stateValue = Tav::CurveCalculator::StateComplete;
    LogCapture log;
    ASSERT_TRUE(completes(fir));
    // A second message in a new capture proves that the failure was met again and not just
    // remembered.
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Curve computation failed: FullCurveId(Fir, Output, 0)")), 1);
}

// The mend: a failing design is logged and shows the identity, marked failed until the next good design.
TEST_F(FirCurves, AFailedDesignIsMarkedUntilTheNextGoodOne)
{
    preset->setValue(firSetting(0, "active"), true);
    auto record = std::make_shared<DesignRecord>();
    // The design function throws this on the worker; the calculator has to catch it there and put
    // the text into its log message.
    record->failWith = "window length out of range";
    auto fir = makeFir(0, recordingDesign(record));
    {
        LogCapture log;
        ASSERT_TRUE(completes(*fir));
        EXPECT_EQ(log.count(QtCriticalMsg,
                            QStringLiteral("FIR design failed for FullCurveId(Fir, Output, 0) window length out of range")),
                  1)
            << log.lines().join('|').toStdString();
    }
    EXPECT_TRUE(fir->isFirFailed());
    EXPECT_EQ(dynamic_cast<const Ost::FirFilter &>(*fir->filter()).taps(), std::vector<float>{1.0f});

    record->failWith.clear();
    // Clearing the text alone tells the calculator nothing. Changing a setting that it watches
    // drops the failed result, so the next run calls the design again.
    preset->setValue(firSetting(0, "target-delay"), 7.0);
    ASSERT_TRUE(completes(*fir));
    EXPECT_FALSE(fir->isFirFailed());
    EXPECT_EQ(dynamic_cast<const Ost::FirFilter &>(*fir->filter()).taps().size(), 3u);
}

// The mend: a calculator destroyed while its design runs leaks nothing (the sanitizer's leak check at exit).
TEST_F(FirCurves, ADesignOutlivesItsCalculator)
{
    preset->setValue(firSetting(0, "active"), true);
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto fir = makeFir(0, [=](const Ost::CxFloatVector &v, const Ost::FrequencyGrid &g, const Ost::FirDesignSpec &s,
                              const Ost::CrossoverTarget &t, const Ost::FrequencyGrid &d) {
        started->release();
        release->acquire();
        auto result = Ost::FirFilter::create(64, d);
        *ended = true;
        return result;
    });
    fir->request();
    // A bound for a starved machine, not a timing check.
    QDeadlineTimer bound(60000);
    bool running = false;
    // Events are processed between the short waits, so that work the calculator has queued on this
    // thread can run and bring the design to the pool.
    while (!running && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        running = started->tryAcquire(1, 10);
    }
    // An EXPECT and not an ASSERT: returning here would skip the release below and leave the
    // worker blocked.
    EXPECT_TRUE(running);
    EXPECT_EQ(fir->internalState(), Tav::CurveCalculatorBase::CCActuallyComputing);
    // Drops the only reference to the calculator while the design is still held, so the result has
    // no receiver when it arrives.
    fir.reset();
    release->release();
    // Waits until the worker has left the design function, so the flag is final when it is read.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(*ended);
    // Delivers whatever the finished design has posted to this thread, now that the calculator no
    // longer exists.
    QCoreApplication::processEvents();
}

// The mends: the source of the FIR follows "algorithm-id" and imports into "fir"; the designer's commit of a
// designed FIR (0 → 3) keeps it.
TEST_F(FirCurves, FollowsWhereTheFirComesFrom)
{
    preset->setValue(firSetting(0, "active"), true);
    preset->setValue(firSetting(0, "algorithm-id"), 254);
    storeFirTaps(output(0), {0.2f, 0.4f});
    auto record = std::make_shared<DesignRecord>();
    auto fir = makeFir(0, recordingDesign(record));
    // Fetches the filter anew on each call, because a computation may replace it.
    const auto taps = [&] { return dynamic_cast<const Ost::FirFilter &>(*fir->filter()).taps(); };
    ASSERT_TRUE(completes(*fir));
    EXPECT_EQ(taps(), (std::vector<float>{0.2f, 0.4f}));

    // An import into "fir".
    storeFirTaps(output(0), {0.3f, 0.6f, 0.1f});
    EXPECT_EQ(fir->state(), 0);
    ASSERT_TRUE(completes(*fir));
    EXPECT_EQ(taps(), (std::vector<float>{0.3f, 0.6f, 0.1f}));

    // Imported → Generated.
    preset->setValue(firSetting(0, "algorithm-id"), 0);
    EXPECT_EQ(fir->state(), 0);
    ASSERT_TRUE(completes(*fir));
    // The first call of the design function: the two runs before it read their taps from the
    // preset.
    EXPECT_EQ(record->calls, 1);
    EXPECT_EQ(taps(), (std::vector<float>{0.5f, 0.25f, 0.125f}));

    // The commit stores the designed taps and marks them generated: nothing to compute.
    Ost::writeFirTapsToItem(dynamic_cast<const Ost::FirFilter *>(fir->filter()),
                            preset->item(output(0).child("fir")));
    // The move from 0 to 3 only records that the shown FIR has been stored, so neither the state
    // nor the call count may change.
    preset->setValue(firSetting(0, "algorithm-id"), 3);
    EXPECT_EQ(fir->state(), 2);
    EXPECT_EQ(record->calls, 1);

    // "Recompute FIR" (3 → 0) designs again; Generated → Imported takes the stored taps.
    preset->setValue(firSetting(0, "algorithm-id"), 0);
    EXPECT_EQ(fir->state(), 0);
    ASSERT_TRUE(completes(*fir));
    EXPECT_EQ(record->calls, 2);
    // Under id 0 the stored taps are not the source of the filter, so writing them leaves the
    // result alone. They are used once the id becomes 254.
    storeFirTaps(output(0), {0.9f});
    EXPECT_EQ(fir->state(), 2); // taps written while designed
    preset->setValue(firSetting(0, "algorithm-id"), 254);
    EXPECT_EQ(fir->state(), 0);
    ASSERT_TRUE(completes(*fir));
    EXPECT_EQ(taps(), std::vector<float>{0.9f});

    // A neighbour's algorithm id is not this output's business.
    preset->setValue(firSetting(1, "algorithm-id"), 3);
    EXPECT_EQ(fir->state(), 2);
}

// The mend: on a grid past half the FIR's sample rate the bins there are 0.
TEST_F(FirCurves, CurveOnAWiderGridIsZeroAboveTheFirsRange)
{
    preset->setValue(firSetting(0, "active"), true);
    preset->setValue(firSetting(0, "algorithm-id"), 254);
    storeFirTaps(output(0), {0.5f, 0.3f, -0.1f});
    preset->setValue(output(0).child("pre-fir-delay"), 12);
    auto fir = makeFir(0);
    ASSERT_TRUE(completes(*fir));
    // The 16384 steps span 0 to 48000 Hz, about 2.93 Hz each, so bin 8192 falls on the 24000 Hz
    // limit and the upper half of the grid lies beyond the FIR's range.
    const Ost::FrequencyGrid wide = Ost::FrequencyGrid{96000, 16385, pi * 96000 / 16384, 0.0};
    const Ost::SampledResponse r = fir->curveOn(wide);
    ASSERT_EQ(r.values.size(), 16385u);
    EXPECT_EQ(r.grid.sampleRate, 96000.0);
    const auto &f = dynamic_cast<const Ost::FirFilter &>(*fir->filter());
    const std::vector<double> hz = Tav::gridFrequencies(wide);
    for (std::size_t j = 0; j < hz.size(); ++j) {
        if (hz[j] <= 24000.0) {
            // The 12 samples of pre-FIR delay count at the FIR's own rate, 12 / 48000 = 0.25 ms,
            // not at the 96 kHz of the grid.
            const std::complex<double> expected =
                f.interpolatedResponse(2 * pi * hz[j]) * std::polar(1.0, -2 * pi * hz[j] * 12.0 / 48000.0);
            ASSERT_LE(std::abs(std::complex<double>(r.values[j]) - expected), 1e-6) << j;
        } else {
            ASSERT_EQ(r.values[j], std::complex<float>()) << j;
        }
    }
}
