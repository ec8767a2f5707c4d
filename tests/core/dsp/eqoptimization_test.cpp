#include "core/dsp/eqoptimization.h"
#include "core/dsp/eqoptimizationtask.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/exception.h"
#include "core/process/stoprequest.h"

#include "scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace Ost;

namespace {
using BiquadList = std::vector<std::shared_ptr<BiquadFilter>>;
using boost::math::double_constants::pi;

std::vector<double> fittingFrequencies()
{
    std::vector<double> f;
    for (int k = -264; k <= 216; ++k)
        f.push_back(1000.0 * std::pow(10.0, 0.3 * (k + 0.5) / 48.0));
    return f;
}

// |response| of the chain of the given bands on every bin of the default grid.
std::vector<double> magnitudeOf(const std::vector<BiquadParam> &bands)
{
    BiquadList chain;
    for (const BiquadParam &p : bands)
        chain.push_back(std::make_shared<BiquadFilter>(p, FrequencyGrid::defaultGrid()));
    const auto serial = SerialFilter::fromBiquads(chain);
    std::vector<std::complex<double>> h(FrequencyGrid{}.binCount);
    serial->evaluateOn(FrequencyGrid{}, h.data());
    std::vector<double> m(h.size());
    for (std::size_t i = 0; i < h.size(); ++i)
        m[i] = std::abs(h[i]);
    return m;
}

EqOptimizationInput inputFor(std::vector<double> desired, int count, int typeSet)
{
    EqOptimizationInput in;
    in.desiredMagnitude = std::move(desired);
    in.filterCount = count;
    in.typeSet = typeSet;
    in.minFrequency = 20.0;
    return in;
}

BiquadList fit(const EqOptimizationInput &in)
{
    QFuture<BiquadList> f = startEqOptimization(in);
    f.waitForFinished();
    return f.result();
}

// Magnitude in dB of the fitted chain at the fitting frequencies, computed by scipy from the coefficients.
std::vector<double> scipyDb(const BiquadList &chain)
{
    QJsonArray sos, w;
    for (const auto &b : chain) {
        const BiquadCoefficients &c = b->coefficients();
        for (double v : {c.b0, c.b1, c.b2, 1.0, c.a1, c.a2})
            sos.append(v);
    }
    for (double f : fittingFrequencies())
        w.append(2.0 * pi * f / 48000.0);
    const auto h = runComplexOracle("sosfreqz", QJsonObject{{"sos", sos}, {"w", w}});
    std::vector<double> db;
    for (const auto &v : h)
        db.push_back(20.0 * std::log10(std::abs(v)));
    return db;
}

int countOf(const BiquadList &chain, int type)
{
    return static_cast<int>(
        std::count_if(chain.begin(), chain.end(), [type](const auto &b) { return b->param().type == type; }));
}
} // namespace

// The configuration of the scripted design runs (bells and the high shelf) on a curve made of such filters:
// the chain found reproduces it, judged by scipy's evaluation of the returned sections; a second run gives
// the same sections bit for bit.
TEST(EqOptimization, FitsAChainOfBellsAndAShelfCheckedWithScipy)
{
    const std::vector<BiquadParam> truth = {{250, 4, 2.0, -6.0}, {3000, 4, 1.5, 5.0}, {8000, 8, 0.7, -4.0}};
    const EqOptimizationInput in = inputFor(magnitudeOf(truth), 3, 3);
    const BiquadList chain = fit(in);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(countOf(chain, 4) + countOf(chain, 8), 3);
    EXPECT_LE(countOf(chain, 8), 1);

    const std::vector<double> db = scipyDb(chain);
    ASSERT_EQ(db.size(), 481u);
    const std::vector<double> freqs = fittingFrequencies();
    double worst = 0.0;
    for (std::size_t j = 0; j < freqs.size(); ++j) {
        double want = 0.0;
        for (const BiquadParam &p : truth)
            want +=
                20.0 * std::log10(std::abs(BiquadFilter(p, FrequencyGrid{}).response(2 * pi * freqs[j])));
        if (freqs[j] >= 30.0 && freqs[j] <= 16000.0)
            worst = std::max(worst, std::abs(db[j] - want));
    }
    EXPECT_LT(worst, 0.25) << "largest deviation in dB between 30 Hz and 16 kHz";

    const BiquadList again = fit(in);
    ASSERT_EQ(again.size(), chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(again[i]->param().type, chain[i]->param().type);
        EXPECT_EQ(again[i]->param().frequency, chain[i]->param().frequency);
        EXPECT_EQ(again[i]->param().quality, chain[i]->param().quality);
        EXPECT_EQ(again[i]->param().gain, chain[i]->param().gain);
    }
}

