#pragma once

// The dependency handling shared by all calculators: a five-state machine driven by requests, by the
// completion and invalidation of the calculators it depends on, by changes of the preset under its watched
// addresses and by the end of its own computation. Computing waits for every dependency to be complete, on a
// 1 ms single-shot timer, so that several completions in one event-loop turn cause one check. Every change of
// the published result is announced through a queued call, never synchronously. Calculators are owned through
// shared pointers, have no Qt parent and never own the preset, which outlives them. GUI thread only.

#include "core/preset/tiaddr.h"
#include "logic/curves/curvecalculator.h"

#include <QList>
#include <QString>

#include <memory>

class QTimer;

namespace Ost {
class DPreset;
}

namespace Tav {

class CurveCalculatorBase : public CurveCalculator
{
    Q_OBJECT

public:
    enum InternalState
    {
        CCInvalid,
        CCWaitingForDependencies,
        CCScheduledForRecomputation,
        CCActuallyComputing,
        CCComplete
    };

    // preset may be null: the calculator then never reacts to preset edits.
    CurveCalculatorBase(FullCurveId id, Ost::DPreset *preset);
    ~CurveCalculatorBase() override;

    // 0 invalid, 1 waiting, scheduled or computing, 2 complete.
    int state() const override;
    FullCurveId id() const override;
    void request() override;

    InternalState internalState() const { return m_state; }
    // "Invalid", "WaitingForDependencies", "ScheduledForRecomputation", "ActuallyComputing", "Complete".
    static QString stateName(InternalState state);

protected:
    // Computes the result from the dependencies and the preset and ends with notifyCompleted(), at once or
    // later. An exception leaves the initial result published (resetResult) and is logged.
    virtual void compute() = 0;
    virtual void abortComputation();
    // Whether a change at addr, which starts with a watched address, touches the result.
    virtual bool isAffectedBy(const Ost::TIAddr &addr);
    // Puts the result back to the value it had at construction.
    virtual void resetResult() = 0;

    void notifyCompleted();
    // For changes of sources other than the preset.
    void invalidate();
    void addDependency(std::shared_ptr<CurveCalculator> dependency);

    const QList<std::shared_ptr<CurveCalculator>> &dependencies() const { return m_dependencies; }

    // Changes under these addresses may invalidate the result; subclasses append in their constructors.
    QList<Ost::TIAddr> watchedAddresses;

private Q_SLOTS:
    void emitCompleted();
    void emitInvalidated();

private:
    void onDependencyInvalidated();
    void onDependencyCompleted();
    void onPresetItemChanged(const Ost::TIAddr &addr);
    void requestDependencies();
    void checkDependencies();

    void enterInvalid();
    void enterWaiting();
    void postCompleted();

    InternalState m_state = CCInvalid;
    FullCurveId m_id;
    QTimer *m_timer;
    QList<std::shared_ptr<CurveCalculator>> m_dependencies;
};

} // namespace Tav
