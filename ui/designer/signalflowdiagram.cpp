/*
 * Draws a clickable signal flow and keeps one of its components active. A mouse release on a block
 * emits clicked, directly or through its group under the group's id, and setActiveComponent() then
 * sets the state of each group and selectable block before announcing the id. Hovering takes a
 * shorter path: the block changes its own state and its group copies that to the other members.
 * Blocks must be placed before they are joined, since a connection reads their positions once.
 * build() lays out the whole diagram in that order.
 */
#include "ui/designer/signalflowdiagram.h"

#include "logic/curves/fullcurveid.h"
#include "ui/designer/signalflowwindow.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curvepens.h"

#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using SignalFlow::ComponentId;

// The rectangle is centred on the item's origin, so the position given to a block is its middle: x
// runs from -50 to 50 and y from -30 to 30.
SignalFlowElement::SignalFlowElement(const QString &text, const ComponentId &componentId)
    : m_text(text), m_rect(-50, -30, 100, 60), m_id(componentId)
{
}

QRectF SignalFlowElement::boundingRect() const
{
    // An outline is drawn half inside and half outside the edge, so half a unit is added on each
    // side for a pen one unit wide. A wider pen would need more here, or traces would remain after
    // repainting.
    return m_rect.adjusted(-0.5, -0.5, 0.5, 0.5);
}

// Being disabled outranks the state, so a disabled active block is drawn grey but keeps its state
// for when it is enabled again. A picture is drawn only on an enabled block; otherwise the text
// gets the default layout, which wraps at words.
void SignalFlowElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool enabled = isEnabled();
    if (!enabled) {
        painter->setPen(OstGui::flowElementPen0());
        painter->setBrush(OstGui::flowElementBrushDisabled());
    } else if (m_state == SignalFlow::Active) {
        painter->setPen(OstGui::flowElementPen2());
        painter->setBrush(OstGui::flowElementBrush2());
    } else if (m_state == SignalFlow::Hovered) {
        painter->setPen(OstGui::flowElementPen1());
        painter->setBrush(OstGui::flowElementBrush1());
    } else {
        painter->setPen(OstGui::flowElementPen0());
        painter->setBrush(OstGui::flowElementBrush0());
    }
    painter->drawRoundedRect(m_rect, OstGui::flowElementRadius, OstGui::flowElementRadius);
    painter->setPen(OstGui::flowTextPen());
    const QRectF textRect = m_rect.adjusted(6, 0, -6, 0);
    const bool withPicture = !m_picture.isNull() && enabled;
    if (withPicture) {
        // Wrapped, a second line would run into the picture: the text keeps to its own lines, in a smaller
        // font where a line is wider than the block.
        const QFont font =
            OstGui::fontFittingWidth(painter->font(), m_text, textRect.width(), 0, painter->device());
        // The smaller font must be undone before the picture is placed, because the font height
        // read there has to be that of the normal font.
        painter->save();
        painter->setFont(font);
        QTextOption oneLine(Qt::AlignLeft | Qt::AlignTop);
        oneLine.setWrapMode(QTextOption::NoWrap);
        painter->drawText(textRect, m_text, oneLine);
        painter->restore();
    } else {
        painter->drawText(textRect, m_text, QTextOption());
    }
    if (withPicture) {
        const QRect r = m_picture.boundingRect();
        const int fontHeight = painter->fontMetrics().height();
        // Centres the picture across the block and moves it half a text line down to leave room
        // for the caption. A 32 by 32 picture with a font height of 16 goes to (-16, -8) and ends
        // at y = 24, inside the block's lower edge at 30.
        painter->drawPicture(
            QPoint(-int(std::lround(r.width() / 2.0)), fontHeight / 2 - int(std::lround(r.height() / 2.0))),
            m_picture);
    }
}

// Adding to pos() gives scene coordinates only because blocks have no parent item. The point lies
// on the bounding rectangle, so a block at x = 120 is entered at 69.5.
QPointF SignalFlowElement::inputPoint() const
{
    return pos() + QPointF(boundingRect().left(), 0);
}

QPointF SignalFlowElement::outputPoint() const
{
    return pos() + QPointF(boundingRect().right(), 0);
}

// Emits only on a real change. Inactive always means Normal, so this also ends a hover.
void SignalFlowElement::setActive(bool active)
{
    const SignalFlow::ElementState state = active ? SignalFlow::Active : SignalFlow::Normal;
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT internalStateChanged(state);
    update();
}

// Must stay silent: a group calls this on all its members in answer to internalStateChanged, and
// emitting that again would start the round anew without end.
void SignalFlowElement::setInternalState(SignalFlow::ElementState state)
{
    m_state = state;
    update();
}

void SignalFlowElement::setPicture(const QPicture &picture)
{
    m_picture = picture;
    update();
}

// Both settings are needed. Items get no hover events by default, and an item that is neither
// selectable nor movable ignores the mouse press, so the release that emits clicked would never
// reach it.
void SignalFlowElement::makeSelectable()
{
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsSelectable);
}

