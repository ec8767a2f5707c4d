#include "core/dsp/simplexminimizer.h"

#include <algorithm>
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
    sim.col(0) = x0;
    fsim(0) = evaluate(x0);
    for (arma::uword i = 0; i < n; ++i) {
        arma::vec y = x0;
        if (settings.relativeSteps)
            y(i) = y(i) == 0.0 ? settings.zeroStep : (1.0 + settings.relativeStep) * y(i);
        else
            y(i) = y(i) + settings.zeroStep;
        sim.col(i + 1) = y;
        fsim(i + 1) = evaluate(y);
    }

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

    arma::vec xbar(n), worst(n), xr(n), xe(n), xc(n), xcc(n);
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

        // The trial points in buffers of their own, element by element as the vector expressions
        // 2·x̄ − w, 3·x̄ − 2·w, 1.5·x̄ − 0.5·w and 0.5·x̄ + 0.5·w compute them.
        for (arma::uword i = 0; i < n; ++i)
            xr(i) = 2.0 * xbar(i) - worst(i);
        const double fr = evaluate(xr);
        bool shrink = false;
        if (fr < fsim(0)) {
            for (arma::uword i = 0; i < n; ++i)
                xe(i) = 3.0 * xbar(i) - 2.0 * worst(i);
            const double fe = evaluate(xe);
            if (fe < fr) {
                sim.col(n) = xe;
                fsim(n) = fe;
            } else {
                sim.col(n) = xr;
                fsim(n) = fr;
            }
        } else if (fr < fsim(n - 1)) {
            sim.col(n) = xr;
            fsim(n) = fr;
        } else if (fr < fsim(n)) {
            for (arma::uword i = 0; i < n; ++i)
                xc(i) = 1.5 * xbar(i) - 0.5 * worst(i);
            const double fc = evaluate(xc);
            if (fc <= fr) {
                sim.col(n) = xc;
                fsim(n) = fc;
            } else {
                shrink = true;
            }
        } else {
            for (arma::uword i = 0; i < n; ++i)
                xcc(i) = 0.5 * xbar(i) + 0.5 * worst(i);
            const double fcc = evaluate(xcc);
            if (fcc < fsim(n)) {
                sim.col(n) = xcc;
                fsim(n) = fcc;
            } else {
                shrink = true;
            }
        }
        if (shrink) {
            for (arma::uword j = 1; j <= n; ++j) {
                sim.col(j) = sim.col(0) + 0.5 * (sim.col(j) - sim.col(0));
                fsim(j) = evaluate(sim.col(j));
            }
        }
        sortSimplex();
        ++result.iterations;
    }

    result.x = sim.col(0);
    result.fMin = fsim.min();
    return result;
}

} // namespace Ost
