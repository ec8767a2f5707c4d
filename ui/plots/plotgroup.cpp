/*
 * Builds the plot area and keeps its plots in step with the simulation. A change in the control or
 * the picker leads to updateShowState, which stores the wanted curves in m_shown and has
 * requestShownCurves pass them on for drawing. showResult either draws a finished curve or
 * requests it and turns the busy state on; the simulation's completion signal later brings the
 * curve back there through onCurveCompleted. finishIfComplete ends the busy state once nothing in
 * m_shown is pending. The plots' curves have to be registered before a curve set is offered or
 * shown.
 */
#include "ui/plots/plotgroup.h"

#include "core/dsp/firfilter.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/dbmanager.h"
#include "ui/kit/extendedbusyanimation.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/extracurvepicker.h"
#include "ui/plots/plotgroupcontrol.h"
#include "ui/plots/plotgroupplots.h"

#include <qwt_scale_widget.h>

#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QMultiMap>
#include <QSplitter>
#include <QVBoxLayout>

using Tav::FullCurveId;

namespace {

// Both limits bound the indices that registeredCurves creates curves for, so inputs 0 to 7 and
// outputs 0 to 5 can be drawn. updateCurveSet tests against the same constants and offers nothing
// beyond them.
constexpr int kPlotInputs = 8;
constexpr int kPlotOutputs = 6;

FullCurveId groupCurve(int kind, int direction, int index)
{
    return FullCurveId{kind, direction, index};
}

QVector<double> toQVector(const std::vector<double> &v)
{
    return QVector<double>(v.begin(), v.end());
}

} // namespace

