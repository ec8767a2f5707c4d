/*
 * Keeps each plot's curves in maps keyed by curve id, so that one base class handles data,
 * visibility and redraws, and the derived plots add axes and extra curves. Curves have to be
 * created first: data for an unknown id is ignored. Data and range changes end in scheduleReplot,
 * and long curves are then drawn from a few points per pixel column. The amplitude and group delay
 * plots apply new limits at once and write them to the project later through a timer; their
 * constructors do not read the stored range, reloadRange does. The phase plot keeps the unshifted
 * data beside its curves, because its offset can change afterwards.
 */
#include "ui/plots/plotgroupplots.h"

#include "logic/persistence/projectsettings.h"
#include "logic/persistence/writefailure.h"
#include "ui/kit/uiconstants.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/axisadjuster.h"
#include "ui/plots/curvepens.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/curveplotpicker.h"
#include "ui/plots/frequencyscale.h"
#include "ui/plots/plotgroupcontrol.h"

#include <qwt_graphic.h>
#include <qwt_painter.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>

#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <utility>

using Tav::FullCurveId;

class ColumnDecimatedCurve : public CurvePlotCurve
{
protected:
    // Walks the samples once, collects the extremes of the current pixel column, and appends them
    // to a polyline when the column changes. A gap ends the polyline and starts another.
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override
    {
        // Qwt passes a negative "to" for "up to the last sample"; with no samples this gives to =
        // -1 and the point count below is 0.
        const int size = int(dataSize());
        if (to < 0)
            to = size - 1;
        if (from < 0)
            from = 0;
        // Few points gain nothing from thinning. On a canvas 800 pixels wide, up to 1602 points go
        // straight to Qwt's own drawing.
        if (to - from + 1 <= 2 * int(canvasRect.width()) + 2) {
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
            return;
        }
        const bool filled = brush().style() != Qt::NoBrush;
        double base = yMap.transform(baseline());
        // The fill ends at the canvas edge when the baseline lies outside the visible range, which
        // keeps the polygon from reaching far off screen.
        base = qBound(canvasRect.top(), base, canvasRect.bottom());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, testRenderHint(QwtPlotItem::RenderAntialiased));

        QPolygonF line;
        // Draws the run collected so far and empties it; a run of a single point draws nothing.
        // The area gets two more corners on the baseline and no pen, so that only the curve itself
        // is outlined, not the sides of the fill.
        auto flush = [&]() {
            if (line.size() >= 2) {
                if (filled) {
                    QPolygonF area = line;
                    area << QPointF(line.last().x(), base) << QPointF(line.first().x(), base);
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(brush());
                    QwtPainter::drawPolygon(painter, area);
                }
                painter->setPen(pen());
                painter->setBrush(Qt::NoBrush);
                QwtPainter::drawPolyline(painter, line);
            }
            line.clear();
        };
        // Per column: the lowest and highest point in the order they come.
        bool open = false;
        long column = 0;
        QPointF lowest;
        QPointF highest;
        int lowestAt = 0;
        int highestAt = 0;
        // Moves the open column's extremes into the line and does nothing when no column is open,
        // so it may be called at every gap and at the end.
        auto closeColumn = [&]() {
            if (!open)
                return;
            // A column whose points lie within a pixel needs one of them.
            if (lowestAt == highestAt || lowest.y() - highest.y() < 1.0) {
                line << lowest;
            } else if (lowestAt < highestAt) {
                // The sample order decides which extreme comes first, so the line enters and
                // leaves the column on the right side. With screen y of 50, 80, 20 at samples 4,
                // 5, 6, the lowest is 80 (sample 5) and the highest 20 (sample 6): 80 is added,
                // then 20.
                line << lowest << highest;
            } else {
                line << highest << lowest;
            }
            open = false;
        };
        for (int i = from; i <= to; ++i) {
            const QPointF s = sample(size_t(i));
            const double px = xMap.transform(s.x());
            const double py = yMap.transform(s.y());
            if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(s.y())) {
                // The column is closed before the flush, otherwise its points would be lost from
                // the run in front of the gap and turn up behind it.
                closeColumn();
                flush();
                continue;
            }
            // Rounding down, not towards zero, keeps -0.5 in column -1; a plain cast would merge
            // it into column 0.
            const long c = long(std::floor(px));
            if (!open || c != column) {
                closeColumn();
                open = true;
                column = c;
                // The first point of a column is both extremes. A column with one point therefore
                // has equal indices and adds one point to the line.
                lowest = highest = QPointF(px, py);
                lowestAt = highestAt = i;
                continue;
            }
            // Screen y grows downwards: the highest value has the smallest y.
            if (py > lowest.y()) {
                lowest = QPointF(px, py);
                lowestAt = i;
            }
            if (py < highest.y()) {
                highest = QPointF(px, py);
                highestAt = i;
            }
        }
        // No later sample closes the last column or ends the last run, so both are done here.
        closeColumn();
        flush();
        painter->restore();
    }
};

