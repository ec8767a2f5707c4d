/*
 * Turns the rows of the EQ model into a frequency response, and mouse gestures on the markers back
 * into rows. Model signals lead to followModel(), which places the markers, settles which one is
 * active and multiplies the filters of the switched-on rows into m_eqResponse; updateCurves()
 * makes the dB samples from that. Drags go the other way: press picks a marker, move previews or
 * writes, release writes. Those writes pass through writeToModel(), whose m_updatingModel flag
 * holds back the model's own signals so that one followModel() pass covers them. Marker i stands
 * for model row i throughout.
 */
#include "ui/plots/eqgui.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/bypassfilter.h"
#include "logic/look/itemlook.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/eqguiplotpicker.h"
#include "ui/plots/eqmarker.h"
#include "ui/plots/eqrowfilter.h"
#include "ui/plots/frequencyscale.h"
#include "ui/plots/plotlayoutsettings.h"
#include "ui/plots/treetableroles.h"

#include <qwt_scale_engine.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <limits>

namespace {

using boost::math::double_constants::two_pi;

// e^{-iωT} and e^{-2iωT} at the plot frequencies for one sample rate: what every biquad on the plot shares. The
// last table is kept; rows of one model share their rate.
class PlotPhasors
{
public:
    // The reference is to the single static table, which a call with another rate refills in
    // place, so finish with it before the next call. Rates are compared exactly.
    static const PlotPhasors &forRate(double fs)
    {
        static PlotPhasors last;
        if (!last.m_valid || last.m_fs != fs) {
            const QVector<double> &f = OstGui::defaultFrequencyGrid();
            last.m_z1.resize(std::size_t(f.size()));
            last.m_z2.resize(std::size_t(f.size()));
            for (int i = 0; i < f.size(); ++i) {
                // x is the phase advance per sample at f[i]. For f = 12000 and fs = 48000 it is
                // π/2, which gives z1 = (0, -1) and z2 = (-1, 0).
                const double x = two_pi * f[i] / fs;
                last.m_z1[std::size_t(i)] = {std::cos(x), -std::sin(x)};
                last.m_z2[std::size_t(i)] = {std::cos(2.0 * x), -std::sin(2.0 * x)};
            }
            last.m_fs = fs;
            last.m_valid = true;
        }
        return last;
    }

    // values[i] ×= the section's response at plot frequency i.
    void multiply(const Ost::BiquadCoefficients &c, std::complex<double> *values) const
    {
        // The denominator starts at 1, so the coefficients must already be normalised. values is a
        // bare pointer and must hold one entry for each plot frequency, as nothing here checks its
        // length.
        for (std::size_t i = 0; i < m_z1.size(); ++i) {
            const std::complex<double> z1 = m_z1[i], z2 = m_z2[i];
            const std::complex<double> num = c.b0 + c.b1 * z1 + c.b2 * z2;
            const std::complex<double> den = 1.0 + c.a1 * z1 + c.a2 * z2;
            values[i] *= num / den;
        }
    }

private:
    // False until the first fill, so that the initial m_fs of 0 is never taken for a cached rate.
    bool m_valid = false;
    double m_fs = 0.0;
    std::vector<std::complex<double>> m_z1, m_z2;
};

// values[i] ×= the filter's response at plot frequency i; biquads through the shared phasors.
void multiplyOnPlotFrequencies(QVector<std::complex<double>> &values, const Ost::Filter &filter)
{
    if (const auto *biquad = dynamic_cast<const Ost::BiquadFilter *>(&filter)) {
        PlotPhasors::forRate(biquad->grid().sampleRate).multiply(biquad->coefficients(), values.data());
        return;
    }
    // A bypass has response 1 everywhere, so the product stays as it is.
    if (dynamic_cast<const Ost::BypassFilter *>(&filter))
        return;
    // Chains and IIR designs of biquads: one phasor pass per section instead of a response call per point.
    std::vector<const Ost::BiquadFilter *> sections;
    if (filter.appendSections(sections)) {
        for (const Ost::BiquadFilter *section : sections)
            PlotPhasors::forRate(section->grid().sampleRate).multiply(section->coefficients(), values.data());
        return;
    }
    // Any other filter is asked point by point. response() takes the angular frequency in rad/s,
    // hence the factor 2π.
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    for (int i = 0; i < values.size() && i < f.size(); ++i)
        values[i] *= filter.response(two_pi * f[i]);
}

// 10·log10 |H|², exactly 0 within 1e-6 dB of it.
void magnitudesDb(const QVector<std::complex<double>> &h, QVector<double> &out)
{
    out.resize(h.size());
    for (int i = 0; i < h.size(); ++i) {
        // std::norm is already |H|², so the factor is 10 and not 20: |H| = 0.5 gives 0.25 and
        // about -6.02 dB. The lower bound keeps log10 away from 0, so a complete null ends near
        // -3077 dB instead of minus infinity.
        const double m = 10.0 * std::log10(std::max(std::norm(h[i]), std::numeric_limits<double>::min()));
        out[i] = std::fabs(m) <= 1e-6 ? 0.0 : m;
    }
}

// The level at which a marker of a type sits: passes at -3 dB, all-passes at 0, the others at their gain.
double markerLevel(int type, double gain)
{
    if (type >= 0 && type <= 3)
        return -3.0;
    if (type == 9 || type == 10)
        return 0.0;
    return gain;
}

// The types for which mousePressEvent() starts no quality drag. They are those whose menu text in
// EqMarker ends in 6.
bool isFirstOrderType(int type)
{
    return type == 0 || type == 2 || type == 5 || type == 7 || type == 9;
}

} // namespace

