/*
 * Keeps one diagram per preset input and paints the small pictures in their blocks. rebuild()
 * throws the diagrams away and makes them anew whenever the routing changes, while the active
 * component, the disabled kinds and the set of watched curves live in the window and so outlast
 * them. Curve pictures take a round trip: a refresh paints a complete curve at once, otherwise it
 * requests the curve and onCurveCompleted() leads back to the same refresh. Limiter pictures need
 * no curve and are painted straight from the preset. The static picture methods record each block
 * as a QPicture.
 */
#include "ui/designer/signalflowwindow.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/tiaddr.h"
#include "logic/curves/signalflowsim.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"
#include "ui/kit/uiconstants.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

using SignalFlow::ComponentId;
using Tav::FullCurveId;

namespace {

// The common size of the block pictures; withFlowPictureRect() stamps it on each of them, whatever
// was really drawn.
const QRect flowPictureRect(0, 0, 65, 30);

QColor flowDarkLineColour()
{
    return OstGui::flowTextPen();
}

// Leaves the painter with the label's pen and font, so a caller that draws on must set its own
// pen.
void drawFlowLabel(QPainter &painter, const QRectF &rect, const QString &text)
{
    painter.setPen(OstGui::flowBlockTextPen());
    QFont font(QStringLiteral("Helvetica"), 11, 75);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter, text);
}

// Log frequency 20 Hz … 20 kHz across, −20 … +20 dB from bottom to top.
void drawFlowResponse(QPainter &painter, const Ost::ComplexCurve &data, const QRectF &rect, const QPen &pen)
{
    // The two vectors may differ in length; only pairs present in both are drawn.
    const std::size_t n = std::min(data.values.size(), data.frequencies.size());
    if (n == 0)
        return;
    const double lo = std::log10(20.0);
    const double span = std::log10(20000.0) - lo;
    QPainterPath path;
    bool started = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double f = data.frequencies[k];
        // The logarithm needs a positive frequency. The negated test also skips NaN, which a plain
        // f <= 0 would let through.
        if (!(f > 0.0))
            continue;
        // The floor keeps log10 finite for a value of zero; the point then lies far below the
        // block and is clipped away.
        const double power = std::max(std::norm(data.values[k]), DBL_MIN);
        // std::norm is the squared magnitude, hence the factor 10 and not 20.
        const double level = 10.0 * std::log10(power);
        // For the 63 × 28 rectangle at (1, 1) that the block pictures pass in, 200 Hz is one
        // decade of three, so x = 1 + 63 / 3 = 22, and 0 dB gives y = 1 + 20 / 40 * 28 = 15, the
        // middle.
        const QPointF p(rect.left() + (std::log10(f) - lo) / span * rect.width(),
                        rect.top() + (20.0 - level) / 40.0 * rect.height());
        if (started) {
            path.lineTo(p);
        } else {
            // The first usable point must start the path; lineTo() on an empty path would draw a
            // line from the origin.
            path.moveTo(p);
            started = true;
        }
    }
    // Levels beyond ±20 dB fall outside the block, so the curve is clipped 3 units inside its
    // edge. Saving and restoring keeps clip, pen and brush from leaking into what the caller draws
    // next.
    painter.save();
    painter.setClipRect(rect.adjusted(3, 3, -3, -3));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Called once the painter has ended. The fixed rectangle replaces the one QPicture gathers from
// the drawing, so that even a picture in which nothing was drawn has the block's size.
QPicture withFlowPictureRect(QPicture picture)
{
    picture.setBoundingRect(flowPictureRect);
    return picture;
}

// The limiter type as the number limiterPicture() takes. The item's properties translate the
// stored value; without properties it is read as an integer, and a value they reject with
// TreeItemError counts as 0.
int flowLimiterTypeAt(const Ost::DPreset &preset, const Ost::TIAddr &address)
{
    const QVariant value = preset.value(address);
    const Ost::ItemProperties *properties = preset.itemProperties(QStringLiteral("limiter-type"));
    if (!properties)
        return value.toInt();
    try {
        return properties->binaryValue(value);
    } catch (const Ost::TreeItemError &) {
        return 0;
    }
}

} // namespace