PlotGroup::PlotGroup(Tav::SignalFlowSim *sim, Tav::DbManager *db, AbstractSelectedInputSource *window,
                     QWidget *parent)
    : QWidget(parent), m_sim(sim)
{
    // db may be null, in which case the plots get null settings and the picker a null model. sim
    // is dereferenced without a test and has to exist.
    Tav::ProjectSettings *settings = db ? db->projectSettings() : nullptr;
    m_control = new PlotGroupControl(sim->preset(), window, this);
    m_picker = new ExtraCurvePicker(db ? db->extraMeasurementModel() : nullptr, sim, this);
    m_eqPlot = new EqPlot(settings);
    m_phasePlot = new PhasePlot;
    m_groupDelayPlot = new GroupDelayPlot(settings);
    m_firPlot = new FirCoeffPlot;
    m_busy = new ExtendedBusyAnimation(QStringLiteral("://resources/busy.gif"), this);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(9, 0, 0, 0);
    grid->addWidget(m_control, 0, 0);
    grid->addWidget(m_picker, 1, 0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_splitter->setChildrenCollapsible(false);
    column->addWidget(m_splitter);
    grid->addLayout(column, 0, 1, 2, 1);
    addPlotToSplitter(m_eqPlot, tr("Amplitude"), true);
    addPlotToSplitter(m_phasePlot, tr("Phase"), false);
    addPlotToSplitter(m_groupDelayPlot, tr("Group Delay"), true);
    addPlotToSplitter(m_firPlot, tr("FIR Coeffs"), false);
    // The FIR plot is left out here because its x values are times in milliseconds, not
    // frequencies.
    for (PlotGroupPlot *plot : {static_cast<PlotGroupPlot *>(m_eqPlot), static_cast<PlotGroupPlot *>(m_phasePlot),
                                static_cast<PlotGroupPlot *>(m_groupDelayPlot)})
        plot->axisWidget(QwtPlot::xBottom)->setMinBorderDist(60, 50);
    for (PlotGroupPlot *plot : {static_cast<PlotGroupPlot *>(m_eqPlot), static_cast<PlotGroupPlot *>(m_phasePlot),
                                static_cast<PlotGroupPlot *>(m_groupDelayPlot), static_cast<PlotGroupPlot *>(m_firPlot)}) {
        if (plot->axisEnabled(QwtPlot::yRight))
            plot->axisWidget(QwtPlot::yRight)->setMargin(1);
    }

    m_busy->setExplanation(tr("Recomputing Graphs..."));
    m_busy->setAutoFillBackground(true);
    m_busy->setStyleSheet(OstGui::panelStyleSheet());

    connect(sim, &Tav::SignalFlowSim::resultInvalidated, this, &PlotGroup::onCurveInvalidated);
    connect(sim, &Tav::SignalFlowSim::resultCompleted, this, &PlotGroup::onCurveCompleted);
    connect(sim, &Tav::SignalFlowSim::routingChanged, this, &PlotGroup::onRoutingChanged);
    connect(sim, &Tav::SignalFlowSim::samplerateChanged, this, &PlotGroup::updateFrequencyRange);
    connect(sim, &Tav::SignalFlowSim::latencyChanged, m_phasePlot, &PhasePlot::setLatency);
    // This connection has to stand before updateCurveSet runs below: setCheckedCurves announces
    // its result only through stateChanged, and updateShowState is what copies it into m_shown.
    connect(m_control, &PlotGroupControl::stateChanged, this, &PlotGroup::updateShowState);
    connect(m_control, &PlotGroupControl::currentInputChanged, this, &PlotGroup::onCurrentInputChanged);
    connect(m_control, &PlotGroupControl::currentFreqRangeChanged, this, &PlotGroup::updateFrequencyRange);
    connect(m_picker, &ExtraCurvePicker::curveChanged, this, &PlotGroup::onExtraCurveChanged);

    // Curves are created first because updateCurveSet takes check box icons from the amplitude
    // plot and ends by telling all four plots which curves to show.
    registerCurves();
    updateCurveSet();
    // The first view shows just the net curve of the current input. If the simulation does not
    // have that curve, the selection stays as updateCurveSet left it.
    const int a = m_control->currentInput();
    const FullCurveId total = groupCurve(FullCurveId::Net, FullCurveId::Input, a);
    if (a >= 0 && a < kPlotInputs && m_sim->hasCurve(total))
        m_control->setCheckedCurves({total});
    m_eqPlot->reloadRange();
    m_groupDelayPlot->reloadRange();
    requestShownCurves();
}

// Wraps a plot in a checkable group box whose check mark opens and closes it. The plot is hidden
// rather than removed, so it keeps receiving data while closed.
void PlotGroup::addPlotToSplitter(PlotGroupPlot *plot, const QString &title, bool open)
{
    auto *box = new QGroupBox(title);
    box->setCheckable(true);
    box->setChecked(true);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(3, 3, 3, 3);
    plot->setMinimumHeight(100);
    layout->addWidget(plot);
    // The count is read before the box is added and so equals the box's own index: 0 for the
    // amplitude plot, 3 for the FIR plot. The handler below keeps this number, so inserting or
    // removing boxes ahead of it later would make it resize the wrong one.
    const int position = m_splitter->count();
    m_splitter->addWidget(box);
    connect(box, &QGroupBox::toggled, this, [this, box, plot, position](bool on) {
        plot->setVisible(on);
        QList<int> sizes = m_splitter->sizes();
        if (position < sizes.size())
            sizes[position] = on ? 400 : 0;
        // A closed box is capped at its minimum height so that the splitter cannot stretch it, and
        // 10000 lifts the cap again. The cap has to change before setSizes, because the splitter
        // respects size limits when it distributes the space.
        box->setMaximumHeight(on ? 10000 : box->minimumSizeHint().height());
        m_splitter->setSizes(sizes);
    });
    // Closing happens after the connect so that the handler runs and hides the plot. The
    // setChecked(true) further up comes before the connect and triggers nothing.
    if (!open)
        box->setChecked(false);
}

// The list has 8 x 4 input curves, 6 x 6 output curves and one extra curve, 69 in total. A kind
// offered in updateCurveSet must also be listed here, or the plots have no curve for it.
QList<FullCurveId> PlotGroup::registeredCurves()
{
    QList<FullCurveId> ids;
    for (int i = 0; i < kPlotInputs; ++i) {
        for (int kind : {FullCurveId::Sum, FullCurveId::MasterEq, FullCurveId::RoomEq, FullCurveId::Net})
            ids.append(groupCurve(kind, FullCurveId::Input, i));
    }
    for (int j = 0; j < kPlotOutputs; ++j) {
        for (int kind : {FullCurveId::Measurement, FullCurveId::Iir, FullCurveId::Fir, FullCurveId::NetFilter,
                         FullCurveId::NetFilterPlusAmp, FullCurveId::Net})
            ids.append(groupCurve(kind, FullCurveId::Output, j));
    }
    ids.append(groupCurve(FullCurveId::ExtraCurve, FullCurveId::Input, 0));
    return ids;
}

void PlotGroup::registerCurves()
{
    const QList<FullCurveId> ids = registeredCurves();
    m_eqPlot->createCurves(ids);
    m_phasePlot->createCurves(ids);
    m_groupDelayPlot->createCurves(ids);
    m_firPlot->createCurves(ids);
}

bool PlotGroup::areAllCurvesComplete() const
{
    for (const FullCurveId &id : m_shown) {
        if (id.kind == FullCurveId::ExtraCurve)
            continue;
        // A shown curve that the simulation no longer has counts as incomplete, so the busy state
        // cannot end until m_shown has been refreshed.
        if (!m_sim->hasCurve(id) || !m_sim->isCurveComplete(id))
            return false;
    }
    return true;
}

// Qt reports a widget as not visible while one of its parents is hidden, so the disabled state
// that setBusy sets along with the overlay is checked as well.
bool PlotGroup::isBusy() const
{
    return m_busy->isVisible() || !isEnabled();
}

// The returned list is the full routing, while the headers are built from m_offeredOutputs,
// because only outputs with at least one offered curve have a header label. The two differ when,
// for example, output 6 is routed.
QList<int> PlotGroup::currentInputCurves()
{
    const QList<int> outs = m_sim->routing().value(m_control->currentInput());
    QList<PlotGroupControl::OutputHeader> headers;
    for (int o : qAsConst(m_offeredOutputs))
        headers.append({m_sim->outputCaption(o), m_sim->isOutputMuted(o)});
    m_control->setOutputHeaders(headers);
    return outs;
}

void PlotGroup::updateCurveSet()
{
    const int a = m_control->currentInput();
    if (a < 0)
        return;
    const QList<int> outs = m_sim->routing().value(a);
    const bool eq = m_sim->hasInputEq();

    // Only what the plots have a curve for and the simulation computes is offered.
    QStringList unplotted;
    // Key -1 collects the input's own curves and keys 0 to 5 those of the outputs. The map sorts
    // by key, so the input group comes first, and setCurves gives a header only to keys from 0 up.
    QMultiMap<int, FullCurveId> groups;
    auto offer = [&](int key, const FullCurveId &id) {
        if (m_sim->hasCurve(id))
            groups.insert(key, id);
    };
    if (a < kPlotInputs) {
        if (eq) {
            for (int kind : {FullCurveId::Sum, FullCurveId::MasterEq, FullCurveId::RoomEq})
                offer(-1, groupCurve(kind, FullCurveId::Input, a));
        }
        offer(-1, groupCurve(FullCurveId::Net, FullCurveId::Input, a));
    } else {
        unplotted.append(QStringLiteral("input %1").arg(a));
    }
    m_offeredOutputs.clear();
    for (int b : outs) {
        if (b >= kPlotOutputs) {
            unplotted.append(QStringLiteral("output %1").arg(b));
            continue;
        }
        // The size before and after shows whether this output contributed any curve. One without
        // curves gets no key and therefore no header, so it must stay out of m_offeredOutputs too.
        // Headers are matched by position and the map sorts its keys, which requires the routing
        // to list outputs in ascending order.
        const int before = groups.size();
        offer(b, groupCurve(FullCurveId::Measurement, FullCurveId::Output, b));
        if (eq)
            offer(b, groupCurve(FullCurveId::Iir, FullCurveId::Output, b));
        offer(b, groupCurve(FullCurveId::Fir, FullCurveId::Output, b));
        if (eq) {
            offer(b, groupCurve(FullCurveId::NetFilter, FullCurveId::Output, b));
            offer(b, groupCurve(FullCurveId::NetFilterPlusAmp, FullCurveId::Output, b));
        }
        offer(b, groupCurve(FullCurveId::Net, FullCurveId::Output, b));
        if (groups.size() > before)
            m_offeredOutputs.append(b);
    }
    if (!unplotted.isEmpty())
        qWarning().noquote() << "The plots have no curves for" << unplotted.join(QStringLiteral(", "));

    // The checked set is saved first because setCurves drops every id that is no longer offered.
    // With the net curve of input 0 checked and input 2 now selected, setCurves forgets the old
    // id, and the loop below checks the net curve of input 2 in its place. Output curves need no
    // such move: they keep their ids and stay checked if the new input offers them as well.
    const QSet<FullCurveId> before = m_control->checkedCurves();
    m_control->setCurves(groups, m_eqPlot);
    m_phasePlot->setRoutedOutputs(outs);
    for (int f : outs)
        m_phasePlot->setLatency(f, m_sim->firTargetDelay(f));
    // Called here for its side effect on the headers; it needs the labels made by setCurves and
    // the m_offeredOutputs filled above.
    currentInputCurves();

    QSet<FullCurveId> checked = m_control->checkedCurves();
    const QList<FullCurveId> offered = groups.values();
    for (const FullCurveId &id : before) {
        if (id.direction != FullCurveId::Input)
            continue;
        const FullCurveId moved = groupCurve(id.kind, FullCurveId::Input, a);
        if (offered.contains(moved))
            checked.insert(moved);
    }
    // This emits stateChanged even when the set is unchanged, so updateShowState always runs from
    // here.
    m_control->setCheckedCurves(checked);
}

void PlotGroup::updateShowState()
{
    qDebug().noquote() << "Updating show state...";
    QSet<FullCurveId> s = m_control->checkedCurves();
    // The extra curve has no check box in the control, so it joins the set here, depending on the
    // picker's own switch.
    if (m_picker->isChecked())
        s.insert(m_picker->curveId());
    m_eqPlot->setShownCurves(s);
    m_phasePlot->setShownCurves(s);
    m_groupDelayPlot->setShownCurves(s);
    m_firPlot->setShownCurves(s);
    // m_shown has to be set before the request, because showResult decides through it whether
    // everything shown is complete.
    m_shown = s;
    requestShownCurves();
}

void PlotGroup::requestShownCurves()
{
    // Iterating over a copy keeps the loop valid if a signal raised while drawing leads to a
    // change of m_shown. The copy is cheap, as Qt shares the data until one side changes.
    const QSet<FullCurveId> shown = m_shown;
    for (const FullCurveId &id : shown) {
        if (id.kind == FullCurveId::ExtraCurve) {
            // The picker supplies this response directly, so it needs no request and never makes
            // the group busy.
            showResponse(id, m_picker->extraCurve());
            continue;
        }
        for (Tav::CurveCalculator::ResultType type : m_sim->resultTypesOf(id))
            showResult(id, type);
    }
}

// Disabling the whole group also blocks the control and the picker, so the user cannot change the
// selection while curves are pending.
void PlotGroup::setBusy(bool busy)
{
    m_busy->setBusy(busy);
    setEnabled(!busy);
}

// An empty m_shown counts as complete. During requestShownCurves this runs after each drawn
// result, so with two finished curves of one result type each the signal is emitted twice;
// receivers must tolerate repeats.
void PlotGroup::finishIfComplete()
{
    if (!areAllCurvesComplete())
        return;
    setBusy(false);
    Q_EMIT curveComputationCompleted();
}

// An incomplete curve is requested and nothing is drawn yet, so its old data stays in the plots
// under the overlay until onCurveCompleted calls this again.
void PlotGroup::showResult(const FullCurveId &id, Tav::CurveCalculator::ResultType type)
{
    if (!m_sim->isCurveComplete(id)) {
        qDebug().noquote() << id.toString() << "is not complete. Trigger recomputation.";
        m_sim->requestCurve(id);
        setBusy(true);
        return;
    }
    switch (type) {
    case Tav::CurveCalculator::CurveResult:
        showResponse(id, m_sim->curve(id));
        break;
    case Tav::CurveCalculator::ExtraDataResult:
        showFilterResponse(id, m_sim->extraCurveData(id));
        break;
    case Tav::CurveCalculator::FilterResult:
        showFirCoefficients(id, m_sim->filterOf(id), m_sim->firPreDelay(id.index));
        break;
    // Nothing is drawn for this type, but the completion check after the switch still runs, so
    // such a result can also end the busy state.
    case Tav::CurveCalculator::CurveOnGridResult:
        break;
    }
    finishIfComplete();
}

void PlotGroup::showCurve(const FullCurveId &id, const Ost::Curve &curve)
{
    const QVector<double> f = toQVector(curve.frequencies);
    m_eqPlot->setCurveData(id, f, toQVector(curve.levels));
    m_phasePlot->setCurveData(id, f, toQVector(curve.phases));
    // groupDelayMs returns its own x values together with the delays, so f is not reused for this
    // plot.
    const auto delays = Ost::Curve::groupDelayMs(curve);
    m_groupDelayPlot->setCurveData(id, toQVector(delays.first), toQVector(delays.second));
}

Ost::Curve PlotGroup::responseCurve(const FullCurveId &id, const Ost::SampledResponse &response)
{
    // No values is an ordinary case and gives an empty curve without a warning; showCurve then
    // hands empty vectors to the plots.
    if (response.values.empty())
        return Ost::Curve();
    if (response.values.size() != response.grid.binCount) {
        qWarning().noquote() << "Not drawing" << id.toString() << ":" << response.values.size()
                             << "values on a grid of" << response.grid.binCount << "bins";
        return Ost::Curve();
    }
    return Ost::Curve::fromSpectrum(response.values, response.grid);
}

void PlotGroup::showResponse(const FullCurveId &id, const Ost::SampledResponse &response)
{
    showCurve(id, responseCurve(id, response));
}

// The kind decides between the plain dB and the SPL conversion, so a new kind that delivers extra
// data has to be classified correctly in isKindInSet.
void PlotGroup::showFilterResponse(const FullCurveId &id, const Ost::ComplexCurve &data)
{
    showCurve(id, FullCurveId::isKindInSet(id.kind) ? Ost::Curve::toDbAndPhase(data)
                                                    : Ost::Curve::toSplDbAndPhase(data));
}

void PlotGroup::showFirCoefficients(const FullCurveId &id, const Ost::Filter *filter, const Ost::DelayValue &delay)
{
    // The cast yields null both for a missing filter and for one of another type. Either way the
    // taps and the window are replaced by empty data, so no stale coefficients remain.
    const auto *fir = dynamic_cast<const Ost::FirFilter *>(filter);
    if (!fir) {
        m_firPlot->setCurveData(id, {}, {});
        m_firPlot->setWindowData(id, {}, {});
        return;
    }
    const std::vector<float> &taps = fir->taps();
    const std::vector<float> &window = fir->window();
    const double fs = fir->grid().sampleRate;
    qDebug().noquote() << "Show FIR coeffs" << id.toString() << ", coeffs:" << taps.size() << ", window:"
                       << window.size() << ", delay:" << delay.sampleRate * delay.seconds << "samples";
    // Tap times are in milliseconds and start at the pre-delay. At 48000 Hz with a delay of 0.005
    // s, tap 0 lies at 5 ms and tap 48 at 1 + 5 = 6 ms.
    QVector<double> t(int(taps.size()));
    for (int k = 0; k < t.size(); ++k)
        t[k] = 1000.0 * k / fs + 1000.0 * delay.seconds;
    m_firPlot->setCurveData(id, t, QVector<double>(taps.begin(), taps.end()));
    // Taps and window may differ in length, so both window vectors are cut to the shorter one to
    // keep x and y equally long. A filter without a window gives n = 0 and empty window data.
    const int n = int(qMin(taps.size(), window.size()));
    m_firPlot->setWindowData(id, t.mid(0, n), QVector<double>(window.begin(), window.begin() + n));
}

// A curve that is not shown is ignored here, which delays its recomputation until it is selected:
// showResult then finds it incomplete and requests it.
void PlotGroup::onCurveInvalidated(Tav::FullCurveId crvId)
{
    if (!m_shown.contains(crvId) || crvId.kind == FullCurveId::ExtraCurve || !m_sim->hasCurve(crvId))
        return;
    qDebug().noquote() << "Triggering recomputation of" << crvId.toString();
    m_sim->requestCurve(crvId);
    setBusy(true);
}

void PlotGroup::onCurveCompleted(Tav::FullCurveId crvId)
{
    if (!m_shown.contains(crvId) || crvId.kind == FullCurveId::ExtraCurve)
        return;
    for (Tav::CurveCalculator::ResultType type : m_sim->resultTypesOf(crvId))
        showResult(crvId, type);
}

// The curve set is rebuilt first so that m_shown loses curves the new routing no longer offers.
// The explicit finishIfComplete covers an empty selection, where no result is drawn that would end
// the busy state.
void PlotGroup::onRoutingChanged()
{
    updateCurveSet();
    updateShowState();
    finishIfComplete();
}

void PlotGroup::onCurrentInputChanged()
{
    // The picker gets the new input first, because updateShowState goes on to read its curve id,
    // its switch and its response.
    m_picker->setInput(m_control->currentInput());
    updateCurveSet();
    updateShowState();
    finishIfComplete();
}

void PlotGroup::onExtraCurveChanged()
{
    // Switching the curve on or off changes what is shown; any other change redraws it.
    if (m_shown.contains(m_picker->curveId()) != m_picker->isChecked()) {
        updateShowState();
        return;
    }
    showResponse(m_picker->curveId(), m_picker->extraCurve());
}

// Index 0 is independent of the sample rate, while index 1 follows it: 48000 Hz gives an upper
// limit of 24000 Hz. With no selected entry the plots receive 0.0.
void PlotGroup::updateFrequencyRange()
{
    double upper = 0.0;
    switch (m_control->freqRangeIndex()) {
    case 0:
        upper = 20000.0;
        break;
    case 1:
        upper = m_sim->sampleRate() / 2.0;
        break;
    default:
        break;
    }
    m_eqPlot->setFrequencyRange(upper);
    m_phasePlot->setFrequencyRange(upper);
    m_groupDelayPlot->setFrequencyRange(upper);
}

// Finished curves are drawn again from the results the simulation holds; only incomplete ones are
// requested.
void PlotGroup::reloadSettings()
{
    m_eqPlot->reloadRange();
    m_groupDelayPlot->reloadRange();
    requestShownCurves();
}
