/*
 * Exercises a differential evolution search inside a box and the transform that maps the box to
 * unbounded coordinates and back. The searches minimise a shifted sphere, whose minimum is known,
 * so position, value and evaluation count can be checked directly. A seed together with the
 * running number of a search fixes its result: minimize takes the next number itself, while
 * takeSearches reserves numbers that search then uses in any order or on any thread. The tests
 * that raise the global pool's thread count put the old value back, because the pool is shared by
 * the whole process.
 */
#include "core/dsp/deminimizer.h"
#include "core/dsp/parallelwork.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace Ost;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();

// The three coordinates differ widely in scale and the first is a logarithm, so a search has to
// cope with unequal widths: about 6.9, 9.9 and 40.
BoxTransform box3()
{
    return BoxTransform(arma::vec{std::log(20.0), 0.1, -20.0}, arma::vec{std::log(20000.0), 10.0, 20.0});
}

// Shifted sphere with its minimum at c.
DeMinimizer::Objective sphere(arma::vec c, const BoxTransform &box, int *outside = nullptr)
{
    // The box is held by reference and must outlive the objective, while c is copied. The counter
    // is a plain int, so it may be passed only to searches that evaluate one point at a time. A
    // point exactly on an edge counts as inside.
    return [c, &box, outside](const arma::vec &x) {
        if (outside && (arma::any(x < box.lower()) || arma::any(x > box.upper())))
            ++*outside;
        return arma::accu(arma::square(x - c));
    };
}
} // namespace

