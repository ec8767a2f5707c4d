#pragma once

// The DSP chain of one preset as a graph of curve calculators: which inputs feed which outputs, the
// calculators of every output in use and every input, kept in step with the preset while it is edited, and
// the queries of the plots and the designer. Routing changes ("inputtype", "samplerate", children of /device,
// the preset replaced) rebuild the graph; every other edit reaches the calculators it touches. FIR curves are
// recomputed as soon as they become invalid. The preset and the measurement list are not owned and outlive
// the simulation. GUI thread only.

#include "core/dsp/itemfilters.h"
#include "core/preset/ostnamespace.h"
#include "core/preset/tiaddr.h"
#include "logic/curves/curvecalculator.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVector>

#include <memory>

namespace Ost {
class DPreset;
}

namespace Tav {

class FirCurveCalculator;
class MeasurementListModel;

class SignalFlowSim : public QObject
{
    Q_OBJECT

public:
    SignalFlowSim(Ost::DPreset *preset, MeasurementListModel *measurements, QObject *parent = nullptr);
    ~SignalFlowSim() override;

    // Queries for an id without a calculator log "No curve calculator for" and answer the default.
    virtual bool hasCurve(const FullCurveId &id) const;
    virtual bool isCurveComplete(const FullCurveId &id) const;
    virtual void requestCurve(const FullCurveId &id);
    Ost::SampledResponse curve(const FullCurveId &id) const;
    virtual Ost::SampledResponse curveOn(const FullCurveId &id, const Ost::FrequencyGrid &grid) const;
    virtual Ost::ComplexCurve extraCurveData(const FullCurveId &id) const;
    // Null also for a FIR that stands in for one that could not be had (display only).
    virtual const Ost::Filter *filterOf(const FullCurveId &id) const;
    // Empty for an id without a calculator (no log).
    QList<CurveCalculator::ResultType> resultTypesOf(const FullCurveId &id) const;
    // Samples; −1 without a FIR calculator.
    int firEnergyCentroid(const FullCurveId &id) const;
    Ost::DelayValue firPreDelay(int output) const;
    // Every FIR curve of the graph is complete; true when there is none.
    virtual bool namesForKey() const;
    virtual bool hasInputEq() const;
    bool isOutputMuted(int output) const;
    virtual int inputCount() const;
    QString outputCaption(int output) const;
    // ms; 0 when the output has no such item.
    double firTargetDelay(int output) const;

    Ost::DPreset *preset() const { return m_preset; }
    // Input → the outputs it feeds, in increasing order.
    virtual const QHash<int, QList<int>> &routing() const { return m_routing; }
    double sampleRate() const { return m_sampleRate; }
    // The filter curves' frequencies, Hz: 1000 from 20 Hz to half the sample rate.
    const QVector<double> &frequencies() const { return m_frequencies; }

Q_SIGNALS:
    void resultInvalidated(Tav::FullCurveId crvId);
    void resultCompleted(Tav::FullCurveId crvId);
    void routingChanged();
    void allFirsCompleted();
    void latencyChanged(int iOutput, double latency_ms);
    void samplerateChanged();

private:
    void updateFrequencies();
    void rebuildRouting();
    void rebuildCalculators();
    void registerCalculator(const std::shared_ptr<CurveCalculator> &calculator);
    void onCalculatorInvalidated(CurveCalculator *calculator, const FullCurveId &id);
    void onCalculatorCompleted(CurveCalculator *calculator, const FullCurveId &id);
    void onValueChanged(const Ost::TIAddr &addr);
    void onStructureChanged(const Ost::TIAddr &parent, Ost::ChangeType changeType,
                            const Ost::TIAddr &relAddr);
    // The calculator of the id; null, with the warning, when there is none.
    CurveCalculator *calculatorOf(const FullCurveId &id) const;
    FirCurveCalculator *firOf(const FullCurveId &id) const;

    Ost::DPreset *m_preset;
    MeasurementListModel *m_measurements;
    QHash<int, QList<int>> m_routing;
    QHash<FullCurveId, std::shared_ptr<CurveCalculator>> m_calculators;
    double m_sampleRate = 48000.0;
    QVector<double> m_frequencies;
    bool m_firsPending = false;
};

} // namespace Tav