SignalFlowWindow::SignalFlowWindow(Tav::SignalFlowSim *simulation, Ost::DPreset *preset, QWidget *parent)
    : QMainWindow(parent), m_sim(simulation), m_preset(preset), m_central(new QWidget(this))
{
    Tav::registerFullCurveIdMetaType();
    setCentralWidget(m_central);
    setWindowTitle(tr("%1 Designer - Signal Flow").arg(QCoreApplication::applicationName()));
    connect(m_sim, &Tav::SignalFlowSim::routingChanged, this, &SignalFlowWindow::rebuild);
    connect(m_sim, &Tav::SignalFlowSim::resultCompleted, this, &SignalFlowWindow::onCurveCompleted);
    connect(m_sim, &Tav::SignalFlowSim::resultInvalidated, this, &SignalFlowWindow::onCurveInvalidated);
    rebuild();
    // The window now follows the size hint of its contents and cannot be resized by hand, so it
    // grows and shrinks with the number of diagrams.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlag(Qt::Tool);
    connect(m_preset, &Ost::DPreset::valueChanged, this, &SignalFlowWindow::onPresetValueChanged);
}

SignalFlowWindow::~SignalFlowWindow() = default;

// Safe to call again at any time on the GUI thread: diagrams, layout and watched curves are all
// replaced, and the state kept in the window is put back into the new diagrams.
void SignalFlowWindow::rebuild()
{
    qDeleteAll(m_diagrams);
    m_diagrams.clear();
    // A widget takes a new layout only when it has none, so the old one must go first. On the
    // first call there is none and the delete does nothing.
    delete m_central->layout();
    auto *box = new QVBoxLayout(m_central);
    box->setContentsMargins(0, 0, 0, 0);

    const Ost::TIAddr device{"device"};
    for (int i = 0; i < m_preset->childCount(device, QStringLiteral("input")); ++i) {
        const QList<int> outputs = m_sim->routing().value(i);
        auto *diagram = new SignalFlowDiagram1xn(this);
        diagram->build(i, outputs, Tav::inputChannelCaption(*m_preset, i));
        m_diagrams.append(diagram);
        // Done before the connection below exists, so restoring the active component cannot be
        // mistaken for a click.
        diagram->setActiveComponent(m_active);
        box->addWidget(diagram);
        // The lambda hands over the diagram as sender, which lets the handler skip it when it
        // updates the others.
        connect(
            diagram, &AbstractSignalFlowDiagram::activeComponentChanged, this,
            [this, diagram](SignalFlow::ComponentId id) { onDiagramActiveComponentChanged(diagram, id); });
    }

    // Every input's own master/room EQ curve, so that each diagram's picture follows its input.
    m_watched.clear();
    for (int i = 0; i < m_diagrams.size(); ++i)
        m_watched.insert(FullCurveId{FullCurveId::Iir, FullCurveId::Input, i});
    const int outputs = Tav::outputCount(*m_preset);
    // onCurveInvalidated() requests only curves in this set, so a curve shown in a block has to be
    // entered here to stay up to date.
    for (int o = 0; o < outputs; ++o)
        m_watched.insert(FullCurveId{FullCurveId::Crossover, FullCurveId::Output, o});

    // A hidden window does without pictures for now; showEvent() fetches them all.
    if (isVisible())
        refreshAll();
    // The disabled kinds are remembered here because the diagrams that had them applied were
    // deleted above.
    for (SignalFlowDiagram1xn *diagram : qAsConst(m_diagrams))
        for (int kind : qAsConst(m_disabledKinds))
            diagram->setKindEnabled(kind, false);
    // Waits for the event loop, so that the size is taken after the layout has dealt with the new
    // diagrams. With this window as context the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { adjustSize(); });
}

void SignalFlowWindow::setActiveComponent(const ComponentId &id)
{
    // Also ends a loop: a listener to activeComponentChanged that passes the id back here finds it
    // already stored.
    if (id == m_active)
        return;
    m_active = id;
    for (SignalFlowDiagram1xn *diagram : qAsConst(m_diagrams))
        diagram->setActiveComponent(id);
}

// Only disabled kinds are stored, so a kind never mentioned counts as enabled. The set is what
// rebuild() applies to new diagrams.
void SignalFlowWindow::setKindEnabled(int kind, bool enabled)
{
    if (enabled)
        m_disabledKinds.remove(kind);
    else
        m_disabledKinds.insert(kind);
    for (SignalFlowDiagram1xn *diagram : qAsConst(m_diagrams))
        diagram->setKindEnabled(kind, enabled);
}

void SignalFlowWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    Q_EMIT visibilityChanged(false);
}

void SignalFlowWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // While the window was hidden, invalidated curves were not requested, so everything is brought
    // up to date here.
    refreshAll();
    Q_EMIT visibilityChanged(true);
}