// The population's evaluations run on the pool with a generator per member: one thread, eight threads and a
// second run give the same sections bit for bit.
TEST(EqOptimization, SameResultOnAnyNumberOfThreads)
{
    const EqOptimizationInput in =
        inputFor(magnitudeOf({{120, 3, 0.7, 0}, {700, 4, 3.0, 5.0}, {2500, 4, 1.0, -4.0}, {9000, 8, 0.7, 3.0}}), 4, 0);
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    std::vector<BiquadList> runs;
    for (int n : {1, 8, 8}) {
        pool->setMaxThreadCount(n);
        runs.push_back(fit(in));
    }
    pool->setMaxThreadCount(threads);
    ASSERT_EQ(runs[0].size(), 4u);
    for (std::size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].size(), runs[0].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_EQ(runs[r][i]->param().type, runs[0][i]->param().type) << r << " " << i;
            EXPECT_EQ(runs[r][i]->param().frequency, runs[0][i]->param().frequency) << r << " " << i;
            EXPECT_EQ(runs[r][i]->param().quality, runs[0][i]->param().quality) << r << " " << i;
            EXPECT_EQ(runs[r][i]->param().gain, runs[0][i]->param().gain) << r << " " << i;
        }
    }
}

// Which types may be chosen: bells any number of times, every other type at most once, and only those of the
// set.
TEST(EqOptimization, TypeSetsLimitTheTypes)
{
    // Two high passes (24 dB/octave), a low shelf and a high shelf: more than one of a kind would fit better.
    const std::vector<double> desired = magnitudeOf(
        {{90, 3, 0.54, 0}, {90, 3, 1.31, 0}, {200, 6, 0.7, 6.0}, {6000, 8, 0.7, -6.0}, {12000, 1, 0.7, 0}});
    const BiquadList bellsOnly = fit(inputFor(desired, 3, 1));
    ASSERT_EQ(bellsOnly.size(), 3u);
    EXPECT_EQ(countOf(bellsOnly, 4), 3);

    const BiquadList all = fit(inputFor(desired, 6, 0));
    ASSERT_EQ(all.size(), 6u);
    for (int type : {1, 3, 6, 8})
        EXPECT_LE(countOf(all, type), 1) << type;
    EXPECT_EQ(countOf(all, 4) + countOf(all, 1) + countOf(all, 3) + countOf(all, 6) + countOf(all, 8), 6);
    EXPECT_EQ(countOf(all, 3), 1); // the steep high pass is what helps most
}

// Levels are clamped to ±40 dB: 60 dB is fitted exactly as 40 dB, and bins of 0 (−∞ dB) or +∞ still fit.
TEST(EqOptimization, LevelsBeyondFortyDecibelsAreFittedAsForty)
{
    std::vector<double> loud(8193, 1000.0), forty(8193, 100.0);
    const BiquadList a = fit(inputFor(loud, 1, 1));
    const BiquadList b = fit(inputFor(forty, 1, 1));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0]->param().frequency, b[0]->param().frequency);
    EXPECT_EQ(a[0]->param().quality, b[0]->param().quality);
    EXPECT_EQ(a[0]->param().gain, b[0]->param().gain);

    std::vector<double> extremes(8193, 1.0);
    for (std::size_t i = 0; i < 8193; ++i)
        extremes[i] = i < 300 ? 0.0 : (i > 3000 ? std::numeric_limits<double>::infinity() : 1.0);
    const BiquadList c = fit(inputFor(extremes, 2, 0));
    EXPECT_EQ(c.size(), 2u);
    for (const auto &f : c)
        EXPECT_TRUE(std::isfinite(f->param().frequency) && std::isfinite(f->param().gain));
}

