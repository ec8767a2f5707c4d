#pragma once

#include <memory>

class QAbstractItemModel;

namespace Ost {
class Filter;
}

// The filter of one row of a model with the EQ table's columns (0 active, 1 type, 2 frequency, 3 gain,
// 4 quality), read with RawValueRole, at the SampleRateRole of cell (row, 0): a bypass on the 48 kHz grid for an
// inactive row, none for a type above 10 (or below 0), else the row's biquad on the grid of its sample rate.
std::unique_ptr<Ost::Filter> makeEqFilterFromModelRow(const QAbstractItemModel *model, int row);