// Members are initialised in the order the header declares them, so both pens exist before the
// curves that are made from them.
EqGui::EqGui(QWidget *parent)
    : CurvePlot(parent, tr("frequency [Hz]"), tr("gain [dB]")), m_mainPen(Qt::white, 2, Qt::SolidLine),
      m_phasePen(Qt::white, 1, Qt::SolidLine), m_mainCurve(CurvePlot::addCurve(this, m_mainPen, QString())),
      m_phaseCurve(CurvePlot::addCurve(this, m_phasePen, QString())),
      m_highlightCurve(CurvePlot::addCurve(this, QPen(QColor::fromHsv(232, 163, 200)), QString())),
      m_eqResponse(OstGui::defaultFrequencyGrid().size(), {1.0, 0.0}),
      m_magnitudes(OstGui::defaultFrequencyGrid().size(), 0.0), m_markerAxis(QwtPlot::yLeft)
{
    m_highlightCurve->setBrush(QColor::fromHsv(232, 163, 200, 50));
    m_highlightCurve->setItemAttribute(QwtPlotItem::Legend, false);
    m_highlightCurve->setVisible(false);
    m_phaseCurve->setYAxis(QwtPlot::yRight);
    m_phaseCurve->setVisible(false);
    setCanvasMargins(this, 0);
    canvas()->setCursor(Qt::ArrowCursor);
    setAxisScaleEngine(QwtPlot::xBottom, new QwtLogScaleEngine(10));
    setAxisScale(QwtPlot::xBottom, 20.0, 20000.0);
    // This must follow the engine and the scale: either call made later would drop these fixed
    // divisions and let Qwt compute its own.
    setAxisScaleDiv(QwtPlot::xBottom, frequencyScaleDiv());
    setAxisScaleDraw(QwtPlot::xBottom, new OstGui::FrequencyScaleDraw);
    setAxisTitle(QwtPlot::yRight, tr("phase [\u00b0]"));

    const std::vector<QIcon> &icons = OstGui::sharedItemLook().indexIcons;
    // There is one marker for each index icon, made once and reused for whichever model is set.
    // They are children of the canvas, so their positions are canvas coordinates and Qt deletes
    // them with it. Rows beyond the number of icons still enter the response but get no marker.
    m_markers.reserve(icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i)
        m_markers.push_back(new EqMarker(int(i), icons[i], this, canvas()));
}

