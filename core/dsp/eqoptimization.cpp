/*
 * Fits a chain of biquad sections to a desired magnitude curve by minimising a weighted squared dB
 * error at logarithmically spaced frequencies. The constructor turns the input into fixed arrays
 * of φ, target and weight. On a pool thread, run then adds sections one at a time, each found by
 * differential evolution with the earlier ones held fixed, and finally moves all parameters
 * together in a simplex search. Both searches work on ln frequency, quality and, for types that
 * have it, gain. The result or an error of the fit reaches the caller through the QFuture from
 * startEqOptimization.
 */
#include "core/dsp/eqoptimization.h"
#include "core/dsp/eqoptimizationtask.h"

#include "core/dsp/boxtransform.h"
#include "core/dsp/deminimizer.h"
#include "core/dsp/parallelwork.h"
#include "core/dsp/simplexminimizer.h"
#include "core/preset/exception.h"
#include "core/process/stoprequest.h"

#include <boost/math/constants/constants.hpp>

#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace Ost {

namespace {

using BiquadList = std::vector<std::shared_ptr<BiquadFilter>>;

using boost::math::double_constants::pi;
constexpr int kPoints = EqOptimizationTask::kPoints;
// Point j lies at 1000·10^(0.3·(j − 263.5)/48) Hz: point 0 is near 22.5 Hz, and 48 points span a
// factor of 10^0.3, about an octave.
constexpr int kFirstPoint = -264;  // k of the lowest point
constexpr double kTopFrequency = 24000.0;
constexpr std::uint64_t kSeed = 4444;
constexpr double kFitSampleRate = 48000.0; // the default grid's, on which the fit designs its biquads

// Meant for the types the fit places (1, 3, 4, 6 and 8). It decides whether a section takes two or
// three slots in the parameter vectors, so every walk over such a vector must ask it.
bool hasGain(int type)
{
    return type != 1 && type != 3;
}

// Place of a type in the finished chain, lowest first: 2 and 3, then 5 and 6, 4, 7 and 8, the
// types left to the default, and last 9 and 10.
int chainRank(int type)
{
    switch (type) {
    case 2: case 3: return -2;
    case 5: case 6: return -1;
    case 4: return 0;
    case 7: case 8: return 1;
    case 9: case 10: return 3;
    default: return 2;
    }
}

// p holds ln frequency, quality and, for types with gain, the gain. p[2] is not read for types 1
// and 3, so two entries are enough there.
std::shared_ptr<BiquadFilter> makeBiquad(int type, const double *p)
{
    return std::make_shared<BiquadFilter>(std::exp(p[0]), type, p[1], hasGain(type) ? p[2] : 0.0,
                                          FrequencyGrid::defaultGrid());
}

// Linear interpolation of values at fractional bin b + g; the upper neighbour only where it has weight, so that
// an infinite neighbour does not turn an exact bin into NaN.
double interpolate(const std::vector<double> &values, std::size_t b, double g)
{
    // The caller must ensure b < values.size(). In the last bin there is no upper neighbour, so
    // its value is held.
    if (b + 1 >= values.size() || g == 0.0)
        return values[b];
    return values[b] * (1.0 - g) + values[b + 1] * g;
}

} // namespace

