#pragma once

#include <cstddef>

namespace Ost {

// Whole-array exponentials, sines and cosines in SIMD registers (xsimd), for loops that would otherwise call the C
// library once per element: within a few ulp of it, and the same numbers for the same array on any thread of a
// process (the instruction set is chosen once). An element's last bit may depend on its neighbours in the array.

// x[i] = exp(x[i]).
void expInPlace(double *x, std::size_t n);
// sines[i] = sin(x[i]), cosines[i] = cos(x[i]); x may not alias the outputs.
void sinCos(const double *x, double *sines, double *cosines, std::size_t n);

} // namespace Ost