// An active block stays active while the pointer passes over it. Otherwise the signal lets a group
// light its other members too.
void SignalFlowElement::hoverTo(SignalFlow::ElementState state)
{
    if (m_state == SignalFlow::Active)
        return;
    m_state = state;
    Q_EMIT internalStateChanged(state);
    update();
}

void SignalFlowElement::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    hoverTo(SignalFlow::Hovered);
    QGraphicsObject::hoverEnterEvent(event);
}

void SignalFlowElement::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    hoverTo(SignalFlow::Normal);
    QGraphicsObject::hoverLeaveEvent(event);
}

// The base class goes first, so Qt has finished its own selection handling before listeners react
// to the click.
void SignalFlowElement::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsObject::mouseReleaseEvent(event);
    Q_EMIT clicked(m_id);
}

InvisibleSignalFlowGroup::InvisibleSignalFlowGroup(const ComponentId &componentId, QObject *parent)
    : QObject(parent), m_id(componentId)
{
}

// Whatever state one member reports is copied to all of them, so they light together. A click is
// passed on under the group's id, not the member's: a channel block of kind 4 in a group of kind 6
// reports kind 6.
void InvisibleSignalFlowGroup::addElement(SignalFlowElement *element)
{
    m_members.append(element);
    element->makeSelectable();
    connect(element, &SignalFlowElement::internalStateChanged, this, [this](SignalFlow::ElementState state) {
        for (SignalFlowElement *member : qAsConst(m_members))
            member->setInternalState(state);
    });
    connect(element, &SignalFlowElement::clicked, this, [this] { Q_EMIT clicked(m_id); });
}

// The first member that changes already carries the others along through its signal; their own
// setActive() then finds nothing to change and emits nothing.
void InvisibleSignalFlowGroup::setActive(bool active)
{
    for (SignalFlowElement *member : qAsConst(m_members))
        member->setActive(active);
}

// The view does not take ownership of a scene set on it, so the scene is made its child.
AbstractSignalFlowDiagram::AbstractSignalFlowDiagram(QWidget *parent)
    : QGraphicsView(parent), m_scene(new QGraphicsScene(this))
{
    m_scene->setBackgroundBrush(OstGui::flowBackgroundBrush());
    setScene(m_scene);
    setRenderHint(QPainter::Antialiasing);
}

// The base hint follows the size of the scene, so it is meaningful only once the blocks are in.
QSize AbstractSignalFlowDiagram::sizeHint() const
{
    return QGraphicsView::sizeHint() + QSize(15, 15);
}

// The block goes into both lists: the selectable one for activation by its own id, the full one
// for enabling and lookup. The scene owns it after addItem().
SignalFlowElement *AbstractSignalFlowDiagram::addSelectableElement(const QString &text,
                                                                   const QPointF &position,
                                                                   const ComponentId &id)
{
    auto *element = new SignalFlowElement(text, id);
    element->makeSelectable();
    m_selectableElements.append(element);
    m_allElements.append(element);
    element->setPos(position);
    m_scene->addItem(element);
    connect(element, &SignalFlowElement::clicked, this, &AbstractSignalFlowDiagram::setActiveComponent);
    return element;
}

InvisibleSignalFlowGroup *AbstractSignalFlowDiagram::addGroup(const ComponentId &id)
{
    auto *group = new InvisibleSignalFlowGroup(id, this);
    connect(group, &InvisibleSignalFlowGroup::clicked, this, &AbstractSignalFlowDiagram::setActiveComponent);
    m_groups.append(group);
    return group;
}

// The block is left out of the selectable list on purpose of its id: setActiveComponent() would
// otherwise switch it by its own id as well and undo what the group set. The group should come
// from addGroup(), which connects its clicks to the diagram.
SignalFlowElement *AbstractSignalFlowDiagram::addGroupedElement(const QString &text, const QPointF &position,
                                                                AbstractSignalFlowGroup *group,
                                                                const ComponentId &id)
{
    auto *element = new SignalFlowElement(text, id);
    element->setPos(position);
    m_scene->addItem(element);
    group->addElement(element);
    m_allElements.append(element);
    return element;
}

// The curve leaves and arrives horizontally, as its control points lie 7 units out from the ends.
// Between blocks at x = 0 and x = 120 it runs from 50.5 to 69.5 with controls at 57.5 and 62.5. It
// does not follow a block moved later.
QGraphicsPathItem *AbstractSignalFlowDiagram::addConnection(const SignalFlowElement *from,
                                                            const SignalFlowElement *to, const QPen &pen)
{
    const QPointF start = from->outputPoint();
    const QPointF end = to->inputPoint();
    QPainterPath path(start);
    path.cubicTo(start + QPointF(7, 0), end - QPointF(7, 0), end);
    return m_scene->addPath(path, pen, Qt::NoBrush);
}

