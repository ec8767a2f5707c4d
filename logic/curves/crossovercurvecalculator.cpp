/*
 * Multiplies a copy of the FIR calculator's curve by the filter responses of one output and
 * publishes the product as extra curve data. The base class calls compute() once the FIR
 * calculator is complete; the product must be stored before notifyCompleted(), which ends the
 * computation.
 */
#include "logic/curves/crossovercurvecalculator.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "logic/curves/curveresponse.h"

namespace Tav {

CrossoverCurveCalculator::CrossoverCurveCalculator(std::shared_ptr<CurveCalculator> fir, Ost::DPreset *preset,
                                                   const Ost::TIAddr &outputAddress)
    : CurveCalculatorBase(FullCurveId{FullCurveId::Crossover, FullCurveId::Output,
                                      outputAddress.isEmpty() ? -1 : outputAddress.last().index},
                          preset),
      m_fir(fir), m_preset(preset), m_output(outputAddress)
{
    // m_fir already holds its own copy of the pointer, so the parameter can be moved from here.
    addDependency(std::move(fir));
    watchedAddresses << outputAddress;
}

QList<CurveCalculator::ResultType> CrossoverCurveCalculator::resultTypes() const
{
    return {ExtraDataResult};
}

void CrossoverCurveCalculator::compute()
{
    const QList<Ost::TreeItem *> filters =
        m_preset->findItems(Ost::TIAddr::pattern({m_output, "filter", Ost::TIAddr::AnyIndex()}));
    Ost::ComplexCurve data = m_fir->extraCurveData();
    multiplyByActiveEqResponses(data.values, data.frequencies, filters, Ost::presetSampleRate(m_preset));
    m_result = std::move(data);
    notifyCompleted();
}

bool CrossoverCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    // Edits at addresses with this tag leave the curve complete; other edits below the output
    // recompute it on request.
    return !addr.containsTag(QStringLiteral("speaker-channel-meta"));
}

} // namespace Tav
