#pragma once

#include <QString>

namespace Zos {

// Gives a scripted run a fresh, empty "out" in the working directory; an existing "out" is kept as "out (N)"
// with the smallest free N from 1 up. Answers whether a fresh, empty "out" exists afterwards: when the old one
// cannot be moved or a new one cannot be made, earlier results must not be written over, so the run must not start.
// A recompute folder given in *recompute that names the earlier "out" (or a folder inside it) is changed to
// name it where it was moved, so that the run reads the earlier results and not the fresh folder.
bool makeOutputDirectory(QString *recompute = nullptr);

} // namespace Zos