EqGui::~EqGui()
{
    // The markers are still alive here, since child widgets go only in the base destructor. That
    // is why their highlight and cursor can be reset now.
    endQualityDrag();
    if (m_draggedMarker)
        m_draggedMarker->restoreCursor();
    m_draggedMarker = nullptr;
    while (m_overrideCursors > 0)
        restoreOverrideCursor();
}

// Qt keeps one stack of override cursors for the whole application. m_overrideCursors counts the
// entries pushed here, so that restoreOverrideCursor() pops no more than that and leaves those of
// others alone.
void EqGui::setOverrideCursor(Qt::CursorShape shape)
{
    QApplication::setOverrideCursor(QCursor(shape));
    ++m_overrideCursors;
}

void EqGui::restoreOverrideCursor()
{
    if (m_overrideCursors <= 0)
        return;
    QApplication::restoreOverrideCursor();
    --m_overrideCursors;
}

void EqGui::setModel(QAbstractItemModel *model)
{
    // Disconnecting first also keeps a model that is set twice from being connected twice.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::dataChanged, this, &EqGui::onModelChanged);
        connect(model, &QAbstractItemModel::modelReset, this, &EqGui::onModelChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, &EqGui::onModelChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &EqGui::onModelChanged);
        m_hasModel = true;
        // Inside writeToModel() the refresh is left out, because followModel() runs there once the
        // write is over.
        if (!m_updatingModel)
            onModelChanged();
        createEqActions();
    } else if (m_hasModel) {
        m_hasModel = false;
        if (!m_updatingModel) {
            for (EqMarker *marker : m_markers)
                marker->hide();
            updateHoverState();
            rebuildEqResponse();
        }
    }
}

// Signals caused by writeToModel() end here. A drag that sets frequency and gain would otherwise
// rebuild the response after each of the two cells, the first time with a half-written row.
void EqGui::onModelChanged()
{
    if (m_updatingModel)
        return;
    followModel();
}

void EqGui::followModel()
{
    // The order matters: activeMarker() looks at visibility and the highlight curve at marker
    // geometry, so the markers must be in place before the hover state is worked out.
    positionMarkers();
    updateHoverState();
    rebuildEqResponse();
    // The tracker's box was measured for the text before the change: a longer text would be cut.
    if (m_picker)
        m_picker->refresh();
}

void EqGui::createEqActions()
{
    for (QAction *action : qAsConst(m_eqActions))
        action->deleteLater();
    m_eqActions.clear();
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        auto *action = new QAction(tr("EQ %1").arg(i + 1), this);
        action->setCheckable(true);
        const int row = int(i);
        // The write goes straight to the model and not through writeToModel(), so the refresh
        // comes from the model's dataChanged signal. m_model is tested when the action is toggled,
        // as the model may be gone by then.
        connect(action, &QAction::toggled, this, [this, row](bool on) {
            if (m_model)
                m_model->setData(m_model->index(row, 0), on, Qt::EditRole);
        });
        m_eqActions.append(action);
        m_markers[i]->setEqAction(action);
    }
}

// Called by a marker just before its menu opens; between calls the check marks can lag behind the
// model.
void EqGui::updateEqActions()
{
    const int rows = m_model ? m_model->rowCount() : 0;
    for (int i = 0; i < m_eqActions.size(); ++i) {
        QAction *action = m_eqActions[i];
        action->setVisible(i < rows);
        if (i < rows) {
            // Without the blocker, setChecked() would emit toggled and write the value just read
            // back into the model.
            const QSignalBlocker quiet(action);
            action->setChecked(m_model->index(i, 0).data(Qt::DisplayRole).toBool());
        }
    }
}

// Row 0 speaks for all rows here. The 48000 applies only while no model is set.
double EqGui::sampleRate() const
{
    return m_model ? m_model->index(0, 0).data(SampleRateRole).toDouble() : 48000.0;
}

