#pragma once

// The interface of every curve calculator: its state, what it offers, its id, the request for its result and
// the results themselves. Results change only between a resultInvalidated and the next resultCompleted, both
// delivered by the event loop, never inside the call that changed the state. GUI thread only.

#include "core/dsp/curve.h"
#include "core/dsp/sampledresponse.h"
#include "logic/curves/fullcurveid.h"

#include <QList>
#include <QObject>

namespace Ost {
class Filter;
}

namespace Tav {

class CurveCalculator : public QObject
{
    Q_OBJECT

public:
    // Which results are meaningful, for the plots to decide what to fetch.
    enum ResultType
    {
        CurveResult = 0,       // curve()
        ExtraDataResult = 1,   // extraCurveData()
        FilterResult = 2,      // filter()
        CurveOnGridResult = 3  // curveOn()
    };

    // States as state() reports them.
    enum
    {
        StateInvalid = 0,
        StateBusy = 1,
        StateComplete = 2
    };

    CurveCalculator() = default;
    ~CurveCalculator() override;

    virtual int state() const = 0;
    virtual QList<ResultType> resultTypes() const = 0;
    virtual FullCurveId id() const = 0;
    // Asks for the result; it is announced by resultCompleted.
    virtual void request() = 0;

    // The defaults: the empty 48000 Hz response, two empty lists, no filter.
    virtual Ost::SampledResponse curve() const;
    virtual Ost::SampledResponse curveOn(const Ost::FrequencyGrid &grid) const;
    virtual Ost::ComplexCurve extraCurveData() const;
    // Owned by the calculator, valid until its next computation.
    virtual const Ost::Filter *filter() const;

Q_SIGNALS:
    void resultInvalidated(Tav::FullCurveId crvId);
    void resultCompleted(Tav::FullCurveId crvId);
};

} // namespace Tav
