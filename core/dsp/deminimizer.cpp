#include "core/dsp/deminimizer.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Ost {

namespace {

// step(i) for i < count on the calling thread and on as many idle workers of the global pool as there are. The
// caller takes part and only workers that start at once are used, so this also runs from a pool worker when
// the pool has no thread to spare.
void onPool(arma::uword count, const std::function<void(arma::uword)> &step)
{
    std::atomic<arma::uword> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            for (arma::uword i; (i = next.fetch_add(1)) < count;)
                step(i);
        } catch (...) {
            next = count;
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore finished;
    int helpers = 0;
    while (arma::uword(helpers) + 1 < count && helpers < pool->maxThreadCount() &&
           pool->tryStart([&] {
               work();
               finished.release();
           }))
        ++helpers;
    work();
    finished.acquire(helpers);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

DeResult DeMinimizer::minimize(const Objective &objective, const BoxTransform &box, const DeSettings &settings)
{
    const arma::uword n = box.size();
    if (n == 0)
        throw std::invalid_argument("DeMinimizer: empty box");
    if (settings.populationSize < 3)
        throw std::invalid_argument("DeMinimizer: population below 3");
    if (settings.checkInterval < 1)
        throw std::invalid_argument("DeMinimizer: check interval below 1");

    const arma::uword pop = static_cast<arma::uword>(settings.populationSize);
    constexpr double inf = std::numeric_limits<double>::infinity();
    DeResult result;

    const std::uint64_t search = m_searches++;
    std::vector<std::mt19937_64> random;
    random.reserve(pop);
    for (arma::uword i = 0; i < pop; ++i) {
        std::seed_seq seq{std::uint32_t(m_seed), std::uint32_t(m_seed >> 32), std::uint32_t(search),
                          std::uint32_t(search >> 32), std::uint32_t(i)};
        random.emplace_back(seq);
    }
    // Each member's step touches only its own generator, column and value.
    auto forEachMember = [&](const std::function<void(arma::uword)> &step) {
        if (settings.parallel)
            onPool(pop, step);
        else
            for (arma::uword i = 0; i < pop; ++i)
                step(i);
        result.evaluations += int(pop);
    };

    // Members are columns in unbounded space; each value belongs to the bounded image of its column, so the value
    // of the returned point is the value that won.
    arma::mat current(n, pop);
    arma::vec values(pop);
    const arma::vec width = box.upper() - box.lower();
    forEachMember([&](arma::uword i) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        arma::vec x(n);
        for (arma::uword j = 0; j < n; ++j)
            x(j) = box.lower()(j) + unit(random[i]) * width(j);
        current.col(i) = box.toUnbounded(x);
        const double f = objective(box.toBounded(current.col(i)));
        values(i) = std::isfinite(f) ? f : inf;
    });

    arma::uword best = values.index_min();
    arma::vec bestPoint = current.col(best);
    double bestValue = values(best);
    double checkedValue = bestValue;

    arma::mat trials(n, pop);
    arma::vec trialValues(pop);
    while (result.generations < settings.generations) {
        ++result.generations;
        forEachMember([&](arma::uword i) {
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            std::uniform_int_distribution<arma::uword> member(0, pop - 1);
            std::uniform_int_distribution<arma::uword> coordinate(0, n - 1);
            std::mt19937_64 &r = random[i];
            arma::uword c1, c2;
            do
                c1 = member(r);
            while (c1 == i);
            do
                c2 = member(r);
            while (c2 == i || c2 == c1);
            const arma::uword forced = coordinate(r);
            double *trial = trials.colptr(i);
            for (arma::uword j = 0; j < n; ++j) {
                const bool cross = unit(r) < settings.crossoverProbability || j == forced;
                trial[j] = cross ? bestPoint(j) + settings.mutationFactor * (current(j, c1) - current(j, c2))
                                 : current(j, i);
            }
            trialValues(i) = objective(box.toBounded(trials.col(i)));
        });
        // Replacements after the whole generation: every trial was built from the same population.
        for (arma::uword i = 0; i < pop; ++i)
            if (trialValues(i) <= values(i)) {
                current.col(i) = trials.col(i);
                values(i) = trialValues(i);
            }

        best = values.index_min();
        if (values(best) <= bestValue) {
            bestValue = values(best);
            bestPoint = current.col(best);
        }
        if (result.generations % settings.checkInterval == 0) {
            // NaN (from ∞ − ∞ or ∞/∞) is no small change: the search goes on.
            const double change = std::abs(checkedValue - bestValue) / (std::abs(checkedValue) + 1e-8);
            if (change < settings.tolerance)
                break;
            checkedValue = bestValue;
        }
    }

    result.x = box.toBounded(bestPoint);
    result.fMin = bestValue;
    return result;
}

} // namespace Ost
