#pragma once

#include <QString>

namespace Tav {

// Identifiers of speaker metadata. Kind 0 a product-line id (needs a dot), 1 the common rules only, 2 a
// speaker-component id (no dot), 3 a preset id (optional ".v" and one or two digits). 0 valid, 1 incomplete,
// 2 invalid.
int checkSystemId(const QString &text, int kind);

} // namespace Tav
