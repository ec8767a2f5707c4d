#pragma once

namespace Zos {

// Gives a scripted run a fresh, empty "out" in the working directory; an existing "out" is kept as "out (N)"
// with the smallest free N from 1 up. Failures are not reported: results then go into the existing "out".
void makeOutputDirectory();

} // namespace Zos
