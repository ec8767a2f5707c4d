#pragma once

// Calculators the tests drive by hand, and helpers to let queued announcements through.

#include "core/dsp/filter.h"
#include "logic/curves/curvecalculatorbase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace Ost {

inline void PrintTo(const TIAddr &address, std::ostream *out)
{
    *out << address.toString().toStdString();
}

} // namespace Ost

namespace OstTest {

// A dependency whose state the test sets and whose signals it emits at once; counts requests.
class StubCalculator : public Tav::CurveCalculator
{
public:
    explicit StubCalculator(Tav::FullCurveId id = {Tav::FullCurveId::Fir, Tav::FullCurveId::Output, 0}) : m_id(id) {}

    int state() const override { return stateValue; }
    QList<ResultType> resultTypes() const override { return {CurveResult, FilterResult}; }
    Tav::FullCurveId id() const override { return m_id; }
    void request() override { ++requests; }
    Ost::SampledResponse curve() const override { return response; }
    Ost::SampledResponse curveOn(const Ost::FrequencyGrid &) const override { return response; }
    Ost::ComplexCurve extraCurveData() const override { return extra; }
    const Ost::Filter *filter() const override { return fir.get(); }

    void announceInvalidated() { Q_EMIT resultInvalidated(m_id); }
    void announceCompleted() { Q_EMIT resultCompleted(m_id); }

    int stateValue = StateComplete;
    int requests = 0;
    Ost::SampledResponse response;
    Ost::ComplexCurve extra;
    std::shared_ptr<Ost::Filter> fir;

private:
    Tav::FullCurveId m_id;
};

// A calculator of the base that finishes its computation at once or when the test says, or throws.
class ProbeCalculator : public Tav::CurveCalculatorBase
{
public:
    ProbeCalculator(Tav::FullCurveId id, Ost::DPreset *preset, bool finishAtOnce)
        : CurveCalculatorBase(id, preset), finishAtOnce(finishAtOnce)
    {
    }

    using CurveCalculatorBase::addDependency;
    using CurveCalculatorBase::invalidate;
    using CurveCalculatorBase::notifyCompleted;
    using CurveCalculatorBase::watchedAddresses;

    QList<ResultType> resultTypes() const override { return {CurveResult}; }
    void finish() { notifyCompleted(); }
    QTimer *timer() const { return findChild<QTimer *>(); }

    bool finishAtOnce;
    int computations = 0;
    int aborts = 0;
    int resets = 0;
    // The result: the number of the computation that produced it, 0 initially.
    int result = 0;
    std::string throwText;
    std::function<bool(const Ost::TIAddr &)> affected = [](const Ost::TIAddr &) { return true; };
    QList<Ost::TIAddr> askedAbout;
    std::function<void()> onCompute;

protected:
    void compute() override
    {
        ++computations;
        if (onCompute)
            onCompute();
        if (!throwText.empty()) {
            const std::string text = throwText;
            throwText.clear();
            throw std::runtime_error(text);
        }
        result = computations;
        if (finishAtOnce)
            notifyCompleted();
    }
    void abortComputation() override { ++aborts; }
    bool isAffectedBy(const Ost::TIAddr &addr) override
    {
        askedAbout << addr;
        return affected(addr);
    }
    void resetResult() override
    {
        ++resets;
        result = 0;
    }
};

// Delivers the queued announcements of one object, and nothing else (no timers fire).
inline void deliverPosted(QObject *object)
{
    QCoreApplication::sendPostedEvents(object, QEvent::MetaCall);
}

} // namespace OstTest