EqOptimizationTask::EqOptimizationTask(const EqOptimizationInput &input)
    : m_filterCount(input.filterCount), m_minFrequency(input.minFrequency), m_de(kSeed)
{
    // The negated comparison also refuses NaN, which would pass a test for step <= 0.
    if (!(input.grid.step > 0.0) || !std::isfinite(input.grid.step))
        throw Exception(QStringLiteral("EQ optimisation: the grid step %1 rad/s is not a positive number.")
                            .arg(input.grid.step));
    if (!(input.minFrequency > 0.0 && input.minFrequency < kTopFrequency))
        throw Exception(QStringLiteral("EQ optimisation: the lowest frequency %1 Hz does not lie between 0 and "
                                       "24000 Hz.")
                            .arg(input.minFrequency));

    // The step is in rad/s, so 2π turns it into Hz per bin. With 4 Hz bins a point at 1001 Hz
    // falls on e = 250.25, that is b = 250 and g = 0.25.
    const double binHz = input.grid.step / (2.0 * pi);
    for (int j = 0; j < kPoints; ++j) {
        const double f = 1000.0 * std::pow(10.0, 0.3 * (kFirstPoint + j + 0.5) / 48.0);
        m_frequencies[j] = f;
        m_omegas[j] = 2.0 * pi * f;
        const double half = std::sin(0.5 * m_omegas[j] / kFitSampleRate);
        m_phi[j] = 4.0 * half * half;

        const double e = f / binHz;
        // Keeps the truncated index inside the list: with 5 values e = 4.9 passes and reads the
        // last one, e = 5.0 is refused.
        auto reaches = [&](const std::vector<double> &list) { return e < static_cast<double>(list.size()); };
        if (!reaches(input.desiredMagnitude))
            throw Exception(QStringLiteral("EQ optimisation: the desired magnitude has %1 values, too few for "
                                           "%2 Hz on its grid.")
                                .arg(input.desiredMagnitude.size())
                                .arg(f));
        if (!input.weighting.empty() && !reaches(input.weighting))
            throw Exception(QStringLiteral("EQ optimisation: the weighting has %1 values, too few for %2 Hz on "
                                           "its grid.")
                                .arg(input.weighting.size())
                                .arg(f));
        const std::size_t b = static_cast<std::size_t>(e);
        const double g = e - static_cast<double>(b);

        const double db = 20.0 * std::log10(interpolate(input.desiredMagnitude, b, g));
        if (std::isnan(db))
            throw Exception(QStringLiteral("EQ optimisation: the desired magnitude at %1 Hz is not a "
                                           "non-negative number.")
                                .arg(f));
        // A desired magnitude of 0 gives −∞ dB and becomes −40 here. NaN has to be caught before,
        // because clamp would let it through.
        m_targetDb[j] = std::clamp(db, -40.0, 40.0);

        const double f2 = f * f;
        // About 0.99 at 1 kHz, falling to about one half near 20.6 Hz and 12194 Hz, where f²
        // equals one of the two constants. The input weighting, if given, multiplies this.
        double w = f2 * 148693636.0 / ((f2 + 148693636.0) * (f2 + 424.36000000000007));
        if (!input.weighting.empty())
            w *= interpolate(input.weighting, b, g);
        if (!std::isfinite(w) || w < 0.0)
            throw Exception(
                QStringLiteral("EQ optimisation: the weighting at %1 Hz is not a finite non-negative number.").arg(f));
        m_weights[j] = w;
    }

    // Types entered here count as already used, so addBiquad skips them; type 4 is exempt from
    // that test. Set 1 thus leaves type 4 alone, set 2 leaves 4, 6 and 8, set 3 leaves 4 and 8,
    // and any other value allows all five.
    switch (input.typeSet) {
    case 1: m_usedTypes = {1, 3, 6, 8}; break;
    case 2: m_usedTypes = {1, 3}; break;
    case 3: m_usedTypes = {1, 3, 6}; break;
    default: break;
    }
}

void EqOptimizationTask::run()
{
    // Cancelled while still queued: the future must be reported finished even so, or those waiting
    // for it would stay blocked.
    if (future.isCanceled()) {
        future.reportFinished();
        return;
    }
    // No exception may leave run on a pool thread. A QException is passed on as it is, anything
    // else as QUnhandledException, and reportFinished follows in either case.
    try {
        const BiquadList result = fit();
        future.reportResult(result);
    } catch (const QException &e) {
        future.reportException(e);
    } catch (...) {
        future.reportException(QUnhandledException());
    }
    future.reportFinished();
}