// An id that nothing carries, such as {0, 0}, switches everything off and is still stored and
// announced. The id is stored before the signal, so listeners asking activeComponent() get the new
// one.
void AbstractSignalFlowDiagram::setActiveComponent(ComponentId componentId)
{
    for (AbstractSignalFlowGroup *group : qAsConst(m_groups))
        group->setActive(group->componentId() == componentId);
    for (SignalFlowElement *element : qAsConst(m_selectableElements))
        element->setActive(element->componentId() == componentId);
    m_active = componentId;
    Q_EMIT activeComponentChanged(componentId);
}

// Tells whether an id can be made active, so grouped blocks count only under their group's id.
// After build(), {6, o} is found for an output o but {4, o} is not, although element() finds that
// block.
bool AbstractSignalFlowDiagram::hasComponent(const ComponentId &id) const
{
    for (const SignalFlowElement *element : m_selectableElements)
        if (element->componentId() == id)
            return true;
    for (const AbstractSignalFlowGroup *group : m_groups)
        if (group->componentId() == id)
            return true;
    return false;
}

// Goes by each block's own kind, not its group's: kind 4 disables the channel blocks while the
// speakers grouped with them stay enabled. Disabled items get no mouse events, so they cannot be
// clicked.
void AbstractSignalFlowDiagram::setKindEnabled(int kind, bool enabled)
{
    for (SignalFlowElement *element : qAsConst(m_allElements))
        if (element->componentId().kind == kind)
            element->setEnabled(enabled);
}

// Grouped blocks are not searched, and an unknown id changes nothing.
void AbstractSignalFlowDiagram::setComponentPicture(const ComponentId &id, const QPicture &picture)
{
    for (SignalFlowElement *element : qAsConst(m_selectableElements)) {
        if (element->componentId() == id) {
            element->setPicture(picture);
            return;
        }
    }
}

// Blocks are searched in the order they were added. A group's id is found only if one of its
// blocks carries it, as the speaker does with kind 6.
SignalFlowElement *AbstractSignalFlowDiagram::element(const ComponentId &id) const
{
    for (SignalFlowElement *element : m_allElements)
        if (element->componentId() == id)
            return element;
    return nullptr;
}

// Only adds and never clears, so it is meant for one call per diagram. Columns are 120 units
// apart, which leaves 20 between blocks 100 wide. With no outputs, just the input and its EQ
// remain, joined by one curve.
void SignalFlowDiagram1xn::build(int masterEqIndex, const QList<int> &outputs, const QString &inputCaption)
{
    SignalFlowElement *input =
        addSelectableElement(tr("Input\n%1").arg(inputCaption), QPointF(-240, 0), ComponentId{1, 0});
    SignalFlowElement *masterEq =
        addSelectableElement(tr("Master/Room EQ"), QPointF(-120, 0), ComponentId{2, masterEqIndex});
    const QPicture speaker =
        SignalFlowWindow::imagePicture(QImage(QStringLiteral("://resources/mono/speaker32.png")));
    const int n = outputs.size();
    QList<QList<SignalFlowElement *>> rows;
    for (int i = 0; i < n; ++i) {
        const int o = outputs.at(i);
        // Three rows lie at -75, 0 and 75, two at -37.5 and 37.5. Blocks are 60 high, so 15 units
        // stay free between rows.
        const double y = (i - (n - 1) * 0.5) * 75.0;
        SignalFlowElement *crossover =
            addSelectableElement(tr("Crossover"), QPointF(0, y), ComponentId{3, o});
        // Channel and speaker share this group, so it must exist before either is added. The
        // limiter between them stays a component of its own.
        InvisibleSignalFlowGroup *group = addGroup(ComponentId{6, o});
        SignalFlowElement *channel =
            addGroupedElement(tr("Channel\nEQ + Delay"), QPointF(120, y), group, ComponentId{4, o});
        SignalFlowElement *limiter = addSelectableElement(tr("Limiter"), QPointF(240, y), ComponentId{5, o});
        SignalFlowElement *speakerBlock =
            addGroupedElement(tr("Speaker %1").arg(o + 1), QPointF(360, y), group, ComponentId{6, o});
        speakerBlock->setPicture(speaker);
        // The order within a row is the signal's path, which the linking loop below relies on.
        rows.append({crossover, channel, limiter, speakerBlock});
    }
    addConnection(input, masterEq, OstGui::flowConnectionPen());
    for (int j = 0; j < n; ++j) {
        // The colour follows the row, not the output number: outputs 4 and 7 get colours 0 and 1.
        const QPen pen = curveColorByIndex(j);
        const QList<SignalFlowElement *> &row = rows.at(j);
        addConnection(masterEq, row.at(0), pen);
        // Stops one short of the end, as each step joins a block to the next: four blocks give
        // three curves.
        for (int k = 0; k + 1 < row.size(); ++k)
            addConnection(row.at(k), row.at(k + 1), pen);
    }
}
