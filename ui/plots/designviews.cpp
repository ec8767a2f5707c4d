/*
 * Turns style properties into pens, brushes and symbols on Qwt items. A setter either writes
 * straight into its item or keeps the value and rebuilds what depends on it. The add methods style
 * a new item from the kept values, so items and colours may come in either order. Listener areas
 * and listeners are small helper objects that hold a copy of their state and pointers to items
 * attached to the plot. On a colour change their widget hands both border colours to each of them
 * and then replots once.
 */
#include "ui/plots/designviews.h"

#include "ui/kit/globalstyleparams.h"
#include "ui/plots/gappedqwtseriesdata.h"

#include <qwt_painter.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_marker.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <QPainter>

namespace {

QPen outlinePen(const QColor &colour, int width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Returns a new symbol that the caller must pass to setSymbol of a marker or curve, which takes
// ownership and deletes the symbol it held before. The size is the diameter in pixels, so the
// circle does not grow with the zoom.
QwtSymbol *circle(const QBrush &fill, const QPen &outline, int size)
{
    return new QwtSymbol(QwtSymbol::Ellipse, fill, outline, QSize(size, size));
}

} // namespace

namespace OstGui {

PiePlot::PiePlot(QWidget *parent) : QwtPlot(parent), m_separator(attachViewCurve(this)) {}

PiePlot::~PiePlot() = default;

QColor PiePlot::separatorColor() const
{
    return m_separator->pen().color();
}

void PiePlot::setSeparatorColor(const QColor &colour)
{
    // Replaces the whole pen with a solid one of default width; a width or style set on the curve
    // elsewhere is lost.
    m_separator->setPen(QPen(colour));
}

} // namespace OstGui

Mom2Analyser::Mom2Analyser(QWidget *parent) : QwtPlot(parent), m_legend(new QwtPlotLegendItem)
{
    m_legend->attach(this);
    // Filled in the constructor because gridColor takes front(), which is undefined on an empty
    // list.
    m_grids = {attachViewGrid(this), attachViewGrid(this)};
}

Mom2Analyser::~Mom2Analyser() = default;

QColor Mom2Analyser::fontColor() const
{
    return legendTextColour(m_legend);
}

void Mom2Analyser::setFontColor(const QColor &colour)
{
    setLegendTextColour(m_legend, colour);
}

QBrush Mom2Analyser::fontBackground() const
{
    return m_legend->backgroundBrush();
}

void Mom2Analyser::setFontBackground(const QBrush &brush)
{
    m_legend->setBackgroundBrush(brush);
}

QColor Mom2Analyser::gridColor() const
{
    return gridColour(m_grids.front());
}

void Mom2Analyser::setGridColor(const QColor &colour)
{
    // Colouring each grid alike is what lets gridColor answer from the first one.
    for (QwtPlotGrid *grid : m_grids)
        setGridColour(grid, colour);
}

DirectivityPlot::DirectivityPlot(QWidget *parent)
    : QwtPlot(parent), m_textBox(new ViewTextBox(this)), m_grid(attachViewGrid(this))
{
}

DirectivityPlot::~DirectivityPlot() = default;

QColor DirectivityPlot::gridColor() const
{
    return gridColour(m_grid);
}

void DirectivityPlot::setGridColor(const QColor &colour)
{
    setGridColour(m_grid, colour);
}

BeamsteeringSideView::BeamsteeringSideView(QWidget *parent) : QwtPlot(parent), m_grid(attachViewGrid(this)) {}

BeamsteeringSideView::~BeamsteeringSideView() = default;

QColor BeamsteeringSideView::gridColor() const
{
    return gridColour(m_grid);
}

void BeamsteeringSideView::setGridColor(const QColor &colour)
{
    setGridColour(m_grid, colour);
}

void BeamsteeringSideView::setVirtAreaColor(const QColor &colour)
{
    // Kept as well as applied, so that curves added later get the same colour. This pen and the
    // one in addVirtualArea must stay identical, or the look of a curve would depend on whether it
    // was added before or after the style was set.
    m_virtAreaColor = colour;
    for (QwtPlotCurve *curve : qAsConst(m_virtualAreas))
        curve->setPen(QPen(QBrush(colour), 3, Qt::DashLine, Qt::RoundCap, Qt::BevelJoin));
}

QwtPlotCurve *BeamsteeringSideView::addVirtualArea()
{
    QwtPlotCurve *curve = attachViewCurve(this);
    m_virtualAreas.append(curve);
    // Until a colour has been set the curve keeps the pen it was attached with; setVirtAreaColor
    // restyles it later through the list.
    if (m_virtAreaColor.isValid())
        curve->setPen(QPen(QBrush(m_virtAreaColor), 3, Qt::DashLine, Qt::RoundCap, Qt::BevelJoin));
    return curve;
}

RiggingPlot::RiggingPlot(QWidget *parent)
    : QwtPlot(parent), m_grid(attachViewGrid(this)), m_textBox(new ViewTextBox(this)), m_gravityCenter(new QwtPlotMarker),
      m_pinPoint(new QwtPlotMarker), m_pinPointCurve(attachViewCurve(this)), m_speakerEdge(attachViewCurve(this))
{
    m_gravityCenter->attach(this);
    m_pinPoint->attach(this);
    // Draws no line between the samples, just the symbols. The curve therefore shows nothing until
    // setSpeakerEdgeColor has given it one.
    m_speakerEdge->setStyle(QwtPlotCurve::NoCurve);
}

RiggingPlot::~RiggingPlot() = default;

QColor RiggingPlot::gridColor() const
{
    return gridColour(m_grid);
}

void RiggingPlot::setGridColor(const QColor &colour)
{
    setGridColour(m_grid, colour);
}

// Colour and brush are two separate properties but end up in one symbol. Each setter stores its
// part and has the symbol rebuilt from both, so the order in which they are written does not
// matter.
void RiggingPlot::setGravityCenterColor(const QColor &colour)
{
    m_gravityCenterColor = colour;
    restyleGravityCenter();
}

void RiggingPlot::setGravityCenterBrush(const QBrush &brush)
{
    m_gravityCenterBrush = brush;
    restyleGravityCenter();
}

void RiggingPlot::setPinPointColor(const QColor &colour)
{
    m_pinPointColor = colour;
    restylePinPoint();
}

void RiggingPlot::setPinPointBrush(const QBrush &brush)
{
    m_pinPointBrush = brush;
    restylePinPoint();
}

void RiggingPlot::setSpeakerEdgeColor(const QColor &colour)
{
    m_speakerEdgeColor = colour;
    // An unfilled ring of 3 pixels at each sample point.
    m_speakerEdge->setSymbol(circle(Qt::NoBrush, QPen(colour), 3));
}

void RiggingPlot::restyleGravityCenter()
{
    m_gravityCenter->setSymbol(circle(m_gravityCenterBrush, outlinePen(m_gravityCenterColor, 2), 7));
}

void RiggingPlot::restylePinPoint()
{
    // One pen for the marker's outline and for the curve, so the two change colour together. The
    // brush affects the marker alone.
    const QPen pen = outlinePen(m_pinPointColor, 2);
    m_pinPoint->setSymbol(circle(m_pinPointBrush, pen, 7));
    m_pinPointCurve->setPen(pen);
}

SideViewListenerArea::SideViewListenerArea(QwtPlot *plot, const ListenerAreaShape &shape)
    : shape(shape), outer(attachViewCurve(plot)), inner(attachViewCurve(plot))
{
}

// Recomputes the profile along the section and passes it to both curves. It has to run again after
// any change to the section, the shape or the border colours, since the curves hold finished
// samples and pens.
void SideViewListenerArea::redraw(const QLineF &section, const QColor &active, const QColor &border)
{
    // An empty heightAt is replaced by a surface at height 0, because calling an empty
    // std::function throws std::bad_function_call.
    const ListenerAreaProfile profile =
        listenerAreaProfile(section, shape.outline, shape.heightAt ? shape.heightAt : [](const QPointF &) {
            return 0.0;
        }, shape.flat, shape.name);
    // When the section yields no visible profile both curves are hidden and keep their old
    // samples, pens and title; the next visible profile overwrites them.
    outer->setVisible(profile.visible);
    inner->setVisible(profile.visible);
    if (!profile.visible)
        return;
    for (QwtPlotCurve *curve : {outer, inner}) {
        setGappedSamples(curve, profile.points);
        // Fitted draws a smooth line through the samples, for surfaces that are not flat. It is
        // written on each redraw, so an area that becomes flat returns to straight segments.
        curve->setCurveAttribute(QwtPlotCurve::Fitted, !shape.flat);
    }
    // Selected and highlighted areas get the same emphasis here; the title below depends on
    // selection alone.
    const auto pens =
        listenerAreaPens(shape.displayMode, shape.selected || shape.highlighted, active, border, shape.colour);
    outer->setPen(pens.first);
    inner->setPen(pens.second);
    // The empty text removes the title left from an earlier selection. The format is given
    // explicitly, so the label is read as rich text without Qwt having to detect it.
    outer->setTitle(shape.selected ? QwtText(selectedAreaLabel(shape.name), QwtText::RichText) : QwtText());
}

SideViewWidget::SideViewWidget(QWidget *parent) : QwtPlot(parent), m_grid(attachViewGrid(this)) {}

SideViewWidget::~SideViewWidget() = default;

QColor SideViewWidget::gridColor() const
{
    return gridColour(m_grid);
}

void SideViewWidget::setGridColor(const QColor &colour)
{
    setGridColour(m_grid, colour);
}

void SideViewWidget::setListenerObjectActiveBorderColor(const QColor &colour)
{
    m_activeBorder = colour;
    redrawAreas();
}

void SideViewWidget::setListenerObjectBorderColor(const QColor &colour)
{
    m_border = colour;
    redrawAreas();
}

void SideViewWidget::setSection(const QLineF &section)
{
    m_section = section;
    redrawAreas();
}

// Draws the new area with the section and colours known so far; a later setSection or border
// colour redraws it with the others. The returned address stays good while the vector grows,
// because the vector moves the unique_ptr and not the area.
SideViewListenerArea *SideViewWidget::addListenerArea(const ListenerAreaShape &shape)
{
    m_areas.push_back(std::make_unique<SideViewListenerArea>(this, shape));
    m_areas.back()->redraw(m_section, m_activeBorder, m_border);
    return m_areas.back().get();
}

void SideViewWidget::redrawAreas()
{
    for (const auto &area : m_areas)
        area->redraw(m_section, m_activeBorder, m_border);
    // One replot after the loop, rather than one for each area.
    replot();
}

ListenerLabelItem::ListenerLabelItem()
{
    // Between Qwt's default z values of 20 for curves and 30 for markers: the label line runs over
    // the curves but under the listener's symbol.
    setZ(25);
    setRenderHint(QwtPlotItem::RenderAntialiased, true);
}

void ListenerLabelItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                             const QRectF &) const
{
    // The position is mapped to pixels first and the offset added afterwards, so the label keeps
    // its distance at any zoom. A listener at pixel (200, 100) with offset (10, -15) has its label
    // at (210, 85).
    const QPointF at(xMap.transform(position.x()), yMap.transform(position.y()));
    const QPointF labelAt = at + offset;
    painter->setPen(linePen);
    QwtPainter::drawLine(painter, at, labelAt);
    // The text takes its colour from linePen, which is still set on the painter. Without text the
    // line is drawn all the same.
    if (!text.isEmpty())
        painter->drawText(labelAt, text);
}

