#pragma once

#include "core/dsp/firdesignspec.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/itemfilters.h"
#include "logic/curves/curvecalculatorbase.h"

#include <QFutureWatcher>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace Ost {
class CrossoverTarget;
}

namespace Tav {

// What a design task hands back: the FIR, or the reason it has none.
struct FirDesignOutcome
{
    std::shared_ptr<Ost::FirFilter> filter;
    QString error;
};

// The FIR of one output ({Fir, Output, n}): the identity when its crossover FIR is off or the output has no
// input, the taps stored in the preset when its algorithm id is not 0, and otherwise one designed on the
// global thread pool against its crossover target from its pre-FIR response. Publishes the FIR with the
// output's pre-FIR delay on the simulation's frequencies, the FIR itself and its energy centroid. A preset
// that cannot give a FIR, and a design that fails, are logged; the identity then stands in for display only
// and the FIR counts as failed until the next good computation.
class FirCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // Runs on a worker thread with the task's own copies.
    using DesignFunction = std::function<std::unique_ptr<Ost::FirFilter>(
        const Ost::CxFloatVector &values, const Ost::FrequencyGrid &valuesGrid, const Ost::FirDesignSpec &designSpec,
        const Ost::CrossoverTarget &target, const Ost::FrequencyGrid &designGrid)>;

    // frequencies: Hz. The preset's errors for a missing "inputtype" of a referenced output reach the caller.
    FirCurveCalculator(std::shared_ptr<CurveCalculator> source, QVector<double> frequencies, Ost::DPreset *preset,
                       const Ost::TIAddr &outputAddress, DesignFunction design = &Ost::FirFilter::design);
    ~FirCurveCalculator() override;

    QList<ResultType> resultTypes() const override;
    // The FIR with the pre-FIR delay at the grid's bins; 0 above the FIR's own range.
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const override;
    Ost::ComplexCurve extraCurveData() const override { return m_extraData; }
    // Null until the first computation ends.
    const Ost::Filter *filter() const override { return m_filter.get(); }

    // Samples, rounded; −1 before the first computation.
    int energyCentroid() const { return m_energyCentroid; }
    const Ost::DelayValue &preFirDelay() const { return m_preFirDelay; }
    // The identity stands in for a FIR that could not be had.
    bool isFirFailed() const { return m_failed; }

protected:
    void compute() override;
    bool isAffectedBy(const Ost::TIAddr &addr) override;
    void resetResult() override;

private:
    enum class Origin
    {
        None,
        Identity,
        Stored,
        Designed
    };

    void onDesignFinished();
    void finishComputation();
    void useIdentity();
    std::complex<double> delayedResponse(double frequencyHz) const;

    Ost::DPreset *m_preset;
    Ost::TIAddr m_output;
    std::shared_ptr<CurveCalculator> m_source;
    QVector<double> m_frequencies;
    std::shared_ptr<Ost::FirFilter> m_filter;
    Ost::ComplexCurve m_extraData;
    Ost::DelayValue m_preFirDelay;
    int m_energyCentroid = -1;
    QFutureWatcher<FirDesignOutcome> *m_watcher;
    DesignFunction m_design;
    Origin m_origin = Origin::None;
    bool m_failed = false;
};

} // namespace Tav

Q_DECLARE_METATYPE(Tav::FirDesignOutcome)