void EqGui::positionMarker(EqMarker *marker, double frequency, double level)
{
    // The hot spot comes from the size hint, which depends on the pixmap, so the look must exist
    // before the position is computed.
    marker->ensureLook();
    const QPoint hot = marker->hotSpot();
    const int x = int(transform(QwtPlot::xBottom, frequency));
    const int y = int(transform(m_markerAxis, level));
    marker->move(x - hot.x(), y - hot.y());
}

// The inverse of positionMarker(): it reads the marker's place on the canvas, not the model, and
// so gives the values of a drag that has not been written yet. A place at 997.6 Hz and 3.27 dB
// yields 998 and 3.3.
QPair<double, double> EqGui::markerValues(const EqMarker *marker) const
{
    const QPoint hot = marker->hotSpot();
    const double frequency = qRound(invTransform(QwtPlot::xBottom, marker->x() + hot.x()));
    double gain = invTransform(m_markerAxis, marker->y() + hot.y());
    // These types ignore the marker's height. The fixed gain is what gets written and is not the
    // drawing height: type 0 sits at -3 dB by markerLevel() but reports -6.
    switch (marker->eqType()) {
    case 0: case 2: gain = -6.0; break;
    case 1: case 3: gain = -12.0; break;
    case 9: case 10: gain = 0.0; break;
    default: break;
    }
    return {frequency, qRound(gain * 10.0) * 0.1};
}

void EqGui::positionMarkers()
{
    // m_model is a QPointer and turns null when the model is destroyed, while m_hasModel changes
    // only in setModel(). Both are therefore tested.
    if (!m_hasModel || m_markersHidden || !m_model) {
        for (EqMarker *marker : m_markers)
            marker->hide();
        return;
    }
    const int rows = m_model->rowCount();
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        EqMarker *marker = m_markers[i];
        const int row = int(i);
        // Column 0 holds the on/off state; type, frequency, gain and quality follow in columns 1
        // to 4.
        if (row >= rows || !m_model->index(row, 0).data(RawValueRole).toBool()) {
            marker->hide();
            continue;
        }
        const int type = m_model->index(row, 1).data(RawValueRole).toInt();
        // markerValues() and the tracker text go by the type stored in the marker, so it has to be
        // brought up to date with each placement.
        marker->setEqType(type);
        const double frequency = m_model->index(row, 2).data(RawValueRole).toDouble();
        const double gain = m_model->index(row, 3).data(RawValueRole).toDouble();
        positionMarker(marker, frequency, markerLevel(type, gain));
        marker->show();
    }
}

void EqGui::rebuildEqResponse()
{
    m_mainCurve->setVisible(m_hasModel);
    m_phaseCurve->setVisible(m_hasModel && m_showPhase);
    if (!m_hasModel || !m_model) {
        replot();
        return;
    }
    const int n = OstGui::defaultFrequencyGrid().size();
    m_eqResponse.resize(n);
    // 1 is the neutral element of the product: with no EQ switched on the curve is flat at 0 dB.
    std::fill(m_eqResponse.begin(), m_eqResponse.end(), std::complex<double>(1.0, 0.0));
    if (!m_markersHidden) {
        const int rows = m_model->rowCount();
        for (int row = 0; row < rows; ++row) {
            if (!m_model->index(row, 0).data(RawValueRole).toBool())
                continue;
            // A row for which no filter comes back is left out and counts as flat.
            if (const std::unique_ptr<Ost::Filter> filter = makeEqFilterFromModelRow(m_model, row))
                multiplyOnPlotFrequencies(m_eqResponse, *filter);
        }
    }
    updateCurves();
}

// Gives other classes the file-local function. values should have the length of the plot grid,
// because the biquad path writes that many entries whatever its size.
void EqGui::multiplyResponse(QVector<std::complex<double>> &values, const Ost::Filter &filter)
{
    multiplyOnPlotFrequencies(values, filter);
}

