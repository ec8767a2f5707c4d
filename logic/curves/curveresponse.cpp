/*
 * Multiplies sampled curves by filter responses, either one frequency at a time or in blocks of
 * grid bins. The item functions keep the preset items whose "active" child reads true, turn each
 * into a filter at the given sample rate and hand it to the multiplying overloads. The
 * double-precision and the grid form first gather the filters into one chain, so the values are
 * multiplied once; the float form on a frequency list multiplies once per item. The multiplying
 * functions work in place.
 */
#include "logic/curves/curveresponse.h"

#include "core/dsp/itemfilters.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/treeitem.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>

namespace Tav {

namespace {

constexpr double kTwoPi = boost::math::double_constants::two_pi;

// The product is formed in double and rounded to float once, so the filter's response is not cut
// to float before it is used.
inline std::complex<float> timesDouble(std::complex<float> v, std::complex<double> h)
{
    return std::complex<float>(Ost::complexProduct(std::complex<double>(v), h));
}

} // namespace

std::vector<double> gridFrequencies(const Ost::FrequencyGrid &grid)
{
    std::vector<double> f(grid.binCount);
    // The grid's step is in rad/s, so dividing by 2π gives Hz: a step of π·48000/32768 puts bin 1
    // at about 0.732 Hz.
    const double hzPerBin = grid.step * 0.5 / boost::math::double_constants::pi;
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = double(i) * hzPerBin;
    return f;
}

void multiplyByFilterResponse(Ost::CxFloatVector &values, const std::vector<double> &frequenciesHz,
                              const Ost::Filter &filter)
{
    const std::size_t n = std::min(values.size(), frequenciesHz.size());
    for (std::size_t i = 0; i < n; ++i)
        values[i] = timesDouble(values[i], filter.response(kTwoPi * frequenciesHz[i]));
}

void multiplyByFilterResponse(Ost::CxFloatVector &values, const Ost::FrequencyGrid &grid, std::size_t bins,
                              const Ost::Filter &filter)
{
    const std::size_t n = std::min(values.size(), bins);
    std::complex<double> block[Ost::Filter::blockSize];
    // With n = blockSize + 3 the loop runs twice, the second time with count 3, so block is read
    // only where it was just evaluated.
    for (std::size_t first = 0; first < n; first += Ost::Filter::blockSize) {
        const std::size_t count = std::min(Ost::Filter::blockSize, n - first);
        filter.evaluateBlock(grid, first, count, block);
        for (std::size_t k = 0; k < count; ++k)
            values[first + k] = timesDouble(values[first + k], block[k]);
    }
}

void multiplyByFilterResponse(std::vector<std::complex<double>> &values, const std::vector<double> &frequenciesHz,
                              const Ost::Filter &filter)
{
    const std::size_t n = std::min(values.size(), frequenciesHz.size());
    for (std::size_t i = 0; i < n; ++i)
        values[i] = Ost::complexProduct(values[i], filter.response(kTwoPi * frequenciesHz[i]));
}

void multiplyByActiveEqResponses(std::vector<std::complex<double>> &values, const std::vector<double> &frequenciesHz,
                                 const QList<Ost::TreeItem *> &items, double sampleRate)
{
    const std::unique_ptr<Ost::SerialFilter> chain = activeItemChain(items, sampleRate);
    // Without an active item the values stay untouched and no response is evaluated.
    if (!chain->members().empty())
        multiplyByFilterResponse(values, frequenciesHz, *chain);
}

bool childReadsTrue(const Ost::TreeItem *item, const QString &tag)
{
    const Ost::TreeItem *child = item->findChild(tag);
    return child && child->value().toBool();
}

std::unique_ptr<Ost::SerialFilter> activeItemChain(const QList<Ost::TreeItem *> &items, double sampleRate)
{
    static const QString active = QStringLiteral("active");
    auto chain = std::make_unique<Ost::SerialFilter>();
    for (const Ost::TreeItem *item : items) {
        if (childReadsTrue(item, active))
            chain->append(Ost::makeFilterFromItem(item, sampleRate));
    }
    return chain;
}

void applyItemFiltersToCurve(Ost::CxFloatVector &values, const std::vector<double> &frequenciesHz,
                             const QList<Ost::TreeItem *> &items, double sampleRate)
{
    static const QString active = QStringLiteral("active");
    for (const Ost::TreeItem *item : items) {
        // The temporary filter lives until the end of this statement, which covers the whole call.
        // Each active item rounds the values to float again, whereas the grid form rounds once for
        // the whole chain.
        if (childReadsTrue(item, active))
            multiplyByFilterResponse(values, frequenciesHz, *Ost::makeFilterFromItem(item, sampleRate));
    }
}

void applyItemFiltersToCurve(Ost::CxFloatVector &values, const Ost::FrequencyGrid &grid, std::size_t bins,
                             const QList<Ost::TreeItem *> &items, double sampleRate)
{
    const std::unique_ptr<Ost::SerialFilter> chain = activeItemChain(items, sampleRate);
    if (!chain->members().empty())
        multiplyByFilterResponse(values, grid, bins, *chain);
}

} // namespace Tav
