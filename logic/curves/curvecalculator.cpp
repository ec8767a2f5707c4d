/*
 * Supplies the neutral results of calculators that override only some getters, so callers can use
 * any getter but must expect empty data or a null filter.
 */
#include "logic/curves/curvecalculator.h"

namespace Tav {

CurveCalculator::~CurveCalculator() = default;

Ost::SampledResponse CurveCalculator::curve() const
{
    return Ost::SampledResponse();
}

Ost::SampledResponse CurveCalculator::curveOn(const Ost::FrequencyGrid &) const
{
    return Ost::SampledResponse();
}

Ost::ComplexCurve CurveCalculator::extraCurveData() const
{
    return Ost::ComplexCurve();
}

const Ost::Filter *CurveCalculator::filter() const
{
    return nullptr;
}

} // namespace Tav
