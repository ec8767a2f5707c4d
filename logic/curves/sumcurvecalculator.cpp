/*
 * Adds up the complex responses of several output curves. Each is resampled by linear
 * interpolation to the bins of the wanted grid and turned in phase to take out its own time of
 * flight. The constructor makes every output a dependency; compute stores the sum on the preset's
 * linear grid, while a sum on a caller's grid is worked out afresh and not kept.
 */
#include "logic/curves/sumcurvecalculator.h"

#include "core/dsp/itemfilters.h"
#include "logic/presets/presetutils.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace Tav {

SumCurveCalculator::SumCurveCalculator(const QList<std::shared_ptr<CurveCalculator>> &outputCurves,
                                       Ost::DPreset *preset, int inputIndex)
    : CurveCalculatorBase(FullCurveId{FullCurveId::Sum, FullCurveId::Input, inputIndex}, nullptr),
      m_outputs(outputCurves), m_preset(preset)
{
    for (const std::shared_ptr<CurveCalculator> &c : outputCurves)
        addDependency(c);
    resetResult();
}

void SumCurveCalculator::resetResult()
{
    m_result = Ost::SampledResponse();
    // The empty result still carries a grid, at a fixed 48 kHz whatever the preset's rate, until
    // compute replaces both.
    m_result.grid = Ost::FrequencyGrid::forSampleRate(48000.0);
}

QList<CurveCalculator::ResultType> SumCurveCalculator::resultTypes() const
{
    return {CurveResult, CurveOnGridResult};
}

void SumCurveCalculator::compute()
{
    m_result = curveOn(linearFrequencyGrid(Ost::presetSampleRate(m_preset)));
    notifyCompleted();
}

Ost::SampledResponse SumCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    constexpr double twoPi = boost::math::double_constants::two_pi;
    Ost::SampledResponse sum;
    sum.grid = grid;
    sum.values.assign(grid.binCount, std::complex<float>());
    // The step is an angular frequency; divided by 2π it gives the bin spacing in Hz.
    const double hzPerBin = grid.step * 0.5 / boost::math::double_constants::pi;
    for (const std::shared_ptr<CurveCalculator> &output : m_outputs) {
        const Ost::SampledResponse c = output->curve();
        if (c.values.empty())
            continue;
        const double sourceHzPerBin = c.grid.step / twoPi;
        const double count = double(c.values.size());
        // The time of flight the response carries, taken out as e^(j·2π·f·t).
        const double seconds = c.grid.offsetMs / 1000.0;
        for (std::size_t j = 0; j < sum.values.size(); ++j) {
            const double f = double(j) * hzPerBin;
            const double h = f / sourceHzPerBin;
            // Written as a negation so that a NaN is skipped too and never reaches the cast below.
            if (!(h > 0.0 && h < count))
                continue;
            // For h = 10.25, k is 10 and w is 0.25: 0.75 of bin 10 plus 0.25 of bin 11. The last
            // bin has no upper neighbour and is taken as it is.
            const auto k = static_cast<std::size_t>(h);
            const float w = float(h - double(k));
            const std::complex<float> v = k + 1 < c.values.size()
                                              ? (1.0f - w) * c.values[k] + w * c.values[k + 1]
                                              : c.values[k];
            // An offset of 5 ms turns the value at 100 Hz by 2π·100·0.005 = π, half a turn.
            const double angle = twoPi * f * seconds;
            sum.values[j] += v * std::complex<float>(float(std::cos(angle)), float(std::sin(angle)));
        }
    }
    return sum;
}

} // namespace Tav
