#include "core/dsp/simplexminimizer.h"

#include "scipyoracle.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Ost;

namespace {

double rosenbrock(const arma::vec &x)
{
    return 100.0 * (x(1) - x(0) * x(0)) * (x(1) - x(0) * x(0)) + (1.0 - x(0)) * (1.0 - x(0));
}

// Minimum at x_i = 0.5·i; the starting points below put zeros into x0 to exercise the zero step.
double quadratic(const arma::vec &x)
{
    double sum = 0.0;
    for (arma::uword i = 0; i < x.n_elem; ++i)
        sum += (i + 1.0) * (x(i) - 0.5 * i) * (x(i) - 0.5 * i);
    return sum;
}

struct ScipyCase
{
    const char *function;
    std::vector<double> x0;
    bool absolute;
};

} // namespace

// Converging cases against scipy.optimize.minimize(method='Nelder-Mead') with the same initial simplex,
// coefficients and stop test: the arithmetic is the same expression for expression, so the path is the same and
// only the last bits of x may differ.
TEST(SimplexMinimize, FollowsScipyNelderMead)
{
    const ScipyCase cases[] = {
        {"rosenbrock", {-1.2, 1.0}, false},
        {"rosenbrock", {0.0, 0.0}, false},
        {"rosenbrock", {-1.2, 1.0}, true},
        {"quadratic", {0.0, 3.0, -2.0}, false},
        {"quadratic", {1.0, 0.0, 0.0, 4.0}, true},
    };
    QJsonArray args;
    for (const ScipyCase &c : cases) {
        QJsonArray x0;
        for (double v : c.x0)
            x0.append(v);
        args.append(QJsonObject{{"function", c.function}, {"x0", x0}, {"absolute", c.absolute}, {"step", 0.00025}});
    }
    const std::vector<double> ref = runOracle("neldermead", args);
    std::size_t k = 0;
    for (const ScipyCase &c : cases) {
        SCOPED_TRACE(std::string(c.function) + (c.absolute ? " absolute" : " relative"));
        const std::size_t n = c.x0.size();
        ASSERT_GE(ref.size(), k + n + 3);
        SimplexSettings s;
        s.relativeSteps = !c.absolute;
        const auto f = std::string(c.function) == "rosenbrock" ? rosenbrock : quadratic;
        const SimplexResult r = simplexMinimize(f, arma::vec(c.x0), s);
        ASSERT_EQ(r.x.n_elem, n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(r.x(i), ref[k + i], 1e-12) << "x" << i;
        EXPECT_NEAR(r.fMin, ref[k + n], 1e-15);
        EXPECT_EQ(r.iterations, static_cast<int>(ref[k + n + 1]));
        EXPECT_EQ(r.evaluations, static_cast<int>(ref[k + n + 2]));
        EXPECT_LT(r.evaluations, 200 * static_cast<int>(n)); // converged, not stopped by the budget
        EXPECT_EQ(r.fMin, f(r.x));
        k += n + 3;
    }
}

TEST(SimplexMinimize, InitialSimplexOfZeroStartIsTheZeroStep)
{
    std::vector<arma::vec> seen;
    SimplexSettings s;
    s.xTolerance = s.fTolerance = 1e300; // stop after the initial simplex
    simplexMinimize([&](const arma::vec &x) { seen.push_back(x); return arma::accu(x); }, arma::vec(3, arma::fill::zeros), s);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(arma::all(seen[0] == 0.0));
    for (arma::uword i = 0; i < 3; ++i) {
        arma::vec expected(3, arma::fill::zeros);
        expected(i) = 0.00025;
        EXPECT_TRUE(arma::all(seen[i + 1] == expected)) << i;
    }
}

TEST(SimplexMinimize, EmptyStartCallsTheObjectiveOnce)
{
    int calls = 0;
    const SimplexResult r = simplexMinimize(
        [&](const arma::vec &x) { ++calls; EXPECT_EQ(x.n_elem, 0u); return 7.0; }, arma::vec(), SimplexSettings{});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.x.n_elem, 0u);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.evaluations, 1);
    EXPECT_EQ(r.fMin, 7.0);
}