ColumnDecimatedCurve *addColumnDecimatedCurve(QwtPlot *plot, const QPen &pen, const QString &title)
{
    auto *curve = new ColumnDecimatedCurve;
    // With Qwt's default auto-delete, the plot deletes its attached items, so callers keep the
    // returned pointer without owning it.
    curve->attach(plot);
    curve->setPen(pen);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    if (!title.isEmpty())
        curve->setTitle(title);
    return curve;
}

// --- PlotGroupPlot ---------------------------------------------------------------------------------------

PlotGroupPlot::PlotGroupPlot(const QString &yTitle, bool rightAxis, QWidget *parent)
    : CurvePlot(parent, tr("frequency [Hz]"), yTitle), m_rightAxis(rightAxis)
{
    if (rightAxis)
        enableAxis(QwtPlot::yRight, true);
    // The engine goes in before the division, because setting an engine invalidates the axis's
    // current division.
    setAxisScaleEngine(QwtPlot::xBottom, new QwtLogScaleEngine(10));
    setAxisScaleDiv(QwtPlot::xBottom, frequencyScaleDiv());
    setAxisScaleDraw(QwtPlot::xBottom, new OstGui::FrequencyScaleDraw);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Curves start hidden until data or setShownCurves shows them. m_curves holds the one curve that
// takes the id's data; m_items holds that curve and the extra items, so that all of them are
// switched together. The virtual extraItems is called here and not in the constructor, where the
// derived class would not be reached yet.
void PlotGroupPlot::createCurves(const QList<FullCurveId> &ids)
{
    for (const FullCurveId &id : ids) {
        if (m_curves.contains(id))
            continue;
        QwtPlotCurve *c = addColumnDecimatedCurve(this, curveColor(id), FullCurveId::displayName(id.kind));
        c->setVisible(false);
        // With a right axis, these kinds are filled and measured against it; the others stay on
        // the left axis.
        if (m_rightAxis && FullCurveId::isKindInSet(id.kind)) {
            c->setBrush(curveBrush(id));
            c->setYAxis(QwtPlot::yRight);
        }
        m_curves.insert(id, c);
        m_items.insert(id, c);
        for (QwtPlotItem *item : extraItems(id)) {
            item->setVisible(false);
            m_items.insert(id, item);
        }
    }
}

// Non-empty data makes the curve visible whatever setShownCurves last decided, so the caller sends
// data only for curves that are meant to be seen.
void PlotGroupPlot::setCurveData(const FullCurveId &id, const QVector<double> &x, const QVector<double> &y)
{
    QwtPlotCurve *c = m_curves.value(id);
    if (!c)
        return;
    c->setSamples(x, y);
    c->setVisible(!x.isEmpty());
    scheduleReplot();
}

void PlotGroupPlot::setShownCurves(const QSet<FullCurveId> &ids)
{
    // A set, because an id can own several items: a FIR curve and its window both change, yet the
    // hook runs once for the id. It runs after the loop, when every item already has its new
    // state.
    QSet<FullCurveId> changed;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        const bool visible = ids.contains(it.key());
        if (it.value()->isVisible() != visible) {
            it.value()->setVisible(visible);
            changed.insert(it.key());
        }
    }
    for (const FullCurveId &id : qAsConst(changed))
        curveVisibilityChanged(id, ids.contains(id));
    scheduleReplot();
}

void PlotGroupPlot::setFrequencyRange(double upper)
{
    setAxisScaleDiv(QwtPlot::xBottom, frequencyScaleDivUpTo(upper));
    scheduleReplot();
}

// The zero timer fires once control is back in the event loop, and the flag swallows further
// requests until then. Ten calls in a row give one replot. The timer is bound to this object, so
// it does not fire after the plot is destroyed.
void PlotGroupPlot::scheduleReplot()
{
    if (m_replotPending)
        return;
    m_replotPending = true;
    QTimer::singleShot(0, this, [this]() {
        // Cleared before drawing, so that a request made during the replot schedules another one.
        m_replotPending = false;
        replot();
    });
}

