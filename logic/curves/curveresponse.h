#pragma once

// Response arithmetic of the curve calculators: the frequencies of a linear grid, and responses multiplied by
// a filter or by the active filter items of a channel. The list forms evaluate one frequency at a time; the
// grid forms evaluate whole blocks of bins through Ost::Filter::evaluateBlock, which for chains of biquads is
// several times cheaper, and multiply the product into the values once.

#include "core/dsp/filter.h"

#include <QList>

#include <cstddef>
#include <vector>

namespace Ost {
class SerialFilter;
class TreeItem;
} // namespace Ost

namespace Tav {

// Element i = i·step/2π, Hz, for every bin of the grid.
std::vector<double> gridFrequencies(const Ost::FrequencyGrid &grid);

// values[i] ×= the filter's response at 2π·frequenciesHz[i], for i below both lengths.
void multiplyByFilterResponse(Ost::CxFloatVector &values, const std::vector<double> &frequenciesHz,
                              const Ost::Filter &filter);
// values[i] ×= the filter's response at bin i of the grid, for i below bins and the values' length.
void multiplyByFilterResponse(Ost::CxFloatVector &values, const Ost::FrequencyGrid &grid, std::size_t bins,
                              const Ost::Filter &filter);

// The filters (Ost::makeFilterFromItem at sampleRate) of the items whose "active" child reads true, in list
// order, as one chain on the default grid; items without "active" count as inactive.
std::unique_ptr<Ost::SerialFilter> activeItemChain(const QList<Ost::TreeItem *> &items, double sampleRate);

// The values multiplied by the response of each active item, in list order; values beyond the frequencies
// (or bins) are left as they are.
void applyItemFiltersToCurve(Ost::CxFloatVector &values, const std::vector<double> &frequenciesHz,
                             const QList<Ost::TreeItem *> &items, double sampleRate);
void applyItemFiltersToCurve(Ost::CxFloatVector &values, const Ost::FrequencyGrid &grid, std::size_t bins,
                             const QList<Ost::TreeItem *> &items, double sampleRate);

// The complex double twins, on a list of frequencies (Hz) of equal length: values[i] ×= the filter's response
// at 2π·frequenciesHz[i]; and the same for each item whose "active" child reads true.
void multiplyByFilterResponse(std::vector<std::complex<double>> &values, const std::vector<double> &frequenciesHz,
                              const Ost::Filter &filter);
void multiplyByActiveEqResponses(std::vector<std::complex<double>> &values, const std::vector<double> &frequenciesHz,
                                 const QList<Ost::TreeItem *> &items, double sampleRate);

// Whether the item's child reads true; false when there is no such child.
bool childReadsTrue(const Ost::TreeItem *item, const QString &tag);

} // namespace Tav