// Type set 3 offers the high shelf and not the low one, set 2 both: each shelf target gets its shelf where the set
// has it, and a bell where it does not.
TEST(EqOptimization, TypeSetsOfferTheShelvesTheyName)
{
    const std::vector<double> high = magnitudeOf({{4000, 8, 0.7, 8.0}});
    const std::vector<double> low = magnitudeOf({{150, 6, 0.7, 8.0}});
    const struct
    {
        const std::vector<double> *desired;
        int typeSet;
        int type;
    } cases[] = {{&high, 3, 8}, {&high, 2, 8}, {&high, 1, 4}, {&low, 3, 4}, {&low, 2, 6}};
    for (const auto &c : cases) {
        const BiquadList chain = fit(inputFor(*c.desired, 1, c.typeSet));
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(chain[0]->param().type, c.type) << (c.desired == &high ? "high" : "low") << " set " << c.typeSet;
    }
}

// The clamp of the desired level, both ways: 35 dB stays, 60 dB becomes 40.
TEST(EqOptimizationTask, TargetLevelsAreClampedToFortyDecibels)
{
    const std::pair<double, double> cases[] = {{35, 35}, {60, 40}, {40, 40}, {-35, -35}, {-60, -40}, {0, 0}};
    for (const auto &[level, expected] : cases) {
        const EqOptimizationTask task(inputFor(std::vector<double>(8193, std::pow(10.0, level / 20)), 1, 0));
        for (double t : task.targetDb())
            ASSERT_NEAR(t, expected, 1e-12) << level;
    }
}

// At 48 kHz the top fitting point (22548.9 Hz) lies in bin 7696: 7697 values suffice and the last is read alone,
// without its missing neighbour (a read past the end fails the sanitizer build).
TEST(EqOptimizationTask, ListsEndingInTheTopPointsBinAreEnough)
{
    std::vector<double> desired(7697), weighting(7697);
    for (std::size_t k = 0; k < desired.size(); ++k) {
        desired[k] = 1.0 + 1e-3 * double(k);
        weighting[k] = 1.0 + double(k);
    }
    EqOptimizationInput in = inputFor(desired, 1, 0);
    const EqOptimizationTask plain(in);
    in.weighting = weighting;
    const EqOptimizationTask weighted(in);
    EXPECT_DOUBLE_EQ(weighted.targetDb()[480], 20.0 * std::log10(desired[7696]));
    EXPECT_DOUBLE_EQ(weighted.weights()[480], plain.weights()[480] * weighting[7696]);
    EXPECT_DOUBLE_EQ(weighted.frequencies()[480] / (FrequencyGrid{}.step / (2 * pi)), 7696.684809335988);
}

