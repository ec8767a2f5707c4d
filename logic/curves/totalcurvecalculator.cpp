/*
 * Passes the summed curve of an input through that input's own filter chain. compute starts from
 * the sum's own curve and stores the outcome; curveOn has the sum evaluated on the caller's grid
 * and stores nothing. Both end in applyInputChain, which multiplies the response in place.
 */
#include "logic/curves/totalcurvecalculator.h"

#include "core/dsp/itemfilters.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"

namespace Tav {

// The item is held by a QPointer, which turns null when the item is deleted; applyInputChain tests
// it before each use.
TotalCurveCalculator::TotalCurveCalculator(std::shared_ptr<CurveCalculator> sum, Ost::DPreset *preset,
                                           const Ost::TIAddr &inputAddress)
    : CurveCalculatorBase(FullCurveId{FullCurveId::Net, FullCurveId::Input,
                                      inputAddress.isEmpty() ? -1 : inputAddress.last().index},
                          preset),
      m_sum(sum), m_preset(preset), m_input(preset->item(inputAddress))
{
    // Moves only the parameter; m_sum was copied from it before and holds its own reference.
    addDependency(std::move(sum));
    watchedAddresses << inputAddress;
}

QList<CurveCalculator::ResultType> TotalCurveCalculator::resultTypes() const
{
    return {CurveResult, CurveOnGridResult};
}

void TotalCurveCalculator::compute()
{
    Ost::SampledResponse r = m_sum->curve();
    applyInputChain(r);
    m_result = std::move(r);
    notifyCompleted();
}

Ost::SampledResponse TotalCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    Ost::SampledResponse r = m_sum->curveOn(grid);
    applyInputChain(r);
    return r;
}

void TotalCurveCalculator::applyInputChain(Ost::SampledResponse &r) const
{
    // Looked up at construction; a preset replaced as a whole takes it along.
    if (!m_input)
        throw Ost::ChildNotFoundError(QStringLiteral("device"), QStringLiteral("input"));
    const double fs = Ost::presetSampleRate(m_preset);
    // Built anew on each call, so the filters follow the preset's present values and sample rate.
    std::unique_ptr<Ost::SerialFilter> chain = activeItemChain(m_input->children(QStringLiteral("eq")), fs);
    chain->append(Ost::makeGainDelayPhaseFilterFromItem(m_input.data(), fs));
    multiplyByFilterResponse(r.values, r.grid, r.grid.binCount, *chain);
}

} // namespace Tav
