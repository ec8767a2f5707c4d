#pragma once

#include "core/dsp/frequencygrid.h"

#include <armadillo>

namespace Ost {

// The response between bins: magnitude interpolated geometrically (linear in dB), phase linearly along the
// shorter arc. index is a fractional bin number; throws std::out_of_range when it is negative, NaN, or its whole
// part is at or beyond values.size(). A zero neighbour gives the nearer stored value.
std::complex<float> interpolateResponse(const CxFloatVector &values, double index);

// Arithmetic mean plus the smallest positive normal double; exactly 0 for an empty vector.
double meanPower(const arma::vec &powers);

// Rates a set of linear powers: their level against a reference level, and their spread in dB around a wanted
// shape.
struct ResponseRating
{
    struct Result
    {
        double levelTerm = 0.0;
        double flatnessTerm = 0.0;
        double unusedTerm = 0.0; // always 0 here
        double total = 0.0;
    };

    double levelWeight = 1.0;
    double flatnessWeight = 1.0;
    arma::vec referenceShape; // dB around the mean, one value per power

    // Throws std::logic_error when referenceShape and powers differ in length (powers not empty).
    Result rate(arma::vec powers, double level) const;
};

} // namespace Ost
