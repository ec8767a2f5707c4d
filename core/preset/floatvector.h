#pragma once

// Value type "FloatVector" of preset items (FIR taps, curves): a vector of 32-bit floats in a QVariant.

#include <QMetaType>
#include <QVector>

namespace Ost {

using FloatVector = QVector<float>;

// Registers the type under the name "FloatVector" (once) and returns its meta-type id. Thread-safe.
int floatVectorTypeId();

} // namespace Ost