// Carries a click in one diagram over to the others and reports it once for the whole window.
void SignalFlowWindow::onDiagramActiveComponentChanged(SignalFlowDiagram1xn *sender, const ComponentId &id)
{
    m_active = id;
    for (SignalFlowDiagram1xn *diagram : qAsConst(m_diagrams)) {
        if (diagram == sender)
            continue;
        // With signals on, a diagram's own change signal would call this handler again for each
        // diagram. The earlier blocking state is put back, not simply switched off.
        const bool blocked = diagram->blockSignals(true);
        diagram->setActiveComponent(id);
        diagram->blockSignals(blocked);
    }
    Q_EMIT activeComponentChanged(id);
}

// Only two sorts of curve have a picture: an input's IIR curve and an output's crossover curve.
// Results of other kinds are ignored.
void SignalFlowWindow::onCurveCompleted(const FullCurveId &id)
{
    if (id.kind == FullCurveId::Iir && id.direction == FullCurveId::Input) {
        // refreshMasterEqPicture() indexes m_diagrams without a check, so an id beyond the present
        // diagrams must stop here.
        if (id.index >= 0 && id.index < m_diagrams.size())
            refreshMasterEqPicture(id.index);
        return;
    }
    if (id.kind != FullCurveId::Crossover || id.direction != FullCurveId::Output)
        return;
    if (id.index >= 0 && id.index < Tav::outputCount(*m_preset))
        refreshOutputPicture(id.index);
}

// Only asks for the curve; the old picture stays until onCurveCompleted() repaints it.
void SignalFlowWindow::onCurveInvalidated(const FullCurveId &id)
{
    if (isVisible() && m_watched.contains(id))
        m_sim->requestCurve(id);
}

// Reacts to the limiter type of an output alone. A change at device/output[2]/limiter-type
// repaints component {5, 2} in the diagrams that have it.
void SignalFlowWindow::onPresetValueChanged(const Ost::TIAddr &addr)
{
    // The test for an empty address must come first, since last() needs an element.
    if (addr.isEmpty() || addr.last().tag != QLatin1String("limiter-type"))
        return;
    const int at = addr.indexOf(QStringLiteral("output"));
    if (at < 0)
        return;
    const int output = addr.at(at).index;
    setPictureEverywhere(ComponentId{5, output}, limiterPicture(flowLimiterTypeAt(*m_preset, addr)));
}

void SignalFlowWindow::refreshAll()
{
    refreshMasterEqPictures();
    const int outputs = Tav::outputCount(*m_preset);
    for (int o = 0; o < outputs; ++o) {
        const Ost::TIAddr type{"device", "output", o, "limiter-type"};
        // An output without a limiter type is drawn like type 0.
        const int t = m_preset->contains(type) ? flowLimiterTypeAt(*m_preset, type) : 0;
        setPictureEverywhere(ComponentId{5, o}, limiterPicture(t));
        refreshOutputPicture(o);
    }
}

void SignalFlowWindow::refreshMasterEqPictures()
{
    for (int i = 0; i < m_diagrams.size(); ++i)
        refreshMasterEqPicture(i);
}

// The input must be a valid index into m_diagrams. An incomplete curve is requested, and its
// completion calls this method again.
void SignalFlowWindow::refreshMasterEqPicture(int input)
{
    const FullCurveId curve{FullCurveId::Iir, FullCurveId::Input, input};
    if (m_sim->isCurveComplete(curve))
        m_diagrams.at(input)->setComponentPicture(ComponentId{2, input},
                                                  masterEqPicture(m_sim->extraCurveData(curve)));
    else
        m_sim->requestCurve(curve);
}

void SignalFlowWindow::refreshOutputPicture(int output)
{
    const FullCurveId curve{FullCurveId::Crossover, FullCurveId::Output, output};
    // An output the simulation has no curve for yet is left alone and not requested; a later
    // refresh picks it up.
    if (!m_sim->hasCurve(curve)) {
        qDebug() << "Output" << output << "not found, routing incomplete..."
                 << "expecting further updates.";
        return;
    }
    if (!m_sim->isCurveComplete(curve)) {
        m_sim->requestCurve(curve);
        return;
    }
    const Ost::TIAddr out{"device", "output", output};
    // True also when the output has no item of this tag at all. It captures out by reference and
    // must not outlive this call.
    auto noneActive = [this, &out](const QString &tag) {
        const int n = m_preset->childCount(out, tag);
        for (int k = 0; k < n; ++k)
            if (m_preset->value(out.child(tag, k).child(QStringLiteral("active"))).toBool())
                return false;
        return true;
    };
    const bool noIir = noneActive(QStringLiteral("filter"));
    const bool noFir = noneActive(QStringLiteral("crossover-fir"));
    // Neither active gives 0, FIR alone 1, IIR alone 3, both 4. With an active "filter" and no
    // active "crossover-fir", noIir is false and noFir true, so the type is 3. Type 2 does not
    // arise here.
    const int type = noIir ? (noFir ? 0 : 1) : (noFir ? 3 : 4);
    setPictureEverywhere(ComponentId{3, output}, crossoverPicture(type, m_sim->extraCurveData(curve)));
}