// The error of a known chain against numpy's evaluation from the definition: the 481 points, the C-weighting, the
// optional weighting, the −80 dB floor (a steep high pass) and the clamp (a target running from −50 to +50 dB).
TEST(EqOptimizationTask, ErrorOfAChainMatchesNumpy)
{
    const BiquadList chain = {std::make_shared<BiquadFilter>(1000, 3, 0.7, 0, FrequencyGrid{}),
                              std::make_shared<BiquadFilter>(1000, 3, 0.7, 0, FrequencyGrid{}),
                              std::make_shared<BiquadFilter>(3000, 4, 2.0, 6.0, FrequencyGrid{}),
                              std::make_shared<BiquadFilter>(8000, 8, 0.7, -4.0, FrequencyGrid{})};
    std::vector<double> desired(8193), weighting(8193);
    for (std::size_t k = 0; k < desired.size(); ++k) {
        desired[k] = std::pow(10.0, (100.0 * double(k) / 8192.0 - 50.0) / 20.0);
        weighting[k] = 0.5 + double(k) / 8192.0;
    }
    QJsonArray sos;
    for (const auto &b : chain) {
        const BiquadCoefficients &c = b->coefficients();
        for (double v : {c.b0, c.b1, c.b2, 1.0, c.a1, c.a2})
            sos.append(v);
    }
    for (const bool withWeighting : {false, true}) {
        EqOptimizationInput in = inputFor(desired, 1, 0);
        if (withWeighting)
            in.weighting = weighting;
        QJsonArray d, w;
        for (double v : desired)
            d.append(v);
        for (double v : in.weighting)
            w.append(v);
        const std::vector<double> ref = runOracle(
            "eqerror", QJsonObject{{"sos", sos}, {"desired", d}, {"weighting", w}, {"step", in.grid.step}});
        ASSERT_EQ(ref.size(), 1u);
        const EqOptimizationTask task(in);
        EXPECT_NEAR(task.chainError(chain), ref[0], 1e-9 * ref[0]) << withWeighting;
    }
}

// The search settings of every candidate type: population 100 (70 for the two passes), 100 generations, F 0.4,
// CR 0.7, relative tolerance 0.1 checked every 10 generations.
TEST(EqOptimizationTask, CandidateSearchSettings)
{
    for (const auto &[type, population] : {std::pair{4, 100}, {3, 70}, {1, 70}, {8, 100}, {6, 100}}) {
        const DeSettings s = EqOptimizationTask::candidateSettings(type);
        EXPECT_EQ(s.populationSize, population) << type;
        EXPECT_EQ(s.generations, 100) << type;
        EXPECT_EQ(s.mutationFactor, 0.4) << type;
        EXPECT_EQ(s.crossoverProbability, 0.7) << type;
        EXPECT_EQ(s.tolerance, 0.1) << type;
        EXPECT_EQ(s.checkInterval, 10) << type;
    }
}

TEST(EqOptimization, NoFiltersWanted)
{
    EXPECT_TRUE(fit(inputFor(std::vector<double>(8193, 2.0), 0, 0)).empty());
    EXPECT_TRUE(fit(inputFor(std::vector<double>(8193, 2.0), -3, 0)).empty());
}

// Input that cannot be fitted is refused through the future, never thrown by the start and never left
// running.
TEST(EqOptimization, RefusedInputFinishesTheFutureWithAnError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        std::function<void(EqOptimizationInput &)> spoil;
        const char *message;
    };
    const Case cases[] = {
        {"short desired", [](auto &in) { in.desiredMagnitude.resize(7696); },
         "desired magnitude has 7696 values"},
        {"short weighting", [](auto &in) { in.weighting.assign(7696, 1.0); }, "weighting has 7696 values"},
        // Only the bins next to the 481 fitting frequencies are read: the spoilt ranges cover some of them.
        {"NaN desired", [&](auto &in) { std::fill_n(in.desiredMagnitude.begin() + 1000, 100, nan); },
         "desired magnitude at"},
        {"negative desired", [](auto &in) { in.desiredMagnitude.assign(8193, -1.0); },
         "desired magnitude at"},
        {"negative weighting", [](auto &in) { in.weighting.assign(8193, -1.0); }, "weighting at"},
        {"NaN weighting",
         [&](auto &in) {
             in.weighting.assign(8193, 1.0);
             std::fill_n(in.weighting.begin() + 5000, 100, nan);
         },
         "weighting at"},
        {"zero step", [](auto &in) { in.grid.step = 0.0; }, "grid step"},
        {"NaN step", [&](auto &in) { in.grid.step = nan; }, "grid step"},
        {"no lowest frequency", [](auto &in) { in.minFrequency = 0.0; }, "lowest frequency"},
        {"NaN lowest frequency", [&](auto &in) { in.minFrequency = nan; }, "lowest frequency"},
        {"lowest frequency at the top", [](auto &in) { in.minFrequency = 24000.0; }, "lowest frequency"},
        // Bells (the only type of the set) end at 20 kHz: no candidate is tried.
        {"range above every candidate", [](auto &in) { in.minFrequency = 21000.0; },
         "the frequency range from 21000 Hz to 24000 Hz leaves no room for the candidate filters"},
        // Finite weights whose errors overflow: no type reaches a finite error, so no biquad can be chosen.
        {"overflowing error", [](auto &in) { in.weighting.assign(8193, 1e308); }, "no filter reaches"},
    };
    for (const Case &c : cases) {
        EqOptimizationInput in = inputFor(std::vector<double>(8193, 2.0), 2, 1);
        c.spoil(in);
        QFuture<BiquadList> f;
        ASSERT_NO_THROW(f = startEqOptimization(in)) << c.name;
        try {
            f.waitForFinished(); // rethrows the stored error
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_TRUE(f.isFinished()) << c.name;
    }
}

