#include "core/dsp/deminimizer.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Ost {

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

    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<arma::uword> member(0, pop - 1);
    std::uniform_int_distribution<arma::uword> coordinate(0, n - 1);

    // Members are columns in unbounded space; each value belongs to the bounded image of its column, so the value
    // of the returned point is the value that won.
    auto evaluate = [&](const arma::vec &z) {
        ++result.evaluations;
        return objective(box.toBounded(z));
    };

    arma::mat current(n, pop);
    arma::vec values(pop);
    const arma::vec width = box.upper() - box.lower();
    for (arma::uword i = 0; i < pop; ++i) {
        arma::vec x(n);
        for (arma::uword j = 0; j < n; ++j)
            x(j) = box.lower()(j) + unit(m_random) * width(j);
        current.col(i) = box.toUnbounded(x);
        const double f = evaluate(current.col(i));
        values(i) = std::isfinite(f) ? f : inf;
    }

    arma::uword best = values.index_min();
    arma::vec bestPoint = current.col(best);
    double bestValue = values(best);
    double checkedValue = bestValue;

    arma::mat next = current;
    arma::vec trial(n);
    while (result.generations < settings.generations) {
        ++result.generations;
        for (arma::uword i = 0; i < pop; ++i) {
            arma::uword c1, c2;
            do
                c1 = member(m_random);
            while (c1 == i);
            do
                c2 = member(m_random);
            while (c2 == i || c2 == c1);
            const arma::uword forced = coordinate(m_random);
            for (arma::uword j = 0; j < n; ++j) {
                const bool cross = unit(m_random) < settings.crossoverProbability || j == forced;
                trial(j) = cross ? bestPoint(j) + settings.mutationFactor * (current(j, c1) - current(j, c2))
                                 : current(j, i);
            }
            const double f = evaluate(trial);
            if (f <= values(i)) {
                next.col(i) = trial;
                values(i) = f;
            }
        }
        current = next;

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