TopViewListener::TopViewListener(QwtPlot *plot, const ListenerSymbolState &state)
    : state(state), symbol(new QwtPlotMarker), label(new ListenerLabelItem)
{
    symbol->attach(plot);
    label->attach(plot);
}

// Carries the public state over to the symbol and the label. Both depend on the position and the
// angle, so they are updated together; updating one alone would leave the label beside the wrong
// spot.
void TopViewListener::restyle(const QColor &active, const QColor &border)
{
    const bool emphasised = state.selected || state.highlighted;
    // A new symbol each time, since the marker owns and deletes the one it is given.
    auto *path = new QwtSymbol(QwtSymbol::Path, listenerFill(state.colour, emphasised),
                               listenerOutlinePen(active, border, emphasised), QSize());
    path->setPath(listenerSymbolPath(state.angleDegrees));
    path->setPinPoint(QPointF(0, 0), true); // the arrow's origin on the listener
    symbol->setSymbol(path);
    symbol->setValue(state.position);
    label->position = state.position;
    label->offset = listenerLabelOffset(state.angleDegrees);
    label->text = state.label;
    // The label line uses the active colour whether or not the listener is emphasised. Width 0 is
    // a cosmetic pen, one pixel wide at any scale.
    label->linePen = QPen(QBrush(active), 0, Qt::SolidLine);
}

