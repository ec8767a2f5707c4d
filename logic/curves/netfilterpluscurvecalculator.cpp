/*
 * Scales a finished net filter curve by one real factor, taken from the output's maximum level, so
 * the phase stays as it was. compute() scales the net filter's frequency data and stores it, and
 * curveOn() scales a curve fetched for the caller's grid without storing it. Both read the level
 * from the preset at the time of the call, through levelFactor().
 */
#include "logic/curves/netfilterpluscurvecalculator.h"

#include "core/preset/dpreset.h"
#include "logic/presets/outputlayout.h"

#include <cmath>

namespace Tav {

NetFilterPlusCurveCalculator::NetFilterPlusCurveCalculator(std::shared_ptr<CurveCalculator> netFilter,
                                                           Ost::DPreset *preset, const Ost::TIAddr &outputAddress)
    : CurveCalculatorBase(FullCurveId{FullCurveId::NetFilterPlusAmp, FullCurveId::Output,
                                      outputAddress.isEmpty() ? -1 : outputAddress.last().index},
                          preset),
      m_netFilter(netFilter), m_preset(preset), m_output(outputAddress)
{
    addDependency(std::move(netFilter));
    watchedAddresses << outputAddress;
}

QList<CurveCalculator::ResultType> NetFilterPlusCurveCalculator::resultTypes() const
{
    return {ExtraDataResult, CurveOnGridResult};
}

double NetFilterPlusCurveCalculator::levelFactor() const
{
    // Turns dBu into a linear factor: 0 gives 1, 20 gives 10 and 40 gives 100.
    return std::exp(outputMaxLevelDbuWithExtGain(*m_preset, m_output) * 0.1151292546497023);
}

void NetFilterPlusCurveCalculator::compute()
{
    Ost::ComplexCurve data = m_netFilter->extraCurveData();
    const double g = levelFactor();
    for (std::complex<double> &v : data.values)
        v *= g;
    m_result = std::move(data);
    notifyCompleted();
}

Ost::SampledResponse NetFilterPlusCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    Ost::SampledResponse r = m_netFilter->curveOn(grid);
    // The grid curve holds single-precision values, so the factor is narrowed once, before the
    // loop, to match them.
    const float g = float(levelFactor());
    for (std::complex<float> &v : r.values)
        v *= g;
    return r;
}

// The last tag decides alone, so an empty address returns false.
bool NetFilterPlusCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    const QString last = addr.isEmpty() ? QString() : addr.last().tag;
    return last == QLatin1String("extgain") || last == QLatin1String("maxv");
}

} // namespace Tav
