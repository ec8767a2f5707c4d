#include "core/dsp/simplexminimizer.h"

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

    auto sortSimplex = [&] {
        // sort_index refuses NaN with std::logic_error, which ends the search.
        const arma::uvec order = arma::sort_index(fsim);
        sim = sim.cols(order);
        fsim = fsim(order);
    };
    sortSimplex();
    result.iterations = 1;

    arma::vec xbar(n);
    while (result.evaluations < budget && result.iterations < budget) {
        double xSpread = 0.0;
        double fSpread = 0.0;
        for (arma::uword j = 1; j <= n; ++j) {
            xSpread = std::max(xSpread, arma::abs(sim.col(j) - sim.col(0)).max());
            fSpread = std::max(fSpread, std::abs(fsim(j) - fsim(0)));
        }
        if (xSpread <= settings.xTolerance && fSpread <= settings.fTolerance)
            break;

        // Summed vertex by vertex, then divided, as the reference implementation does.
        xbar = sim.col(0);
        for (arma::uword j = 1; j < n; ++j)
            xbar += sim.col(j);
        xbar /= static_cast<double>(n);
        const arma::vec worst = sim.col(n);

        const arma::vec xr = 2.0 * xbar - worst;
        const double fr = evaluate(xr);
        bool shrink = false;
        if (fr < fsim(0)) {
            const arma::vec xe = 3.0 * xbar - 2.0 * worst;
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
            const arma::vec xc = 1.5 * xbar - 0.5 * worst;
            const double fc = evaluate(xc);
            if (fc <= fr) {
                sim.col(n) = xc;
                fsim(n) = fc;
            } else {
                shrink = true;
            }
        } else {
            const arma::vec xcc = 0.5 * xbar + 0.5 * worst;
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