// Each addBiquad sees only the error left by the sections before it; refine then corrects those
// choices jointly. Sorting works on a copy, so m_filters keeps the order in which the sections
// were found.
BiquadList EqOptimizationTask::fit()
{
    const QString stopped = QStringLiteral("Stopped during the EQ fit");
    while (static_cast<int>(m_filters.size()) < m_filterCount) {
        stopIfRequested(stopped);
        addBiquad();
    }
    stopIfRequested(stopped);
    refine();
    BiquadList sorted = m_filters;
    sortEqChain(sorted);
    return sorted;
}

// Multiplies |H|² of the sections at each point; an empty chain gives 1 throughout. m_phi was
// formed for 48 kHz, so the quadratics fit only sections designed at that rate, and others go
// through their complex response.
void EqOptimizationTask::chainPower(const BiquadList &chain, Points &power) const
{
    power.fill(1.0);
    for (const std::shared_ptr<BiquadFilter> &b : chain) {
        if (b->grid().sampleRate == kFitSampleRate) {
            const EqFitSection s = EqFitSection::of(b->coefficients());
            eqFitMultiplyPower(points(), &s, 1, power.data());
        } else {
            for (int j = 0; j < kPoints; ++j)
                power[j] *= std::norm(b->response(m_omegas[j]));
        }
    }
}

// The divisor is the number of points, not the sum of the weights, so doubling all weights doubles
// the error. The objectives in addBiquad and refine divide the same way.
double EqOptimizationTask::errorOf(const Points &power) const
{
    // 10·log10 of the power: 20·log10 of the magnitude, floored at 1e-4.
    return eqFitError(points(), power.data(), nullptr, 0) / kPoints;
}

double EqOptimizationTask::chainError(const BiquadList &chain) const
{
    Points power;
    chainPower(chain, power);
    return errorOf(power);
}

// Types with three parameters get 100 members, those with two get 70. Counting the initial
// population, a search costs at most 100 + 100·100 = 10100 or 70 + 100·70 = 7070 evaluations.
// Every 10 generations it stops if the best error has changed by less than about 10 %.
DeSettings EqOptimizationTask::candidateSettings(int type)
{
    DeSettings s;
    s.populationSize = hasGain(type) ? 100 : 70;
    s.generations = 100;
    s.mutationFactor = 0.4;
    s.crossoverProbability = 0.7;
    s.tolerance = 0.1;
    s.checkInterval = 10;
    s.parallel = true;
    return s;
}

