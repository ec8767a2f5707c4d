#pragma once

#include "logic/curves/curvecalculatorbase.h"

namespace Tav {

class MeasurementListModel;

// The response a FIR of output n is designed against ({PreFir, Output, n}): the measurement with the output's
// EQs when they act before the FIR, scaled to the output's level (not for preset type 2100). A change of the
// voltage of the output's measurement invalidates it.
class FirSourceCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    FirSourceCurveCalculator(std::shared_ptr<CurveCalculator> measurement, Ost::DPreset *preset,
                             const Ost::TIAddr &outputAddress, MeasurementListModel *model);

    QList<ResultType> resultTypes() const override;
    Ost::SampledResponse curve() const override { return m_result; }
    // The measurement taken to the nearest bins of grid (0 past its end), then the same chain.
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override { m_result = Ost::SampledResponse(); }

private:
    void onMeasurementVoltageChanged(int rowId);
    void applyPreFirEq(Ost::SampledResponse &r) const;
    void applyOutputLevel(Ost::SampledResponse &r) const;
    int measurementIdOfOutput() const;

    std::shared_ptr<CurveCalculator> m_source;
    Ost::DPreset *m_preset;
    Ost::TIAddr m_output;
    bool m_applyLevel;
    Ost::SampledResponse m_result;
};

// Changes that never touch an output's acoustic response: channel metadata, limiters, protection, texts.
bool isOutsideOutputResponse(const Ost::TIAddr &addr);

} // namespace Tav
