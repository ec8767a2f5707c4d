#pragma once

#include "core/dsp/boxtransform.h"

#include <armadillo>

#include <cstdint>
#include <functional>
#include <random>

namespace Ost {

struct DeSettings
{
    int populationSize = 100;        // at least 3
    int generations = 100;
    double mutationFactor = 0.4;     // F
    double crossoverProbability = 0.7;
    // Every checkInterval generations the best value f is compared with the best value f0 of the previous check;
    // the search stops when |f0 − f| / (|f0| + 1e-8) < tolerance.
    double tolerance = 0.1;
    int checkInterval = 10;
    // Evaluates each generation's members side by side (ParallelWork); the objective must be safe to call from
    // several threads at once. The result does not depend on it.
    bool parallel = false;
};

struct DeResult
{
    arma::vec x;                 // best point found, inside the box
    double fMin = 0.0;           // objective at x (+∞ when no member ever gave a finite value)
    int generations = 0;
    int evaluations = 0;
};

// Differential evolution inside a box: the population is drawn uniformly in the box and evolves in the unbounded
// space of the box transform; trial points are the best member plus F times the difference of two other random
// members, crossed with the current member at probability CR (one coordinate always taken from the trial).
// A trial replaces its member when its value is not larger. Non-finite values of the initial population count as
// +∞, NaN trials are never accepted. Every member draws from a generator of its own, seeded from the
// minimiser's seed, the number of the search and the member's index, so that a sequence of searches from one
// seed is repeatable however the evaluations are spread over threads. minimize belongs to one thread; searches
// whose numbers were taken before may run side by side.
class DeMinimizer
{
public:
    using Objective = std::function<double(const arma::vec &)>;

    explicit DeMinimizer(std::uint64_t seed) : m_seed(seed) {}

    // The search of the next number. The box fixes the dimension (at least 1). Throws std::invalid_argument
    // for an empty box, a population below 3 or a check interval below 1; a refused search takes no number.
    DeResult minimize(const Objective &objective, const BoxTransform &box, const DeSettings &settings);

    // Takes the numbers of the next count searches and returns the first, for searches run side by side:
    // search(first + i, …) finds what the i-th of count calls of minimize would.
    std::uint64_t takeSearches(std::uint64_t count);
    // The search of the given number; safe to call from several threads at once. Throws as minimize.
    DeResult search(std::uint64_t number, const Objective &objective, const BoxTransform &box,
                    const DeSettings &settings) const;

private:
    static void check(const BoxTransform &box, const DeSettings &settings);

    std::uint64_t m_seed;
    std::uint64_t m_searches = 0;
};

} // namespace Ost
