/*
 * Turns an output's pre-FIR response into its total response by multiplying the output's own
 * stages into it in place. compute() and curveOn() both fetch the source's curve and pass it
 * through processOutput(); they differ in the grid and in whether the result is kept for curve().
 * processOutput() reads the preset and the current FIR at the time of the call, and still gives a
 * result when there is no FIR yet.
 */
#include "logic/curves/outputcurvecalculator.h"

#include "core/dsp/firfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"
#include "logic/curves/firsourcecurvecalculator.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>

namespace Tav {

namespace {

// Whether h is an integer, to twelve digits; m receives it.
bool isWholeRatio(double h, long long &m)
{
    const double nearest = std::round(h);
    m = static_cast<long long>(nearest);
    // The tolerance is relative to the smaller of the two: 2.0000000000001 passes, 1.5 does not. A
    // ratio such as 0.3 rounds to 0, which leaves no tolerance, so it fails too.
    return std::abs(h - nearest) * 1e12 <= std::min(std::abs(h), std::abs(nearest));
}

} // namespace

OutputCurveCalculator::OutputCurveCalculator(std::shared_ptr<CurveCalculator> source,
                                             std::shared_ptr<CurveCalculator> fir, Ost::DPreset *preset,
                                             const Ost::TIAddr &outputAddress)
    : CurveCalculatorBase(FullCurveId{FullCurveId::Net, FullCurveId::Output,
                                      outputAddress.isEmpty() ? -1 : outputAddress.last().index},
                          preset),
      m_source(source), m_fir(fir), m_preset(preset), m_output(outputAddress)
{
    addDependency(std::move(source));
    addDependency(std::move(fir));
    watchedAddresses << outputAddress;
}

QList<CurveCalculator::ResultType> OutputCurveCalculator::resultTypes() const
{
    return {CurveResult, CurveOnGridResult};
}

void OutputCurveCalculator::compute()
{
    Ost::SampledResponse r = m_source->curve();
    processOutput(r);
    m_result = std::move(r);
    notifyCompleted();
}

Ost::SampledResponse OutputCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    Ost::SampledResponse r = m_source->curveOn(grid);
    processOutput(r);
    return r;
}

bool OutputCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    return !isOutsideOutputResponse(addr);
}

void OutputCurveCalculator::processOutput(Ost::SampledResponse &r) const
{
    static const QString eqTag = QStringLiteral("eq");
    const Ost::TreeItem *item = m_preset->item(m_output);
    const double fs = Ost::presetSampleRate(m_preset);
    // Values and grid may disagree in length; the shorter one bounds the bins that are touched.
    const std::size_t n = std::min<std::size_t>(r.values.size(), r.grid.binCount);

    // Muting zeroes the whole curve, including the bins above the FIR's limit, and skips both
    // chain and FIR.
    if (childReadsTrue(item, QStringLiteral("mute"))) {
        std::fill(r.values.begin(), r.values.end(), std::complex<float>());
    } else {
        const Ost::Filter *fir = m_fir->filter();
        // Null also when the filter is of another type; the loop then calls the general response()
        // in place of interpolating.
        const auto *firFilter = dynamic_cast<const Ost::FirFilter *>(fir);
        // Only the bins up to half the FIR's sample rate (a hair above, so that the Nyquist bin survives
        // rounding) are filtered; those above keep their pre-FIR values.
        std::size_t filtered = n;
        // Without a FIR (none published yet) the chain stands alone.
        if (fir) {
            const double limitHz = fir->grid().sampleRate * 0.5 * (1.0 + 1e-12);
            // The grid step is an angular frequency, so dividing it by 2 pi gives Hz per bin.
            const double hzPerBin = r.grid.step * 0.5 / boost::math::double_constants::pi;
            const double last = std::floor(limitHz / hzPerBin);
            // With a FIR at 48000 Hz and 10 Hz per bin, last is 2400 and bins 0 to 2400 are
            // filtered, 2401 in all. The test for a positive bin width comes first, because a zero
            // step gives no usable quotient to convert to an index.
            if (hzPerBin > 0.0 && last + 1.0 < double(n))
                filtered = last >= 0.0 ? std::size_t(last) + 1 : 0;
        }

        // Crossover filters and the gain/delay/phase stage as one chain, evaluated block by block.
        const std::unique_ptr<Ost::SerialFilter> chain = activeItemChain(item->children(QStringLiteral("filter")), fs);
        chain->append(Ost::makeGainDelayPhaseFilterFromItem(item, fs));

        long long m = 0;
        // When the grid's step is a whole multiple of the FIR's, each bin falls on one of the
        // FIR's own: at a ratio of 2, bin 5 meets FIR bin 10. The response can then be taken
        // directly; otherwise a FirFilter is interpolated between its bins.
        const bool exactBins = fir && isWholeRatio(r.grid.step / fir->grid().step, m);
        std::complex<double> block[Ost::Filter::blockSize];
        for (std::size_t first = 0; first < filtered; first += Ost::Filter::blockSize) {
            // The last block may be shorter, so that nothing past the filtered range is evaluated
            // or written.
            const std::size_t count = std::min(Ost::Filter::blockSize, filtered - first);
            chain->evaluateBlock(r.grid, first, count, block);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = first + k;
                std::complex<double> h = block[k];
                if (fir) {
                    const double omega = double(i) * r.grid.step;
                    const std::complex<double> f = exactBins || !firFilter ? fir->response(omega)
                                                                           : firFilter->interpolatedResponse(omega);
                    h = Ost::complexProduct(h, f);
                }
                // The factors are combined in double precision and narrowed once, when the bin is
                // stored.
                r.values[i] = std::complex<float>(Ost::complexProduct(std::complex<double>(r.values[i]), h));
            }
        }
    }

    // The EQs act here only if the item exists and reads false; a missing item leaves them out of
    // this step. They cover all n bins, also those above the FIR's limit.
    const Ost::TIAddr preFir = m_output.child(QStringLiteral("is-eq-pre-fir"));
    if (m_preset->contains(preFir) && !m_preset->value(preFir).toBool())
        applyItemFiltersToCurve(r.values, r.grid, n, item->children(eqTag), fs);
}

} // namespace Tav