// Searches each allowed type on its own and appends the best section found. The candidates are
// compared with one another only, not with the error before the call.
void EqOptimizationTask::addBiquad()
{
    struct Candidate
    {
        int type;
        std::vector<double> lower, upper;
    };
    const double lnMin = std::log(m_minFrequency);
    // Bounds are ln frequency, quality and, for types with gain, gain. The order matters: it sets
    // the search numbers, and with them the random sequences, and on equal errors the earlier
    // entry wins.
    const Candidate all[] = {
        {4, {std::log(std::max(m_minFrequency, 50.0)), 0.1, -20.0}, {std::log(20000.0), 10.0, 20.0}},
        {3, {lnMin, 0.1}, {std::log(1000.0), 10.0}},
        {1, {std::log(2000.0), 0.1}, {std::log(20000.0), 10.0}},
        {8, {std::log(500.0), 0.1, -20.0}, {std::log(20000.0), 10.0, 20.0}},
        {6, {std::log(std::max(m_minFrequency, 100.0)), 0.1, -20.0}, {std::log(10000.0), 10.0, 20.0}},
    };

    // The chain found so far is fixed during the searches: its power at the points is formed once.
    Points fixed;
    chainPower(m_filters, fixed);

    std::vector<const Candidate *> searched;
    for (const Candidate &c : all) {
        // Type 4 may be placed any number of times, each other type at most once in a chain.
        if (c.type != 4 && m_usedTypes.count(c.type))
            continue;
        // A lowest frequency of 1500 Hz, for example, rules out type 3, whose range ends at 1000
        // Hz.
        if (c.lower[0] > c.upper[0]) // the lowest frequency lies above this type's range
            continue;
        searched.push_back(&c);
    }
    // Happens, for instance, with type set 1 and a lowest frequency of 21000 Hz: type 4 ends at
    // 20000 Hz and the other types count as used.
    if (searched.empty())
        throw Exception(QStringLiteral("EQ optimisation: the frequency range from %1 Hz to %2 Hz leaves no room for "
                                       "the candidate filters.")
                            .arg(m_minFrequency)
                            .arg(kTopFrequency));
    // The types' searches side by side, each with the number it would have in a sequence of them.
    const std::uint64_t firstSearch = m_de.takeSearches(searched.size());
    std::vector<DeResult> found(searched.size());
    // The searches share m_de and the fixed power read-only, and each writes only its own entry of
    // found.
    ParallelWork::forEach(searched.size(), [&](std::size_t i) {
        const Candidate &c = *searched[i];
        const BoxTransform box{arma::vec(c.lower), arma::vec(c.upper)};
        found[i] = m_de.search(
            firstSearch + i,
            [&](const arma::vec &p) {
                // Only the new section is evaluated per trial; the earlier ones enter through the
                // fixed power as the base.
                const EqFitSection s = EqFitSection::of(BiquadFilter::design(
                    {std::exp(p(0)), c.type, p(1), hasGain(c.type) ? p(2) : 0.0}, kFitSampleRate));
                return eqFitError(points(), fixed.data(), &s, 1) / kPoints;
            },
            box, candidateSettings(c.type));
    });
    // Starting from the largest finite double means that a search ending at +∞ is never chosen,
    // which leaves choice null for the test below.
    double bestError = std::numeric_limits<double>::max();
    std::shared_ptr<BiquadFilter> choice;
    for (std::size_t i = 0; i < searched.size(); ++i) {
        if (found[i].fMin < bestError) {
            bestError = found[i].fMin;
            choice = makeBiquad(searched[i]->type, found[i].x.memptr());
        }
    }
    if (!choice)
        throw Exception(QStringLiteral("EQ optimisation: no filter reaches a finite error; the desired curve cannot "
                                       "be fitted."));
    m_usedTypes.insert(choice->param().type);
    m_filters.push_back(choice);
}