void PlotGroupPlot::curveVisibilityChanged(const FullCurveId &, bool) {}

// An override attaches its items to the plot itself; createCurves then hides them and registers
// them under the id.
QList<QwtPlotItem *> PlotGroupPlot::extraItems(const FullCurveId &)
{
    return {};
}

// --- Ranges ---------------------------------------------------------------------------------------------

RangeKeeper::RangeKeeper(Tav::ProjectSettings *settings, QString loColumn, QString hiColumn, double defaultLo,
                         double defaultHi)
    : m_settings(settings), m_loColumn(std::move(loColumn)), m_hiColumn(std::move(hiColumn)),
      m_defaultLo(defaultLo), m_defaultHi(defaultHi)
{
}

// An invalid variant reads as 0.0, so when both columns come back empty the test sees 0 >= 0 and
// the defaults are used.
QPair<double, double> RangeKeeper::storedRange() const
{
    if (!m_settings)
        return {m_defaultLo, m_defaultHi};
    const double hi = m_settings->value(m_hiColumn).toDouble();
    const double lo = m_settings->value(m_loColumn).toDouble();
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi)
        return {m_defaultLo, m_defaultHi};
    return {lo, hi};
}

// Without settings there is nothing to write, which counts as success. Both limits go out in one
// call.
bool RangeKeeper::storeRange(double lo, double hi) const
{
    if (!m_settings || m_settings->setValues(QVariantMap{{m_loColumn, lo}, {m_hiColumn, hi}}))
        return true;
    // The plot keeps the range it shows; the next range stored takes it along.
    const QString text = Tav::writeFailureText(QCoreApplication::translate("RangeKeeper", "The plot range"),
                                               m_settings->fileName(), m_settings->lastError());
    qCritical().noquote() << text;
    OstGui::userDialogs().messageBox(QMessageBox::Critical, nullptr,
                                     QCoreApplication::translate("RangeKeeper", "Saving Failed"), text);
    return false;
}

namespace {

// Starting a running timer restarts it, so a series of limit changes less than 90 ms apart ends in
// a single write after the last one.
QTimer *makeSaveTimer(QObject *parent)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(90);
    return timer;
}

} // namespace

// --- EqPlot ---------------------------------------------------------------------------------------------

EqPlot::EqPlot(Tav::ProjectSettings *settings, QWidget *parent)
    : PlotGroupPlot(tr("SPL [dB]"), true, parent),
      RangeKeeper(settings, QStringLiteral("spl_range_lo"), QStringLiteral("spl_range_hi"), 60.0, 120.0),
      m_adjuster(new AxisAdjuster(QwtPlot::yLeft, 0.0, 200.0, 5.0, this)), m_saveTimer(makeSaveTimer(this))
{
    setAxisTitle(QwtPlot::yRight, tr("gain [dB]"));
    new CurvePlotPicker(canvas(), QStringLiteral(" Hz"), 0, QStringLiteral(" dB"), 1);
    // The range is applied first, because the timer carries no values: saveRange later reads the
    // limits from the axis.
    connect(m_adjuster, &AxisAdjuster::limitsChanged, this, [this](double lo, double hi) {
        setRange(lo, hi);
        m_saveTimer->start();
    });
    connect(m_saveTimer, &QTimer::timeout, this, &EqPlot::saveRange);
}

void EqPlot::reloadRange()
{
    // Drops a save still waiting, since the limits it was meant for are being replaced by the
    // stored ones.
    m_saveTimer->stop();
    const QPair<double, double> r = storedRange();
    setRange(r.first, r.second);
}

void EqPlot::setRange(double lo, double hi)
{
    setAxisScale(QwtPlot::yLeft, lo, hi);
    // The gain axis spans as many dB as the left one, centred on zero, so a dB has the same height
    // on both. Limits of 60 and 120 give -30 to 30, with 0 dB gain level with 90 dB.
    const double half = (hi - lo) / 2.0;
    setAxisScale(QwtPlot::yRight, -half, half);
    // The intervals are read back (saveRange) before the next replot.
    updateAxes();
    scheduleReplot();
}

bool EqPlot::saveRange()
{
    const QwtInterval i = axisInterval(QwtPlot::yLeft);
    return storeRange(i.minValue(), i.maxValue());
}

bool EqPlot::isSavePending() const
{
    return m_saveTimer->isActive();
}

