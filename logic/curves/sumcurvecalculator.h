#pragma once

#include "logic/curves/curvecalculatorbase.h"

namespace Tav {

// The sum over the outputs that input i feeds ({Sum, Input, i}), each output's total interpolated onto the
// preset's linear grid with its time of flight taken out. Reacts to the preset only through its dependencies.
class SumCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // The preset is read only for its sample rate.
    SumCurveCalculator(const QList<std::shared_ptr<CurveCalculator>> &outputCurves, Ost::DPreset *preset,
                       int inputIndex);

    QList<ResultType> resultTypes() const override;
    Ost::SampledResponse curve() const override { return m_result; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    void resetResult() override;

private:
    QList<std::shared_ptr<CurveCalculator>> m_outputs;
    Ost::DPreset *m_preset;
    Ost::SampledResponse m_result;
};

} // namespace Tav
