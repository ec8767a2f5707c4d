#pragma once

#include "logic/curves/curvecalculatorbase.h"

namespace Tav {

// The net filter of output n at the amplifier's output level ({NetFilterPlusAmp, Output, n}): times
// 10^(x/20), x the output's maximum level in dBu with its external gain.
class NetFilterPlusCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    NetFilterPlusCurveCalculator(std::shared_ptr<CurveCalculator> netFilter, Ost::DPreset *preset,
                                 const Ost::TIAddr &outputAddress);

    QList<ResultType> resultTypes() const override;
    Ost::ComplexCurve extraCurveData() const override { return m_result; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    // Only the level items: everything else comes through the net filter.
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override { m_result = Ost::ComplexCurve(); }

private:
    double levelFactor() const;

    std::shared_ptr<CurveCalculator> m_netFilter;
    Ost::DPreset *m_preset;
    Ost::TIAddr m_output;
    Ost::ComplexCurve m_result;
};

} // namespace Tav