TopViewWidget::TopViewWidget(QWidget *parent)
    : QwtPlot(parent), m_grid(attachViewGrid(this)), m_textBox(new ViewTextBox(this)),
      m_picker(new QwtPlotPicker(canvas()))
{
    // A press, drag and release selects a rectangle, and the rubber band shows that same
    // rectangle. The picker takes ownership of the state machine.
    m_picker->setStateMachine(new QwtPickerDragRectMachine);
    m_picker->setRubberBand(QwtPicker::RectRubberBand);
}

TopViewWidget::~TopViewWidget() = default;

QColor TopViewWidget::gridColor() const
{
    return gridColour(m_grid);
}

void TopViewWidget::setGridColor(const QColor &colour)
{
    setGridColour(m_grid, colour);
}

QColor TopViewWidget::fontColor() const
{
    return m_textBox ? m_textBox->textColour : QColor();
}

void TopViewWidget::setFontColor(const QColor &colour)
{
    if (m_textBox)
        m_textBox->textColour = colour;
}

QBrush TopViewWidget::fontBackground() const
{
    return m_textBox ? m_textBox->background : QBrush();
}

void TopViewWidget::setFontBackground(const QBrush &brush)
{
    if (m_textBox)
        m_textBox->background = brush;
}

QColor TopViewWidget::rubberBandColor() const
{
    return m_picker ? m_picker->rubberBandPen().color() : QColor();
}

