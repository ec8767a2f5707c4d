#pragma once

#include "logic/curves/curvecalculatorbase.h"

namespace Tav {

// The FIR of output n with its pre-FIR delay times the output's active crossover filters ({Crossover, Output,
// n}), on the FIR curve's frequencies.
class CrossoverCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    CrossoverCurveCalculator(std::shared_ptr<CurveCalculator> fir, Ost::DPreset *preset,
                             const Ost::TIAddr &outputAddress);

    QList<ResultType> resultTypes() const override;
    Ost::ComplexCurve extraCurveData() const override { return m_result; }

protected:
    void compute() override;
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override { m_result = Ost::ComplexCurve(); }

private:
    std::shared_ptr<CurveCalculator> m_fir;
    Ost::DPreset *m_preset;
    Ost::TIAddr m_output;
    Ost::ComplexCurve m_result;
};

} // namespace Tav
