#pragma once

#include <armadillo>

#include <functional>

namespace Ost {

struct SimplexSettings
{
    double xTolerance = 1e-4;   // largest allowed spread of the vertices around the best one
    double fTolerance = 1e-4;   // largest allowed spread of their function values
    bool relativeSteps = true;  // initial simplex: relative steps (true) or zeroStep on every coordinate
    double zeroStep = 0.00025;  // step of a zero coordinate (relative mode) or of every coordinate (absolute)
    double relativeStep = 0.05; // relative step of a non-zero coordinate
    // Evaluates on ParallelWork's threads: the first simplex and a shrink's points at once, and each step one
    // of three ways, whichever has lately been fastest (ParallelWork::Steps): on the caller's thread alone,
    // candidate by candidate with every evaluation free to spread its own work, or its candidates (reflection,
    // expansion, both contractions) side by side, keeping the one the sequential rule picks. The objective
    // must be safe to call from several threads at once. The search, its iterations and its evaluations
    // (those the sequential rule makes) are the same as without.
    bool parallel = false;
};

struct SimplexResult
{
    arma::vec x;         // best vertex
    double fMin = 0.0;   // its function value, the smallest of the final simplex
    int iterations = 0;
    int evaluations = 0; // calls of the objective, the one at x0 included
};

// Nelder–Mead downhill simplex with the standard coefficients (reflection 1, expansion 2, contraction and shrink
// 0.5) and budgets of 200·n iterations and evaluations, checked at the top of each iteration. The objective is
// called on the caller's thread unless settings.parallel. A NaN function value ends the search with
// std::logic_error from the index sort; an empty objective throws std::bad_function_call. An exception of the
// objective ends the search where the sequential rule meets it.
SimplexResult simplexMinimize(const std::function<double(const arma::vec &)> &objective, const arma::vec &x0,
                              const SimplexSettings &settings);

} // namespace Ost