void EqGui::updateCurves()
{
    // Works on a copy, so that the displayed filter is not multiplied into m_eqResponse again with
    // each call.
    QVector<std::complex<double>> h = m_eqResponse;
    const std::unique_ptr<Ost::Filter> displayed = makeDisplayedFilter();
    if (displayed)
        multiplyOnPlotFrequencies(h, *displayed);
    magnitudesDb(h, m_magnitudes);
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    m_mainCurve->setSamples(f, m_magnitudes);
    if (m_showPhase) {
        QVector<double> phase(h.size());
        // The phase is wrapped to ±180°, not unwrapped: h = (0, -1) gives -90.
        for (int i = 0; i < h.size(); ++i)
            phase[i] = std::atan2(h[i].imag(), h[i].real()) * 180.0 / M_PI;
        m_phaseCurve->setSamples(f, phase);
    }
    curvesUpdated();
    replot();
}

EqMarker *EqGui::activeMarker() const
{
    for (EqMarker *marker : m_markers)
        if (marker->isVisible() && marker->isEnabled() && (marker->isHovered() || marker->isHighlighted()))
            return marker;
    return nullptr;
}

// eqHovered is emitted only when the id changes and while no EQ is highlighted through
// setHighlightedEq(). The curve is refreshed in any case, since the same marker may have moved or
// changed its quality.
void EqGui::updateHoverState()
{
    EqMarker *active = activeMarker();
    const int id = active ? active->eqRow() : -1;
    if (id != m_hoveredEqId && m_highlightedEqId == -1) {
        m_hoveredEqId = id;
        emit eqHovered(id);
    }
    updateHighlightCurve(active);
}

void EqGui::updateHighlightCurve(EqMarker *marker)
{
    // A marker whose centre lies outside the canvas counts as not shown, for instance when its
    // gain is beyond the axis range.
    const bool shown = m_hasModel && !m_markersHidden && m_model && marker && marker->isVisible()
                       && canvas()->rect().contains(marker->geometry().center());
    if (shown) {
        const int row = marker->eqRow();
        const int type = m_model->index(row, 1).data(RawValueRole).toInt();
        // During a quality drag the dragged value is used, unrounded, because the model may not
        // have it yet. Frequency and gain come from the marker's position for the same reason.
        const double quality = m_qualityDrag && m_qualityDrag->marker == marker
                                   ? std::exp(m_qualityDrag->currentLog)
                                   : m_model->index(row, 4).data(RawValueRole).toDouble();
        const QPair<double, double> values = markerValues(marker);
        if (type >= 0 && type <= 10) {
            const double fs = sampleRate();
            const Ost::BiquadFilter filter(values.first, type, quality, values.second,
                                           Ost::FrequencyGrid::forSampleRate(fs));
            QVector<std::complex<double>> h(OstGui::defaultFrequencyGrid().size(), {1.0, 0.0});
            PlotPhasors::forRate(fs).multiply(filter.coefficients(), h.data());
            QVector<double> m;
            magnitudesDb(h, m);
            m_highlightCurve->setSamples(OstGui::defaultFrequencyGrid(), m);
            m_highlightCurve->setVisible(true);
        } else {
            m_highlightCurve->setVisible(false);
        }
    } else {
        m_highlightCurve->setVisible(false);
    }
    replot();
}

void EqGui::setHighlightedEq(int eqId)
{
    // The sign is tested before the cast, since -1 as std::size_t would be a huge index. An id
    // without a marker is still stored, and the highlight curve is then hidden.
    if (m_highlightedEqId >= 0 && std::size_t(m_highlightedEqId) < m_markers.size())
        m_markers[std::size_t(m_highlightedEqId)]->setHighlighted(false);
    m_highlightedEqId = eqId;
    EqMarker *marker = eqId >= 0 && std::size_t(eqId) < m_markers.size() ? m_markers[std::size_t(eqId)] : nullptr;
    if (marker)
        marker->setHighlighted(true);
    updateHighlightCurve(marker);
}

void EqGui::setMarkersHidden(bool hidden)
{
    if (hidden == m_markersHidden)
        return;
    m_markersHidden = hidden;
    positionMarkers();
}

