#include "core/dsp/simplexminimizer.h"

#include "core/dsp/parallelwork.h"

#include <algorithm>
#include <array>
#include <exception>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Ost {

SimplexResult simplexMinimize(const std::function<double(const arma::vec &)> &objective, const arma::vec &x0,
                              const SimplexSettings &settings)
{
    SimplexResult result;
    const arma::uword n = x0.n_elem;
    const long long budget = 200LL * static_cast<long long>(n);

    auto evaluate = [&](const arma::vec &x) {
        ++result.evaluations;
        return objective(x);
    };

    if (n == 0) { // no simplex to build, and Armadillo's column views of an empty matrix are not safe to touch
        result.fMin = evaluate(x0);
        result.iterations = 1;
        return result;
    }

    // One vertex per column, so that a vertex is contiguous.
    arma::mat sim(n, n + 1);
    arma::vec fsim(n + 1);
    // Values of the columns first … first + count − 1 of sim, in column order or side by side.
    auto evaluateColumns = [&](arma::uword first, arma::uword count) {
        if (!settings.parallel) {
            for (arma::uword j = first; j < first + count; ++j)
                fsim(j) = evaluate(sim.col(j));
            return;
        }
        result.evaluations += static_cast<int>(count);
        ParallelWork::forEach(count, [&](std::size_t k) {
            const arma::uword j = first + k;
            fsim(j) = objective(arma::vec(sim.colptr(j), n, false, true));
        });
    };
    sim.col(0) = x0;
    for (arma::uword i = 0; i < n; ++i) {
        arma::vec y = x0;
        if (settings.relativeSteps)
            y(i) = y(i) == 0.0 ? settings.zeroStep : (1.0 + settings.relativeStep) * y(i);
        else
            y(i) = y(i) + settings.zeroStep;
        sim.col(i + 1) = y;
    }
    evaluateColumns(0, n + 1);

    arma::mat sorted(n, n + 1);
    arma::vec fsorted(n + 1);
    struct Packet
    {
        double value;
        arma::uword index;
    };
    std::vector<Packet> order(n + 1);
    auto sortSimplex = [&] {
        // Armadillo's sort_index, without its allocations: the same std::sort of (value, index) by value, so
        // equal values keep its order, and NaN refused with its std::logic_error, which ends the search.
        for (arma::uword j = 0; j <= n; ++j) {
            if (std::isnan(fsim(j)))
                throw std::logic_error("sort_index(): detected NaN");
            order[j] = {fsim(j), j};
        }
        std::sort(order.begin(), order.end(), [](const Packet &a, const Packet &b) { return a.value < b.value; });
        for (arma::uword j = 0; j <= n; ++j) {
            std::copy_n(sim.colptr(order[j].index), n, sorted.colptr(j));
            fsorted(j) = order[j].value;
        }
        sim.swap(sorted);
        fsim.swap(fsorted);
    };
    sortSimplex();
    result.iterations = 1;

    arma::vec xbar(n), worst(n);
    // Reflection, expansion, contraction, inside contraction.
    std::array<arma::vec, 4> candidate;
    for (arma::vec &c : candidate)
        c.set_size(n);
    // A step goes one of three ways: on this thread alone; candidate by candidate, an evaluation free to
    // spread its own work; or all four candidates side by side, though the rule takes one or two: whichever has
    // lately been fastest.
    enum Way { Alone, OneByOne, SideBySide };
    ParallelWork::Steps steps(settings.parallel ? 3 : 1);
    bool speculate = false;
    std::array<double, 4> speculated{};
    std::array<std::exception_ptr, 4> failed;
    // The value of a candidate at the moment the sequential rule asks for it.
    auto valueOf = [&](std::size_t c) {
        if (!speculate)
            return evaluate(candidate[c]);
        ++result.evaluations;
        if (failed[c])
            std::rethrow_exception(failed[c]);
        return speculated[c];
    };
    auto take = [&](std::size_t c, double f) {
        sim.col(n) = candidate[c];
        fsim(n) = f;
    };
    while (result.evaluations < budget && result.iterations < budget) {
        // Both spreads within their tolerances; the vertices are compared only when the values are close.
        bool converged = true;
        for (arma::uword j = 1; j <= n && converged; ++j)
            converged = std::abs(fsim(j) - fsim(0)) <= settings.fTolerance;
        for (arma::uword j = 1; j <= n && converged; ++j) {
            const double *v = sim.colptr(j);
            const double *best = sim.colptr(0);
            for (arma::uword i = 0; i < n && converged; ++i)
                converged = std::abs(v[i] - best[i]) <= settings.xTolerance;
        }
        if (converged)
            break;

        // Summed vertex by vertex, then divided, as the reference implementation does.
        xbar = sim.col(0);
        for (arma::uword j = 1; j < n; ++j)
            xbar += sim.col(j);
        xbar /= static_cast<double>(n);
        worst = sim.col(n);

        // The trial points element by element as the vector expressions 2·x̄ − w, 3·x̄ − 2·w, 1.5·x̄ − 0.5·w
        // and 0.5·x̄ + 0.5·w compute them.
        for (arma::uword i = 0; i < n; ++i) {
            candidate[0](i) = 2.0 * xbar(i) - worst(i);
            candidate[1](i) = 3.0 * xbar(i) - 2.0 * worst(i);
            candidate[2](i) = 1.5 * xbar(i) - 0.5 * worst(i);
            candidate[3](i) = 0.5 * xbar(i) + 0.5 * worst(i);
        }
        const bool shrink = steps.run([&](int way) {
            speculate = way == SideBySide;
            if (speculate) {
                // A failure counts only where the rule asks for that candidate.
                ParallelWork::forEach(candidate.size(), [&](std::size_t c) {
                    failed[c] = nullptr;
                    try {
                        speculated[c] = objective(candidate[c]);
                    } catch (...) {
                        failed[c] = std::current_exception();
                    }
                });
            }
            const double fr = valueOf(0);
            if (fr < fsim(0)) {
                const double fe = valueOf(1);
                if (fe < fr)
                    take(1, fe);
                else
                    take(0, fr);
            } else if (fr < fsim(n - 1)) {
                take(0, fr);
            } else if (fr < fsim(n)) {
                const double fc = valueOf(2);
                if (!(fc <= fr))
                    return true;
                take(2, fc);
            } else {
                const double fcc = valueOf(3);
                if (!(fcc < fsim(n)))
                    return true;
                take(3, fcc);
            }
            return false;
        });
        if (shrink) {
            for (arma::uword j = 1; j <= n; ++j)
                sim.col(j) = sim.col(0) + 0.5 * (sim.col(j) - sim.col(0));
            evaluateColumns(1, n);
        }
        sortSimplex();
        ++result.iterations;
    }

    result.x = sim.col(0);
    result.fMin = fsim.min();
    return result;
}

} // namespace Ost