void TopViewWidget::setRubberBandColor(const QColor &colour)
{
    if (!m_picker)
        return;
    // Colour and width share one pen. Changing a copy and writing it back keeps the other value: a
    // width of 2 set earlier survives a new colour.
    QPen pen = m_picker->rubberBandPen();
    pen.setColor(colour);
    m_picker->setRubberBandPen(pen);
}

int TopViewWidget::rubberBandWidth() const
{
    return m_picker ? m_picker->rubberBandPen().width() : 0;
}

void TopViewWidget::setRubberBandWidth(int width)
{
    if (!m_picker)
        return;
    QPen pen = m_picker->rubberBandPen();
    pen.setWidth(width);
    m_picker->setRubberBandPen(pen);
}

void TopViewWidget::setListenerObjectActiveBorderColor(const QColor &colour)
{
    m_activeBorder = colour;
    for (const auto &listener : m_listeners)
        listener->restyle(m_activeBorder, m_border);
    replot();
}

void TopViewWidget::setListenerObjectBorderColor(const QColor &colour)
{
    m_border = colour;
    for (const auto &listener : m_listeners)
        listener->restyle(m_activeBorder, m_border);
    replot();
}

void TopViewWidget::setAimLineBaseColor(const QColor &colour)
{
    m_aimLineBaseColor = colour;
    restyleAimLines();
    replot();
}

void TopViewWidget::setGroupMarkerColor(const QColor &colour)
{
    m_groupMarkerColor = colour;
    for (QwtPlotMarker *marker : qAsConst(m_groupMarkers))
        restyleGroupMarker(marker);
}

TopViewListener *TopViewWidget::addListener(const ListenerSymbolState &state)
{
    m_listeners.push_back(std::make_unique<TopViewListener>(this, state));
    m_listeners.back()->restyle(m_activeBorder, m_border);
    return m_listeners.back().get();
}

// Chooses the list by kind, where any value other than 0 means the second one. The returned
// reference points into that list and may dangle after the next call with the same kind, so don't
// keep it.
AimedItem &TopViewWidget::addAimedItem(int kind, bool stateFlag)
{
    QList<AimedItem> &items = m_aimed[kind ? 1 : 0];
    items.append(AimedItem{attachViewCurve(this), stateFlag});
    // The flag is negated: stateFlag false asks curvePen for the emphasised pen, true for the
    // plain one. restyleAimLines has to use the same rule.
    items.back().aimLine->setPen(OstGui::curvePen(m_aimLineBaseColor, !stateFlag));
    return items.back();
}

QwtPlotMarker *TopViewWidget::addGroupMarker()
{
    auto *marker = new QwtPlotMarker;
    marker->attach(this);
    m_groupMarkers.append(marker);
    restyleGroupMarker(marker);
    return marker;
}

void TopViewWidget::restyleAimLines()
{
    for (const QList<AimedItem> &items : m_aimed) {
        for (const AimedItem &item : items)
            item.aimLine->setPen(OstGui::curvePen(m_aimLineBaseColor, !item.stateFlag));
    }
}

void TopViewWidget::restyleGroupMarker(QwtPlotMarker *marker) const
{
    // A ring of 45 pixels whose transparent fill leaves whatever lies under it visible.
    marker->setSymbol(circle(QBrush(Qt::transparent), outlinePen(m_groupMarkerColor, 2), 45));
}
