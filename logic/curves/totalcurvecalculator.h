#pragma once

#include "logic/curves/curvecalculatorbase.h"

#include <QPointer>

namespace Ost {
class TreeItem;
}

namespace Tav {

// The sum of input i after the input's own processing ({Net, Input, i}): its active EQs and its gain, delay
// and polarity.
class TotalCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // The input item must exist (ChildNotFoundError otherwise).
    TotalCurveCalculator(std::shared_ptr<CurveCalculator> sum, Ost::DPreset *preset, const Ost::TIAddr &inputAddress);

    QList<ResultType> resultTypes() const override;
    Ost::SampledResponse curve() const override { return m_result; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    void resetResult() override { m_result = Ost::SampledResponse(); }

private:
    void applyInputChain(Ost::SampledResponse &r) const;

    std::shared_ptr<CurveCalculator> m_sum;
    Ost::DPreset *m_preset;
    QPointer<Ost::TreeItem> m_input;
    Ost::SampledResponse m_result;
};

} // namespace Tav