QPixmap EqPlot::curveIcon(const FullCurveId &id) const
{
    QwtPlotCurve *c = curve(id);
    if (!c)
        return QPixmap();
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content. Clearing it also leaves the corners outside the rounded
    // square transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OstGui::legendBackground());
    painter.drawRoundedRect(QRectF(0, 0, 16, 16), 2, 2);
    c->legendIcon(0, QSizeF(16, 16)).render(&painter);
    // The painter has to let go of the pixmap before it is handed out.
    painter.end();
    return pixmap;
}

// --- GroupDelayPlot -------------------------------------------------------------------------------------

GroupDelayPlot::GroupDelayPlot(Tav::ProjectSettings *settings, QWidget *parent)
    : PlotGroupPlot(tr("group delay [ms]"), false, parent),
      RangeKeeper(settings, QStringLiteral("group_delay_range_lo"), QStringLiteral("group_delay_range_hi"), 0.0,
                  10.0),
      m_adjuster(new AxisAdjuster(QwtPlot::yLeft, -1.0, 50.0, 0.1, this)), m_saveTimer(makeSaveTimer(this))
{
    // Holds until reloadRange or the adjuster sets another range.
    setAxisScale(QwtPlot::yLeft, 0.0, 14.0);
    new CurvePlotPicker(canvas(), QStringLiteral(" Hz"), 0, QStringLiteral(" ms"), 1);
    connect(m_adjuster, &AxisAdjuster::limitsChanged, this, [this](double lo, double hi) {
        setRange(lo, hi);
        m_saveTimer->start();
    });
    connect(m_saveTimer, &QTimer::timeout, this, &GroupDelayPlot::saveRange);
}

void GroupDelayPlot::reloadRange()
{
    m_saveTimer->stop();
    const QPair<double, double> r = storedRange();
    setRange(r.first, r.second);
}

void GroupDelayPlot::setRange(double lo, double hi)
{
    setAxisScale(QwtPlot::yLeft, lo, hi);
    // Qwt computes the new interval only when the axes are updated; without this, saveRange could
    // read the old limits if it ran before the replot.
    updateAxes();
    scheduleReplot();
}

bool GroupDelayPlot::saveRange()
{
    const QwtInterval i = axisInterval(QwtPlot::yLeft);
    return storeRange(i.minValue(), i.maxValue());
}

bool GroupDelayPlot::isSavePending() const
{
    return m_saveTimer->isActive();
}

// --- FirCoeffPlot ---------------------------------------------------------------------------------------

FirCoeffPlot::FirCoeffPlot(QWidget *parent) : PlotGroupPlot(tr("amplitude"), false, parent)
{
    setAxisScale(QwtPlot::yLeft, -1.1, 1.1);
    // These limits live only in the plot: no timer is started and nothing is stored.
    auto *adjuster = new AxisAdjuster(QwtPlot::yLeft, -2.0, 2.0, 0.01, this);
    connect(adjuster, &AxisAdjuster::limitsChanged, this, [this](double lo, double hi) {
        setAxisScale(QwtPlot::yLeft, lo, hi);
        scheduleReplot();
    });
    new CurvePlotPicker(canvas(), QStringLiteral(" ms"), 1, QString(), 2);
    // Replaces the logarithmic frequency axis from the base constructor with a linear time axis
    // that fits the data. A call of setFrequencyRange would put a fixed frequency division back
    // and end the autoscaling.
    setAxisScaleEngine(QwtPlot::xBottom, new QwtLinearScaleEngine(10));
    setAxisAutoScale(QwtPlot::xBottom, true);
    setAxisTitle(QwtPlot::xBottom, tr("time [ms]"));
    setAxisScaleDraw(QwtPlot::xBottom, new QwtScaleDraw);
}

// Only FIR ids get a second curve for the window. Returning it ties its visibility to the id,
// while m_windowCurves lets setWindowData find it.
QList<QwtPlotItem *> FirCoeffPlot::extraItems(const FullCurveId &id)
{
    if (id.kind != FullCurveId::Fir)
        return {};
    QwtPlotCurve *window = addColumnDecimatedCurve(this, coefficientCurvePen(id), QString());
    m_windowCurves.insert(id, window);
    return {window};
}

// Ids without a window curve are ignored. Here y decides the visibility, not x.
void FirCoeffPlot::setWindowData(const FullCurveId &id, const QVector<double> &x, const QVector<double> &y)
{
    QwtPlotCurve *c = m_windowCurves.value(id);
    if (!c)
        return;
    c->setSamples(x, y);
    c->setVisible(!y.isEmpty());
    scheduleReplot();
}

