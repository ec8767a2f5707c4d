#pragma once

#include "logic/curves/curvecalculatorbase.h"

namespace Tav {

// The total acoustic response of output n ({Net, Output, n}): its pre-FIR response times its crossover
// filters, its FIR, its gain, delay and polarity and, when they act after the FIR, its EQs; a muted output
// keeps only the post-FIR EQs (of zeros). Bins above half the FIR's sample rate keep the pre-FIR values.
class OutputCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // fir offers the output's FIR as its filter() (an Ost::FirFilter) once complete.
    OutputCurveCalculator(std::shared_ptr<CurveCalculator> source, std::shared_ptr<CurveCalculator> fir,
                          Ost::DPreset *preset, const Ost::TIAddr &outputAddress);

    QList<ResultType> resultTypes() const override;
    Ost::SampledResponse curve() const override { return m_result; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;

protected:
    void compute() override;
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override { m_result = Ost::SampledResponse(); }

private:
    void processOutput(Ost::SampledResponse &r) const;

    std::shared_ptr<CurveCalculator> m_source;
    std::shared_ptr<CurveCalculator> m_fir;
    Ost::DPreset *m_preset;
    Ost::TIAddr m_output;
    Ost::SampledResponse m_result;
};

} // namespace Tav