// An output fed by several inputs has a block in each of their diagrams; diagrams without the
// component are passed over.
void SignalFlowWindow::setPictureEverywhere(const ComponentId &id, const QPicture &picture)
{
    for (SignalFlowDiagram1xn *diagram : qAsConst(m_diagrams))
        if (diagram->hasComponent(id))
            diagram->setComponentPicture(id, picture);
}

QPicture SignalFlowWindow::masterEqPicture(const Ost::ComplexCurve &data)
{
    QPicture picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(flowDarkLineColour());
    painter.setBrush(OstGui::flowElementBrush2());
    // Drawn one unit inside the picture, which leaves room for the outline's pen.
    const QRectF r = QRectF(flowPictureRect).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(r, 2, 2);
    drawFlowResponse(painter, data, r, QPen(flowDarkLineColour()));
    painter.end();
    return withFlowPictureRect(picture);
}

QPicture SignalFlowWindow::limiterPicture(int limiterType)
{
    // Indexed by limiter type, so the order matters. The table is built once; QT_TRANSLATE_NOOP
    // only marks the labels, and tr() translates them at each drawing.
    static const struct
    {
        const QBrush &brush;
        const char *label;
    } looks[] = {{OstGui::flowBlockBrushSimple(), QT_TRANSLATE_NOOP("SignalFlowWindow", "Simple")},
                 {OstGui::flowBlockBrushSimple(), QT_TRANSLATE_NOOP("SignalFlowWindow", "2 Band")},
                 {OstGui::flowBlockBrushCustom(), QT_TRANSLATE_NOOP("SignalFlowWindow", "Custom")},
                 {OstGui::flowBlockBrushOff(), QT_TRANSLATE_NOOP("SignalFlowWindow", "Off")}};
    QPicture picture;
    QPainter painter(&picture);
    // Guards the table index. For other types the picture stays blank but keeps its size.
    if (limiterType >= 0 && limiterType < 4) {
        const QRectF r(flowPictureRect);
        painter.setPen(Qt::NoPen);
        painter.setBrush(looks[limiterType].brush);
        painter.drawRoundedRect(r, 2, 2);
        drawFlowLabel(painter, r, tr(looks[limiterType].label));
    }
    painter.end();
    return withFlowPictureRect(picture);
}

QPicture SignalFlowWindow::crossoverPicture(int crossoverType, const Ost::ComplexCurve &data)
{
    QPicture picture;
    QPainter painter(&picture);
    const QRectF whole(flowPictureRect);
    const QRectF r = whole.adjusted(1, 1, -1, -1);
    // The curve is not used for type 0. The block has no outline and so fills the whole rectangle,
    // unlike the outlined ones below.
    if (crossoverType == 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OstGui::flowBlockBrushOff());
        painter.drawRoundedRect(whole, 2, 2);
        drawFlowLabel(painter, whole, tr("Off"));
    } else if (crossoverType >= 1 && crossoverType <= 4) {
        painter.setPen(flowDarkLineColour());
        painter.setBrush(crossoverType == 4 ? OstGui::flowOtherFilterBrush() : OstGui::flowFilterBrush());
        painter.drawRoundedRect(r, 2, 2);
        // Type 4 is told apart by its brush and carries no label.
        if (crossoverType != 4)
            drawFlowLabel(painter, r, crossoverType == 3 ? tr("IIR") : tr("FIR"));
        QColor curve = flowDarkLineColour();
        // The curve runs over the label, so it is partly transparent to keep the text readable.
        curve.setAlpha(110);
        drawFlowResponse(painter, data, r, QPen(curve, 2));
    }
    painter.end();
    return withFlowPictureRect(picture);
}

QPicture SignalFlowWindow::imagePicture(const QImage &image)
{
    QPicture picture;
    QPainter painter(&picture);
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
    // Unlike the other pictures, this one takes the image's own size.
    picture.setBoundingRect(image.rect());
    return picture;
}