// --- PhasePlot ------------------------------------------------------------------------------------------

PhasePlot::PhasePlot(QWidget *parent)
    : PlotGroupPlot(tr("phase [°]"), false, parent), m_control(new PhasePlotControl(canvas()))
{
    setAxisScaleDiv(QwtPlot::yLeft, phaseScaleDiv());
    new CurvePlotPicker(canvas(), QStringLiteral(" Hz"), 0, QStringLiteral("°"), 0);
    connect(m_control, &PhasePlotControl::phaseOffsetChanged, this, &PhasePlot::setPhaseOffset);
    connect(m_control, &PhasePlotControl::autoPhaseChanged, this, [this](bool) { updateAutoPhase(); });
}

// Stores the phase as it came, without the offset, so that a later offset starts from the original
// values and shifts never add up. An empty x removes the entry, and updateCurve then hides the
// curve.
void PhasePlot::setCurveData(const FullCurveId &id, const QVector<double> &x, const QVector<double> &phase)
{
    if (!curve(id))
        return;
    if (!x.isEmpty())
        m_cache.insert(id, qMakePair(x, phase));
    else
        m_cache.remove(id);
    updateCurve(id);
    scheduleReplot();
}

void PhasePlot::updateCurve(const FullCurveId &id)
{
    QwtPlotCurve *c = curve(id);
    if (!c)
        return;
    const auto it = m_cache.constFind(id);
    if (it == m_cache.cend()) {
        c->setVisible(false);
        return;
    }
    const QVector<double> &x = it->first;
    // A copy, since the shift below must not reach the cached values.
    QVector<double> phase = it->second;
    if (FullCurveId::isTotalKind(id.kind)) {
        const int n = qMin(x.size(), phase.size());
        // A delay of t ms turns the phase by 360 * f * t / 1000 degrees, hence 0.36. At 500 Hz, 1
        // ms adds 180: a phase of 10 becomes 370 with the added 180, fmod leaves 10, and the
        // result is -170. As fmod keeps the sign of its input, the result stays within -180 to 180
        // only while phase plus shift is at least -180.
        for (int i = 0; i < n; ++i)
            phase[i] = std::fmod(phase[i] + 0.36 * m_phaseOffset * x[i] + 180.0, 360.0) - 180.0;
    }
    c->setSamples(x, phase);
    c->setVisible(true);
}

// Leaving the cache also takes a hidden total out of the choice updateAutoPhase makes.
void PhasePlot::curveVisibilityChanged(const FullCurveId &id, bool visible)
{
    // The group hands the data in again once the curve is shown; until then nothing stale is drawn.
    if (!visible && m_cache.remove(id) > 0) {
        if (QwtPlotCurve *c = curve(id))
            c->setSamples(QVector<QPointF>());
    }
}

void PhasePlot::setPhaseOffset(double offsetMs)
{
    m_phaseOffset = offsetMs;
    // updateCurve only reads the cache; inserting or removing there would invalidate this
    // iterator.
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
        updateCurve(it.key());
    scheduleReplot();
}

void PhasePlot::setLatency(int output, double latencyMs)
{
    // Kept even while the offset is set by hand, so that the values are ready when following is
    // switched on.
    m_latencies.insert(output, latencyMs);
    updateAutoPhase();
}

void PhasePlot::setRoutedOutputs(const QList<int> &outputs)
{
    m_routedOutputs = outputs;
    updateAutoPhase();
}

// Collects the outputs that the cached totals lead to and takes their lowest latency: 12.5 ms and
// 8 ms give 8. The value goes to the control, not to m_phaseOffset; the curves follow when the
// control reports phaseOffsetChanged.
void PhasePlot::updateAutoPhase()
{
    if (!m_control->isAutoPhase())
        return;
    QSet<int> outputs;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        const FullCurveId &id = it.key();
        if (!FullCurveId::isTotalKind(id.kind))
            continue;
        // An input's total has no output of its own, so it stands for all outputs the input is
        // routed to.
        if (id.direction == FullCurveId::Input) {
            for (int o : qAsConst(m_routedOutputs))
                outputs.insert(o);
            continue;
        }
        outputs.insert(id.index);
    }
    // Without an output the minimum below would stay infinite.
    if (outputs.isEmpty())
        return;
    double lowest = std::numeric_limits<double>::infinity();
    // An output whose latency has not been reported counts as 0 ms.
    for (int o : qAsConst(outputs))
        lowest = qMin(lowest, m_latencies.value(o, 0.0));
    m_control->setOffset(lowest);
}