// A fit cancelled while it waits for a worker does not run and finishes without a result.
TEST(EqOptimization, CancelledBeforeItStarts)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore hold, holding;
    pool->start([&] {
        holding.release();
        hold.acquire();
    });
    holding.acquire(); // the only worker is busy
    QFuture<BiquadList> f = startEqOptimization(inputFor(std::vector<double>(8193, 2.0), 4, 0));
    f.cancel();
    hold.release();
    f.waitForFinished();
    EXPECT_TRUE(f.isCanceled());
    EXPECT_EQ(f.resultCount(), 0);
    pool->setMaxThreadCount(threads);
}

// A stop asked during a fit ends it at its next check: the future ends with the stop's line. The request is
// process-wide and cannot be taken back, so the fit runs in a process of its own.
TEST(EqOptimization, AStopEndsTheFitAtItsNextCheck)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            requestStop(SIGTERM);
            QFuture<BiquadList> f = startEqOptimization(inputFor(std::vector<double>(8193, 2.0), 4, 0));
            try {
                f.waitForFinished();
            } catch (const Exception &e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "Stopped during the EQ fit");
}

TEST(EqOptimization, SortPutsTheChainInSignalOrder)
{
    const FrequencyGrid g;
    BiquadList chain;
    for (const BiquadParam &p : std::vector<BiquadParam>{{3000, 4, 1, 3},
                                                         {12000, 1, 0.7, 0},
                                                         {8000, 8, 0.7, 2},
                                                         {200, 4, 1, -3},
                                                         {50, 4, 1, 2},
                                                         {150, 6, 0.7, 4},
                                                         {80, 3, 0.7, 0},
                                                         {500, 10, 1, 0}})
        chain.push_back(std::make_shared<BiquadFilter>(p, g));
    sortEqChain(chain);
    std::vector<std::pair<int, double>> order;
    for (const auto &b : chain)
        order.emplace_back(b->param().type, b->param().frequency);
    const std::vector<std::pair<int, double>> expected = {{3, 80},   {6, 150},  {4, 50},    {4, 200},
                                                          {4, 3000}, {8, 8000}, {1, 12000}, {10, 500}};
    EXPECT_EQ(order, expected);
}

TEST(SerialFilterFromBiquads, SharesTheBiquadsInOrderOnTheDefaultGrid)
{
    const FrequencyGrid g96 = FrequencyGrid::forSampleRate(96000);
    const BiquadList biquads = {std::make_shared<BiquadFilter>(1000, 4, 1, 6, FrequencyGrid{}),
                                std::make_shared<BiquadFilter>(100, 3, 0.7, 0, g96)};
    const auto chain = SerialFilter::fromBiquads(biquads);
    EXPECT_EQ(chain->grid().sampleRate, 48000.0);
    EXPECT_EQ(chain->grid().binCount, 8193u);
    ASSERT_EQ(chain->members().size(), 2u);
    EXPECT_EQ(chain->members()[0].get(), biquads[0].get());
    EXPECT_EQ(chain->members()[1].get(), biquads[1].get());
    EXPECT_TRUE(SerialFilter::fromBiquads({})->members().empty());
}