void EqGui::markerHoverChanged()
{
    updateHoverState();
}

// Does nothing without a model. Otherwise write may call setData() several times and the plot
// follows once at the end.
template<typename Write>
void EqGui::writeToModel(Write write)
{
    if (!m_model)
        return;
    {
        m_updatingModel = true;
        // Clears the flag on leaving the block, also by an exception; otherwise all later model
        // changes would be ignored. The block closes before followModel(), so signals sent from
        // then on count again.
        struct Reset
        {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{m_updatingModel};
        write(m_model.data());
    }
    followModel();
}

// The marker's own type is not set here. It comes back from the model through positionMarkers(),
// so if the model refuses the value, marker and menu return to the old type.
void EqGui::writeMarkerType(EqMarker *marker, int type)
{
    writeToModel([&](QAbstractItemModel *model) {
        model->setData(model->index(marker->eqRow(), 1), type, RawValueRole);
    });
}

void EqGui::endQualityDrag()
{
    if (!m_qualityDrag)
        return;
    // The pointer is copied out because reset() destroys the struct that holds it.
    EqMarker *marker = m_qualityDrag->marker;
    m_qualityDrag.reset();
    restoreOverrideCursor();
    if (marker)
        marker->setHighlighted(false);
}

void EqGui::mousePressEvent(QMouseEvent *event)
{
    EqMarker *active = activeMarker();
    if (event->button() != Qt::LeftButton || !active || !m_model) {
        CurvePlot::mousePressEvent(event);
        return;
    }
    // Only Ctrl on its own starts a quality drag; with Ctrl+Shift the marker is moved as with no
    // modifier.
    if (event->modifiers() != Qt::ControlModifier) {
        if (m_draggedMarker && m_draggedMarker != active)
            m_draggedMarker->restoreCursor();
        m_draggedMarker = active;
        active->overrideCursor(Qt::ClosedHandCursor);
        return;
    }
    if (isFirstOrderType(active->eqType()))
        return;
    endQualityDrag();
    const double q = m_model->index(active->eqRow(), 4).data(RawValueRole).toDouble();
    m_qualityDrag = std::make_unique<QualityDrag>();
    m_qualityDrag->marker = active;
    // Quality is dragged on a logarithmic scale, so equal distances change it by equal factors.
    m_qualityDrag->startLog = m_qualityDrag->currentLog = std::log(q);
    setOverrideCursor(Qt::SizeVerCursor);
    active->setHighlighted(true);
}

void EqGui::mouseMoveEvent(QMouseEvent *event)
{
    // The event position is relative to the plot, the markers' positions to the canvas.
    const QPoint at = canvas()->mapFrom(this, event->pos());
    if (m_qualityDrag) {
        // Distance counts from the marker's top edge, upwards positive, at 0.02 per pixel in
        // ln(quality). With a start value of 1.0, a pointer 50 pixels above that edge gives e,
        // written as 2.7. Each move starts from startLog again, so nothing adds up after the
        // limits 0.1 and 1000 are reached.
        const double change = (m_qualityDrag->marker->y() - at.y()) * 0.02;
        m_qualityDrag->currentLog =
            std::min(std::max(m_qualityDrag->startLog + change, std::log(0.1)), std::log(1000.0));
        if (m_liveDrag) {
            const int row = m_qualityDrag->marker->eqRow();
            const double quality = qRound(std::exp(m_qualityDrag->currentLog) * 10.0) * 0.1;
            writeToModel([&](QAbstractItemModel *model) {
                model->setData(model->index(row, 4), quality, RawValueRole);
            });
        } else {
            updateHoverState();
        }
        return;
    }
    if (m_draggedMarker) {
        // Outside the canvas the marker stays at its last place, and the drag goes on once the
        // pointer returns.
        if (canvas()->rect().contains(at)) {
            EqMarker *marker = m_draggedMarker;
            marker->move(at - marker->hotSpot());
            if (m_liveDrag) {
                const QPair<double, double> values = markerValues(marker);
                writeToModel([&](QAbstractItemModel *model) {
                    model->setData(model->index(marker->eqRow(), 2), values.first, Qt::EditRole);
                    model->setData(model->index(marker->eqRow(), 3), values.second, Qt::EditRole);
                });
            } else {
                updateHoverState();
            }
        }
        return;
    }
    CurvePlot::mouseMoveEvent(event);
}

void EqGui::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_draggedMarker) {
        EqMarker *marker = m_draggedMarker;
        // The drag is ended and its values are read before the write, because followModel() then
        // moves the marker to what the model holds.
        m_draggedMarker = nullptr;
        const QPair<double, double> values = markerValues(marker);
        marker->restoreCursor();
        writeToModel([&](QAbstractItemModel *model) {
            model->setData(model->index(marker->eqRow(), 2), values.first, Qt::EditRole);
            model->setData(model->index(marker->eqRow(), 3), values.second, Qt::EditRole);
        });
        return;
    }
    if (m_qualityDrag) {
        // The row must be read before endQualityDrag() destroys the drag. Ending it first also
        // makes the following refresh take the quality from the model again.
        const int row = m_qualityDrag->marker->eqRow();
        const double quality = qRound(std::exp(m_qualityDrag->currentLog) * 10.0) * 0.1;
        endQualityDrag();
        writeToModel([&](QAbstractItemModel *model) {
            model->setData(model->index(row, 4), quality, RawValueRole);
        });
        return;
    }
    CurvePlot::mouseReleaseEvent(event);
}

