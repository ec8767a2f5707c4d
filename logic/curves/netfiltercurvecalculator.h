#pragma once

#include "logic/curves/curvecalculatorbase.h"

#include <QPointer>
#include <QVector>

namespace Ost {
class TreeItem;
}

namespace Tav {

// The whole filter of output n from the inputs that feed it to its end ({NetFilter, Output, n}): its FIR with
// the pre-FIR delay, its active filters and EQs, its post-FIR delay, gain and polarity, times the sum of the
// feeding inputs' EQ and gain/delay/polarity chains.
class NetFilterCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // The output and input items must exist (ChildNotFoundError otherwise).
    NetFilterCurveCalculator(std::shared_ptr<CurveCalculator> fir, Ost::DPreset *preset,
                             const Ost::TIAddr &outputAddress, const QVector<Ost::TIAddr> &inputAddresses);

    QList<ResultType> resultTypes() const override;
    Ost::ComplexCurve extraCurveData() const override { return m_result; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override { m_result = Ost::ComplexCurve(); }

private:
    // The product as one filter.
    std::unique_ptr<Ost::Filter> netFilter() const;

    std::shared_ptr<CurveCalculator> m_fir;
    Ost::DPreset *m_preset;
    QPointer<Ost::TreeItem> m_output;
    QVector<QPointer<Ost::TreeItem>> m_inputs;
    Ost::ComplexCurve m_result;
};

} // namespace Tav