void EqOptimizationTask::refine()
{
    // All sections' parameters go into one flat vector in chain order, two or three entries each.
    // The limits are wider than in addBiquad: quality up to 100, gain from −80 to 20, frequency up
    // to 24000 Hz for every type.
    std::vector<double> lower, upper, p0;
    std::vector<int> types;
    const double lnMin = std::log(m_minFrequency);
    const double lnTop = std::log(kTopFrequency);
    for (const std::shared_ptr<BiquadFilter> &b : m_filters) {
        const BiquadParam &p = b->param();
        types.push_back(p.type);
        lower.insert(lower.end(), {lnMin, 0.1});
        upper.insert(upper.end(), {lnTop, 100.0});
        p0.insert(p0.end(), {std::log(p.frequency), p.quality});
        if (hasGain(p.type)) {
            lower.push_back(-80.0);
            upper.push_back(20.0);
            p0.push_back(p.gain);
        }
    }
    const BoxTransform box{arma::vec(lower), arma::vec(upper)};
    // A low pass or high shelf may have been placed below the lowest frequency; outside the box the transform
    // has no value.
    arma::vec start(p0);
    // With a lowest frequency of 3000 Hz, a type 1 section found at 2000 Hz starts from 3000 Hz.
    for (arma::uword i = 0; i < start.n_elem; ++i)
        start(i) = std::clamp(start(i), box.lower()(i), box.upper()(i));

    // Turns a point of the unbounded search space back into filters, stepping through the vector
    // in the layout built above.
    auto rebuild = [&](const arma::vec &z) {
        const arma::vec p = box.toBounded(z);
        BiquadList chain;
        const double *q = p.memptr();
        for (int type : types) {
            chain.push_back(makeBiquad(type, q));
            q += hasGain(type) ? 3 : 2;
        }
        return chain;
    };
    // Eight blocks of whole vectors, the last with the odd point: an error is the sum of the blocks' sums in
    // their order, however the blocks and the simplex's points are spread over threads.
    constexpr std::size_t chunk = 60;
    constexpr std::size_t parts = kPoints / chunk;
    const std::size_t count = types.size();
    // Start of each section's parameters: types 4, 3, 8 give 0, 3, 5. In the loop header, at must
    // advance before i, since it needs the type of the section just recorded.
    std::vector<arma::uword> firstParameter;
    for (std::size_t i = 0, at = 0; i < count; at += hasGain(types[i]) ? 3 : 2, ++i)
        firstParameter.push_back(at);
    auto error = [&](const arma::vec &z) {
        // The simplex of many sections runs for seconds.
        stopIfRequested(QStringLiteral("Stopped during the EQ fit"));
        const double *unbounded = z.memptr();
        std::vector<EqFitSection> sections(count);
        for (std::size_t i = 0; i < count; ++i) {
            const int type = types[i];
            const arma::uword at = firstParameter[i];
            const double lnF = box.toBounded(at, unbounded[at]);
            const double q = box.toBounded(at + 1, unbounded[at + 1]);
            const double gain = hasGain(type) ? box.toBounded(at + 2, unbounded[at + 2]) : 0.0;
            sections[i] = EqFitSection::of(BiquadFilter::design({std::exp(lnF), type, q, gain}, kFitSampleRate));
        }
        std::array<double, parts> partial;
        ParallelWork::forEach(parts, [&](std::size_t i) {
            const std::size_t begin = i * chunk;
            const EqFitPoints all = points();
            // The last block takes all remaining points, so none is lost when kPoints is not a
            // multiple of 60.
            const EqFitPoints some{all.phi + begin, all.targetDb + begin, all.weights + begin,
                                   i + 1 == parts ? all.count - begin : chunk};
            // A null base stands for power 1: here every section is being moved, so there is no
            // fixed part.
            partial[i] = eqFitError(some, nullptr, sections.data(), sections.size());
        });
        // Rounding makes a floating-point sum depend on its order, so the blocks are added here by
        // index and not as they finish.
        double sum = 0.0;
        for (double v : partial)
            sum += v;
        return sum / kPoints;
    };
    SimplexSettings settings{1e-4, 1e-4, true, 0.00025, 0.05};
    settings.parallel = true;
    const SimplexResult r = simplexMinimize(error, box.toUnbounded(start), settings);
    m_filters = rebuild(r.x);
}

void sortEqChain(std::vector<std::shared_ptr<BiquadFilter>> &filters)
{
    // Rank decides first, then frequency; full ties keep their order. Type 1, type 4 at 2000 Hz,
    // type 3 and type 4 at 200 Hz become 3, 4 (200 Hz), 4 (2000 Hz), 1.
    std::stable_sort(filters.begin(), filters.end(),
                     [](const std::shared_ptr<BiquadFilter> &a, const std::shared_ptr<BiquadFilter> &b) {
                         const int ra = chainRank(a->param().type);
                         const int rb = chainRank(b->param().type);
                         if (ra != rb)
                             return ra < rb;
                         return a->param().frequency < b->param().frequency;
                     });
}

QFuture<std::vector<std::shared_ptr<BiquadFilter>>> startEqOptimization(const EqOptimizationInput &input)
{
    QFutureInterface<BiquadList> refused;
    EqOptimizationTask *task = nullptr;
    try {
        task = new EqOptimizationTask(input);
    } catch (const Exception &e) {
        // Refused input reaches the caller where it waits, like any error of the fit.
        refused.reportStarted();
        refused.reportException(e);
        refused.reportFinished();
        return refused.future();
    }
    // Reported as started before the task is queued, so the caller's future is valid and running
    // from the moment it is returned.
    task->future.reportStarted();
    // Taken before start: afterwards the pool may already have run the task and, with QRunnable's
    // default auto-delete, destroyed it.
    QFuture<BiquadList> future = task->future.future();
    QThreadPool::globalInstance()->start(task, 0);
    return future;
}

} // namespace Ost
