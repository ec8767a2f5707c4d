#include "core/dsp/deminimizer.h"

#include "core/dsp/parallelwork.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Ost {

void DeMinimizer::check(const BoxTransform &box, const DeSettings &settings)
{
    if (box.size() == 0)
        throw std::invalid_argument("DeMinimizer: empty box");
    if (settings.populationSize < 3)
        throw std::invalid_argument("DeMinimizer: population below 3");
    if (settings.checkInterval < 1)
        throw std::invalid_argument("DeMinimizer: check interval below 1");
}

DeResult DeMinimizer::minimize(const Objective &objective, const BoxTransform &box, const DeSettings &settings)
{
    check(box, settings);
    return search(m_searches++, objective, box, settings);
}

std::uint64_t DeMinimizer::takeSearches(std::uint64_t count)
{
    const std::uint64_t first = m_searches;
    m_searches += count;
    return first;
}

DeResult DeMinimizer::search(std::uint64_t number, const Objective &objective, const BoxTransform &box,
                             const DeSettings &settings) const
{
    check(box, settings);
    const arma::uword n = box.size();
    const arma::uword pop = static_cast<arma::uword>(settings.populationSize);
    constexpr double inf = std::numeric_limits<double>::infinity();
    DeResult result;

    // Seeded inside each member's first step: seeding a generator costs as much as a few evaluations.
    std::vector<std::optional<std::mt19937_64>> random(pop);
    // Each member's step touches only its own generator, column and value. A generation goes side by side or,
    // where that has lately been slower, on this thread alone.
    ParallelWork::Steps generations(settings.parallel ? 2 : 1);
    auto forEachMember = [&](auto &&step) {
        if (settings.parallel) {
            ParallelWork::forEach(pop, step);
        } else {
            for (std::size_t i = 0; i < pop; ++i)
                step(i);
        }
        result.evaluations += int(pop);
    };

    // Members are columns in unbounded space; each value belongs to the bounded image of its column, so the value
    // of the returned point is the value that won.
    arma::mat current(n, pop);
    arma::vec values(pop);
    const arma::vec width = box.upper() - box.lower();
    forEachMember([&](std::size_t i) {
        std::seed_seq seq{std::uint32_t(m_seed), std::uint32_t(m_seed >> 32), std::uint32_t(number),
                          std::uint32_t(number >> 32), std::uint32_t(i)};
        random[i].emplace(seq);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        arma::vec x(n);
        for (arma::uword j = 0; j < n; ++j)
            x(j) = box.lower()(j) + unit(*random[i]) * width(j);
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
    const auto makeTrial = [&](std::size_t i) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<arma::uword> member(0, pop - 1);
        std::uniform_int_distribution<arma::uword> coordinate(0, n - 1);
        std::mt19937_64 &r = *random[i];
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
    };
    while (result.generations < settings.generations) {
        ++result.generations;
        generations.run([&](int) { forEachMember(makeTrial); });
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