// Tolerances that never converge: the budget, tested at the top of an iteration, ends the search with at most
// n + 1 evaluations beyond 200·n.
TEST(SimplexMinimize, BudgetEndsTheSearchWithTheBestVertex)
{
    SimplexSettings s;
    s.xTolerance = s.fTolerance = -1.0;
    int calls = 0;
    const SimplexResult r = simplexMinimize([&](const arma::vec &x) { ++calls; return rosenbrock(x); },
                                            arma::vec{-1.2, 1.0}, s);
    EXPECT_EQ(r.evaluations, calls);
    EXPECT_TRUE(r.evaluations >= 400 || r.iterations >= 400);
    EXPECT_LE(r.evaluations, 400 + 3);
    EXPECT_LE(r.iterations, 400);
    EXPECT_EQ(r.fMin, rosenbrock(r.x));
    EXPECT_LT(r.fMin, 1e-10);
}

TEST(SimplexMinimize, FailuresOfTheObjective)
{
    const auto nanAfterStart = [](const arma::vec &x) { return x(0) == 1.0 ? 1.0 : std::nan(""); };
    try {
        simplexMinimize(nanAfterStart, arma::vec{1.0, 2.0}, SimplexSettings{});
        FAIL() << "no error";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "sort_index(): detected NaN");
    }
    EXPECT_THROW(simplexMinimize({}, arma::vec{1.0}, SimplexSettings{}), std::bad_function_call);
}

namespace {

// Nothing better than the start: every step shrinks towards it.
double spike(const arma::vec &x)
{
    return arma::all(x == arma::vec{0.3, -0.2, 0.1}) ? 0.0 : 1.0 + arma::norm(x - arma::vec{0.3, -0.2, 0.1});
}

struct ParallelCase
{
    const char *name;
    double (*function)(const arma::vec &);
    arma::vec x0;
    double tolerance; // both; negative: the budget ends the search
};

} // namespace

// The first simplex, shrinks and a step's candidates evaluated side by side (on eight threads, four or more
// speculate) give the sequential search: the same vertex bit for bit, value, iterations and evaluations.
TEST(SimplexMinimize, ParallelSearchIsTheSequentialOne)
{
    const ParallelCase cases[] = {
        {"rosenbrock", rosenbrock, {-1.2, 1.0}, 1e-4},
        {"quadratic", quadratic, {1.0, 0.0, 0.0, 4.0}, 1e-8},
        {"budget", rosenbrock, {-1.2, 1.0}, -1.0},
        {"shrinks", spike, {0.3, -0.2, 0.1}, 1e-6},
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (const ParallelCase &c : cases) {
        SimplexSettings s;
        s.xTolerance = s.fTolerance = c.tolerance;
        const SimplexResult sequential = simplexMinimize(c.function, c.x0, s);
        s.parallel = true;
        for (int n : {1, 3, 8}) {
            pool->setMaxThreadCount(n);
            const SimplexResult parallel = simplexMinimize(c.function, c.x0, s);
            EXPECT_TRUE(arma::all(parallel.x == sequential.x)) << c.name << " on " << n;
            EXPECT_EQ(parallel.fMin, sequential.fMin) << c.name << " on " << n;
            EXPECT_EQ(parallel.iterations, sequential.iterations) << c.name << " on " << n;
            EXPECT_EQ(parallel.evaluations, sequential.evaluations) << c.name << " on " << n;
        }
        pool->setMaxThreadCount(threads);
    }
}

// A candidate evaluated ahead that the rule does not take cannot fail the search; a failure where the
// sequential search meets it ends the parallel one too.
TEST(SimplexMinimize, ParallelFailuresCountWhereTheRuleAsks)
{
    std::vector<arma::vec> asked;
    SimplexSettings s;
    simplexMinimize([&](const arma::vec &x) { asked.push_back(x); return rosenbrock(x); }, arma::vec{-1.2, 1.0}, s);
    const auto wasAsked = [&](const arma::vec &x, std::size_t before) {
        for (std::size_t i = 0; i < std::min(before, asked.size()); ++i)
            if (arma::all(asked[i] == x))
                return true;
        return false;
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(8);
    s.parallel = true;
    const SimplexResult r = simplexMinimize(
        [&](const arma::vec &x) {
            if (!wasAsked(x, asked.size()))
                throw std::runtime_error("not asked");
            return rosenbrock(x);
        },
        arma::vec{-1.2, 1.0}, s);
    EXPECT_EQ(r.evaluations, static_cast<int>(asked.size()));
    // The 40th point the sequential search asks for fails.
    EXPECT_THROW(simplexMinimize(
                     [&](const arma::vec &x) {
                         if (!wasAsked(x, 39))
                             throw std::runtime_error("40th");
                         return rosenbrock(x);
                     },
                     arma::vec{-1.2, 1.0}, s),
                 std::runtime_error);
    pool->setMaxThreadCount(threads);
}
