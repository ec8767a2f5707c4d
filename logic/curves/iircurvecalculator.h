#pragma once

#include "logic/curves/curvecalculatorbase.h"

#include <QPointer>
#include <QVector>

namespace Ost {
class TreeItem;
}

namespace Tav {

// The EQs and IIR filters of one channel on the filter-curve frequencies: kind Iir (its EQs, then its
// filters), MasterEq or RoomEq (an input's EQs whose "is-special" is false or missing, or true).
class IirCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // The channel item must exist (ChildNotFoundError otherwise). frequencies: Hz.
    IirCurveCalculator(const QVector<double> &frequencies, Ost::DPreset *preset, const Ost::TIAddr &channelAddress,
                       int kind);

    QList<ResultType> resultTypes() const override;
    Ost::ComplexCurve extraCurveData() const override { return m_result; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override { m_result = Ost::ComplexCurve(); }

private:
    QList<Ost::TreeItem *> items() const;

    Ost::DPreset *m_preset;
    Ost::TIAddr m_channel;
    QPointer<Ost::TreeItem> m_item;
    std::vector<double> m_frequencies;
    int m_kind;
    Ost::ComplexCurve m_result;
};

// The product of the channel's items for the kind (see IirCurveCalculator) at the frequencies, from 1.
std::vector<std::complex<double>> iirResponse(const std::vector<double> &frequencies, const Ost::TreeItem *item,
                                              int kind, double fs);

} // namespace Tav
