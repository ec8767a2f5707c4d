#pragma once

// The designer's plot area for the working preset: amplitude, phase, group-delay and FIR plots in a splitter,
// the curve panel and the extra-curve picker. Shown curves are requested from the simulation, drawn when
// complete and requested again when invalidated; a busy overlay covers the group while any is pending.
// GUI thread only.

#include "core/dsp/curve.h"
#include "core/dsp/itemfilters.h"
#include "core/dsp/sampledresponse.h"
#include "logic/curves/curvecalculator.h"
#include "logic/curves/fullcurveid.h"

#include <QList>
#include <QSet>
#include <QWidget>

class AbstractSelectedInputSource;
class EqPlot;
class ExtendedBusyAnimation;
class ExtraCurvePicker;
class FirCoeffPlot;
class GroupDelayPlot;
class PhasePlot;
class PlotGroupControl;
class PlotGroupPlot;
class QSplitter;

namespace Ost {
class Filter;
}

namespace Tav {
class DbManager;
class SignalFlowSim;
} // namespace Tav

class PlotGroup : public QWidget
{
    Q_OBJECT

public:
    PlotGroup(Tav::SignalFlowSim *sim, Tav::DbManager *db, AbstractSelectedInputSource *window,
              QWidget *parent = nullptr);

    // Every shown curve but the extra curve has a complete calculator; true for none shown.
    bool areAllCurvesComplete() const;
    // The outputs the current input feeds; refreshes the panel's output headers.
    QList<int> currentInputCurves();

    // The curves every plot creates, in drawing order: 8 inputs, 6 outputs and the extra curve.
    static QList<Tav::FullCurveId> registeredCurves();
    // The plotted form of an acoustic response; empty, with a warning, when its values do not fit its grid.
    static Ost::Curve responseCurve(const Tav::FullCurveId &id, const Ost::SampledResponse &response);

    QSet<Tav::FullCurveId> shownCurves() const { return m_shown; }
    PlotGroupControl *control() const { return m_control; }
    ExtraCurvePicker *picker() const { return m_picker; }
    EqPlot *eqPlot() const { return m_eqPlot; }
    PhasePlot *phasePlot() const { return m_phasePlot; }
    GroupDelayPlot *groupDelayPlot() const { return m_groupDelayPlot; }
    FirCoeffPlot *firCoeffPlot() const { return m_firPlot; }
    ExtendedBusyAnimation *busyOverlay() const { return m_busy; }
    bool isBusy() const;

Q_SIGNALS:
    void curveComputationCompleted();

public Q_SLOTS:
    void reloadSettings();

private Q_SLOTS:
    void onCurveInvalidated(Tav::FullCurveId crvId);
    void onCurveCompleted(Tav::FullCurveId crvId);

private:
    void addPlotToSplitter(PlotGroupPlot *plot, const QString &title, bool open);
    void registerCurves();
    void updateCurveSet();
    void updateShowState();
    void requestShownCurves();
    void showResult(const Tav::FullCurveId &id, Tav::CurveCalculator::ResultType type);
    void showResponse(const Tav::FullCurveId &id, const Ost::SampledResponse &response);
    void showFilterResponse(const Tav::FullCurveId &id, const Ost::ComplexCurve &data);
    void showFirCoefficients(const Tav::FullCurveId &id, const Ost::Filter *filter, const Ost::DelayValue &delay);
    void showCurve(const Tav::FullCurveId &id, const Ost::Curve &curve);
    void updateFrequencyRange();
    void onRoutingChanged();
    void onCurrentInputChanged();
    void onExtraCurveChanged();
    void setBusy(bool busy);
    void finishIfComplete();

    Tav::SignalFlowSim *m_sim;
    QSet<Tav::FullCurveId> m_shown;
    QList<int> m_offeredOutputs;
    PlotGroupControl *m_control;
    ExtraCurvePicker *m_picker;
    EqPlot *m_eqPlot;
    PhasePlot *m_phasePlot;
    GroupDelayPlot *m_groupDelayPlot;
    FirCoeffPlot *m_firPlot;
    ExtendedBusyAnimation *m_busy;
    QSplitter *m_splitter = nullptr;
};
