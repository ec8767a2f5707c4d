/*
 * Extends an output's FIR curve to the whole path from the feeding inputs to the output's end.
 * netFilter() assembles everything but the FIR as one filter, read anew from the preset items at
 * each evaluation: the output's active items, a gain and delay stage, and a parallel bank of input
 * chains. compute() multiplies it into the FIR's frequency data and stores the result, while
 * curveOn() multiplies it into the FIR's curve on the caller's grid and stores nothing. The FIR is
 * registered as a dependency, and the output and the inputs are watched for changes.
 */
#include "logic/curves/netfiltercurvecalculator.h"

#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/itemfilters.h"
#include "core/dsp/parallelfilter.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"
#include "logic/curves/firsourcecurvecalculator.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace Tav {

namespace {

const Ost::TreeItem *liveChannel(const QPointer<Ost::TreeItem> &item)
{
    // Looked up at construction; a preset replaced as a whole takes it along.
    if (!item)
        throw Ost::ChildNotFoundError(QStringLiteral("device"), QStringLiteral("channel"));
    return item.data();
}

} // namespace

NetFilterCurveCalculator::NetFilterCurveCalculator(std::shared_ptr<CurveCalculator> fir, Ost::DPreset *preset,
                                                   const Ost::TIAddr &outputAddress,
                                                   const QVector<Ost::TIAddr> &inputAddresses)
    : CurveCalculatorBase(FullCurveId{FullCurveId::NetFilter, FullCurveId::Output,
                                      outputAddress.isEmpty() ? -1 : outputAddress.last().index},
                          preset),
      m_fir(fir), m_preset(preset), m_output(preset->item(outputAddress))
{
    for (const Ost::TIAddr &input : inputAddresses)
        m_inputs.append(preset->item(input));
    // The parameter is moved from only here, after the initialiser list has copied it into m_fir.
    addDependency(std::move(fir));
    watchedAddresses << outputAddress;
    for (const Ost::TIAddr &input : inputAddresses)
        watchedAddresses << input;
}

QList<CurveCalculator::ResultType> NetFilterCurveCalculator::resultTypes() const
{
    return {ExtraDataResult, CurveOnGridResult};
}

std::unique_ptr<Ost::Filter> NetFilterCurveCalculator::netFilter() const
{
    const Ost::TreeItem *output = liveChannel(m_output);
    const double fs = Ost::presetSampleRate(m_preset);
    std::unique_ptr<Ost::SerialFilter> chain =
        activeItemChain(output->children(QStringLiteral("filter")) + output->children(QStringLiteral("eq")), fs);

    // Post-FIR delay in samples, gain and polarity as one stage.
    auto stage = std::make_shared<Ost::GainDelayPhaseFilter>(Ost::FrequencyGrid::forSampleRate(fs));
    const Ost::TreeItem *postDelay = output->findChild(QStringLiteral("post-fir-delay"));
    // Samples over samples per second give seconds: 48 samples at 48000 Hz are 1 ms. A missing
    // item means no delay.
    stage->delay = postDelay ? postDelay->value().toInt() / fs : 0.0;
    const Ost::TreeItem *gain = output->findChild(QStringLiteral("gain"));
    // The gain becomes a linear factor: 20 gives 10, -20 gives 0.1, and a missing item counts as 0
    // and gives 1. Inverted polarity is folded in as the sign, so -20 inverted gives -0.1.
    stage->gain = std::exp((gain ? gain->value().toDouble() : 0.0) * 0.1151292546497023) *
                  (childReadsTrue(output, QStringLiteral("phase-inversion")) ? -1.0 : 1.0);
    chain->append(stage);

    // The input chains are summed before they join the product: two inputs with flat chains of
    // gain 1 contribute a factor of 2.
    auto inputs = std::make_shared<Ost::ParallelFilter>(Ost::FrequencyGrid::forSampleRate(48000.0));
    for (const QPointer<Ost::TreeItem> &input : m_inputs)
        inputs->append(Ost::makeSerialFilterFromOutputItem(liveChannel(input), fs));
    chain->append(inputs);
    return chain;
}

void NetFilterCurveCalculator::compute()
{
    Ost::ComplexCurve data = m_fir->extraCurveData();
    multiplyByFilterResponse(data.values, data.frequencies, *netFilter());
    m_result = std::move(data);
    notifyCompleted();
}

Ost::SampledResponse NetFilterCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    Ost::SampledResponse r = m_fir->curveOn(grid);
    multiplyByFilterResponse(r.values, grid, grid.binCount, *netFilter());
    return r;
}

bool NetFilterCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    if (isOutsideOutputResponse(addr))
        return false;
    // Only the last tag is compared with the excluded names. An empty address matches none of them
    // and so counts as a change, unless the first test has already ruled it out.
    const QString last = addr.isEmpty() ? QString() : addr.last().tag;
    for (const char *tag : {"extgain", "impedance", "maxv", "maxw"}) {
        if (last == QLatin1String(tag))
            return false;
    }
    return true;
}

} // namespace Tav