void EqGui::resizeEvent(QResizeEvent *event)
{
    // The base class goes first so that the axis maps fit the new size. The markers are plain
    // widgets and do not follow the axes by themselves.
    CurvePlot::resizeEvent(event);
    positionMarkers();
}

void EqGui::applyMainCurvePen()
{
    m_mainCurve->setPen(m_mainPen);
}

// The default changes nothing: multiplyOnPlotFrequencies() skips a bypass, so its sample rate has
// no effect. Subclasses put their own filter here.
std::unique_ptr<Ost::Filter> EqGui::makeDisplayedFilter()
{
    return std::make_unique<Ost::BypassFilter>(Ost::FrequencyGrid::forSampleRate(48000.0));
}

void EqGui::curvesUpdated() {}

// Colour and width setters go through applyMainCurvePen(), so a subclass that overrides it decides
// what the curve is finally drawn with.
void EqGui::setMainCurveColor(const QColor &colour)
{
    m_mainPen.setColor(colour);
    applyMainCurvePen();
}

void EqGui::setMainCurveWidth(int width)
{
    m_mainPen.setWidth(width);
    applyMainCurvePen();
}

void EqGui::setPhaseCurveColor(const QColor &colour)
{
    m_phasePen.setColor(colour);
    m_phaseCurve->setPen(m_phasePen);
}

void EqGui::setPhaseCurveWidth(int width)
{
    m_phasePen.setWidth(width);
    m_phaseCurve->setPen(m_phasePen);
}

QColor EqGui::highlightCurveColor() const
{
    return m_highlightCurve->pen().color();
}

void EqGui::setHighlightCurveColor(const QColor &colour)
{
    // No pen member exists for this curve. The curve holds the only copy, so it is fetched,
    // changed and set again, which keeps its other attributes.
    QPen pen = m_highlightCurve->pen();
    pen.setColor(colour);
    m_highlightCurve->setPen(pen);
}

int EqGui::highlightCurveWidth() const
{
    return m_highlightCurve->pen().width();
}

void EqGui::setHighlightCurveWidth(int width)
{
    QPen pen = m_highlightCurve->pen();
    pen.setWidth(width);
    m_highlightCurve->setPen(pen);
}

QBrush EqGui::highlightCurveBrush() const
{
    return m_highlightCurve->brush();
}

void EqGui::setHighlightCurveBrush(const QBrush &brush)
{
    m_highlightCurve->setBrush(brush);
}