TEST(BoxTransform, RoundTripEdgesAndNonFiniteValues)
{
    const BoxTransform box = box3();
    for (const arma::vec &x : {arma::vec{std::log(1000.0), 0.7, 3.5}, arma::vec{std::log(20.0), 0.1, -20.0},
                               arma::vec{std::log(20000.0), 10.0, 20.0}, arma::vec{5.0, 9.999, -19.99}}) {
        const arma::vec z = box.toUnbounded(x);
        EXPECT_TRUE(z.is_finite()) << x.t(); // the margin keeps the edges finite
        const arma::vec back = box.toBounded(z);
        for (arma::uword i = 0; i < 3; ++i)
            EXPECT_NEAR(back(i), x(i), 1e-12 * (1.0 + std::abs(x(i)))) << i;
    }
    // Far out the mapping saturates onto the edge exactly, not just near it, hence the comparison
    // with ==.
    const arma::vec up = box.toBounded(arma::vec{inf, 1e6, 800.0});
    EXPECT_TRUE(arma::all(up == box.upper()));
    const arma::vec down = box.toBounded(arma::vec{-inf, -1e6, -800.0});
    EXPECT_TRUE(arma::all(down == box.lower()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN lands in the middle of the box, so an undefined coordinate still gives a usable point.
    const arma::vec middle = box.toBounded(arma::vec{nan, nan, nan});
    EXPECT_TRUE(arma::all(middle == 0.5 * (box.lower() + box.upper())));
    // The midpoint of −20 and 20 maps to exactly 0 in unbounded coordinates.
    EXPECT_EQ(box.toUnbounded(arma::vec{std::log(1000.0), 0.7, 0.0})(2), 0.0);

    // A box of one point maps everything onto it.
    const BoxTransform point(arma::vec{2.0}, arma::vec{2.0});
    // Equal bounds are legal although the width is zero; even −30 comes back as 2.
    EXPECT_EQ(point.toBounded(point.toUnbounded(arma::vec{2.0}))(0), 2.0);
    EXPECT_EQ(point.toBounded(arma::vec{-30.0})(0), 2.0);
}

TEST(BoxTransform, RefusesBadBoxes)
{
    EXPECT_THROW(BoxTransform(arma::vec{1.0}, arma::vec{0.0}), std::invalid_argument);
    EXPECT_THROW(BoxTransform(arma::vec{1.0}, arma::vec{1.0, 2.0}), std::invalid_argument);
    EXPECT_THROW(BoxTransform(arma::vec{-inf}, arma::vec{0.0}), std::invalid_argument);
    EXPECT_THROW(BoxTransform(arma::vec{std::nan("")}, arma::vec{0.0}), std::invalid_argument);
    // The box is valid here, but a point with one coordinate does not fit its three.
    EXPECT_THROW(box3().toUnbounded(arma::vec{1.0}), std::invalid_argument);
}

TEST(DeMinimizer, FindsAnInteriorMinimumAndStaysInTheBox)
{
    const BoxTransform box = box3();
    int outside = 0;
    DeSettings s;
    s.tolerance = 0.0; // run every generation
    s.generations = 200;
    DeMinimizer de(4444);
    const arma::vec c{std::log(800.0), 2.5, -6.0};
    const DeResult r = de.minimize(sphere(c, box, &outside), box, s);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(r.generations, 200);
    // The starting population is evaluated once before the generations: 100 · (1 + 200) = 20100.
    EXPECT_EQ(r.evaluations, 100 * 201);
    EXPECT_LT(arma::abs(r.x - c).max(), 1e-3) << r.x.t();
    // Exact equality holds because x is the very point, in box coordinates, at which fMin was
    // measured.
    EXPECT_EQ(r.fMin, arma::accu(arma::square(r.x - c)));
}

TEST(DeMinimizer, MinimumBeyondTheBoxEndsOnItsEdge)
{
    const BoxTransform box = box3();
    int outside = 0;
    DeSettings s;
    s.tolerance = 0.0;
    DeMinimizer de(4444);
    // The best reachable value is about (10 − 30)² + (−20 + 50)² = 1300, beside which an error of
    // 0.05 in the first coordinate adds only 0.0025.
    const DeResult r = de.minimize(sphere(arma::vec{std::log(800.0), 30.0, -50.0}, box, &outside), box, s);
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(r.x(0), std::log(800.0), 0.05); // a minor term beside the edges: the population settles early
    EXPECT_NEAR(r.x(1), 10.0, 1e-3);
    EXPECT_NEAR(r.x(2), -20.0, 1e-3);
}

TEST(DeMinimizer, OneSeedGivesOneSequenceOfSearches)
{
    const BoxTransform box = box3();
    const auto f = sphere(arma::vec{std::log(800.0), 2.5, -6.0}, box);
    DeMinimizer a(4444), b(4444), c(4445);
    const DeResult a1 = a.minimize(f, box, DeSettings{});
    const DeResult a2 = a.minimize(f, box, DeSettings{});
    const DeResult b1 = b.minimize(f, box, DeSettings{});
    const DeResult b2 = b.minimize(f, box, DeSettings{});
    const DeResult c1 = c.minimize(f, box, DeSettings{});
    EXPECT_TRUE(arma::all(a1.x == b1.x));
    EXPECT_TRUE(arma::all(a2.x == b2.x));
    EXPECT_EQ(a1.evaluations, b1.evaluations);
    EXPECT_FALSE(arma::all(a1.x == a2.x)); // the generator runs on between searches
    EXPECT_FALSE(arma::all(a1.x == c1.x));

    // Members evaluated on pool workers: the same points and values as one after another.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // Eight workers let evaluations overlap even where the machine's default is a single thread.
    pool->setMaxThreadCount(8);
    DeSettings parallel;
    parallel.parallel = true;
    DeMinimizer p(4444);
    const DeResult p1 = p.minimize(f, box, parallel);
    const DeResult p2 = p.minimize(f, box, parallel);
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(arma::all(p1.x == a1.x));
    EXPECT_TRUE(arma::all(p2.x == a2.x));
    EXPECT_EQ(p1.fMin, a1.fMin);
    EXPECT_EQ(p1.evaluations, a1.evaluations);
}

// Searches whose numbers were taken together, run side by side and out of order, find what the same
// sequence of minimize calls finds; a refused search takes no number.
TEST(DeMinimizer, SearchesSideBySideFindWhatTheSequenceFinds)
{
    const BoxTransform box = box3();
    const auto f = sphere(arma::vec{std::log(800.0), 2.5, -6.0}, box);
    const auto g = sphere(arma::vec{std::log(90.0), 0.4, 12.0}, box);
    DeMinimizer a(4444);
    const DeResult a1 = a.minimize(f, box, DeSettings{});
    const DeResult a2 = a.minimize(g, box, DeSettings{});
    const DeResult a3 = a.minimize(f, box, DeSettings{});

    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(8);
    DeMinimizer b(4444);
    DeSettings bad;
    bad.populationSize = 2;
    // The refusal must come before a number is drawn, otherwise the two searches below would be
    // the second and third of the sequence and match nothing.
    EXPECT_THROW(b.minimize(f, box, bad), std::invalid_argument);
    // Returns the first of two consecutive numbers, here those of a1 and a2.
    const std::uint64_t first = b.takeSearches(2);
    DeSettings parallel;
    parallel.parallel = true;
    // Sized beforehand, so the workers write to separate elements and nothing is reallocated under
    // them.
    std::vector<DeResult> side(2);
    // i = 0 runs number first + 1 on g into side[1]; i = 1 runs number first on f into side[0].
    ParallelWork::forEach(2, [&](std::size_t i) {
        // The second search first.
        side[1 - i] = b.search(first + 1 - i, i == 0 ? g : f, box, parallel);
    });
    // The reserved numbers count as used, so this is the third search and must equal a3.
    const DeResult b3 = b.minimize(f, box, DeSettings{});
    pool->setMaxThreadCount(threads);

    EXPECT_TRUE(arma::all(side[0].x == a1.x));
    EXPECT_EQ(side[0].fMin, a1.fMin);
    EXPECT_EQ(side[0].evaluations, a1.evaluations);
    EXPECT_TRUE(arma::all(side[1].x == a2.x));
    EXPECT_EQ(side[1].evaluations, a2.evaluations);
    EXPECT_TRUE(arma::all(b3.x == a3.x));
    EXPECT_THROW(b.search(first, f, box, bad), std::invalid_argument);
}

TEST(DeMinimizer, StopRuleAndValuesThatAreNotNumbers)
{
    const BoxTransform box = box3();
    DeSettings s;
    s.populationSize = 20;
    DeMinimizer de(4444);

    // No improvement at the first check: stop after 10 generations.
    const DeResult flat = de.minimize([](const arma::vec &) { return 3.0; }, box, s);
    EXPECT_EQ(flat.generations, 10);
    EXPECT_EQ(flat.evaluations, 20 * 11);
    EXPECT_EQ(flat.fMin, 3.0);

    // Nothing finite, ever: no check can measure a change, all generations run, the value is +∞.
    const DeResult nan = de.minimize([](const arma::vec &) { return std::nan(""); }, box, s);
    EXPECT_EQ(nan.generations, 100);
    // NaN from the objective is ranked as +∞, so it cannot beat a finite value.
    EXPECT_EQ(nan.fMin, inf);
    EXPECT_EQ(nan.x.n_elem, 3u);

}

TEST(DeMinimizer, RefusesSettingsThatCannotRun)
{
    DeMinimizer de(1);
    const auto f = [](const arma::vec &) { return 0.0; };
    DeSettings small;
    small.populationSize = 2; // two other members are needed besides the current one
    EXPECT_THROW(de.minimize(f, box3(), small), std::invalid_argument);
    DeSettings never;
    never.checkInterval = 0;
    EXPECT_THROW(de.minimize(f, box3(), never), std::invalid_argument);
    // The box without dimensions is built inside the checked expression, so either its constructor
    // or the search may be what refuses it.
    EXPECT_THROW(de.minimize(f, BoxTransform(arma::vec(), arma::vec()), DeSettings{}), std::invalid_argument);
}
