/*
 * Keeps a translucent widget at a fixed margin from a corner of its parent. For anchors other than
 * top-left it filters the parent's events and places itself again when the parent is resized or
 * shown. The mouse entering or leaving switches the opacity of its graphics effect.
 */
#include "ui/kit/plotcontrol.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

namespace {
constexpr int plotControlMargin = 5;
constexpr double restingOpacity = 0.7;
constexpr double hoveredOpacity = 0.99;
} // namespace

PlotControl::PlotControl(QWidget *parent) : QWidget(parent), m_effect(new QGraphicsOpacityEffect(this))
{
    m_effect->setOpacity(restingOpacity);
    setGraphicsEffect(m_effect);
    setAnchor(TopLeft);
    setCursor(Qt::ArrowCursor);
}

void PlotControl::setAnchor(int anchor)
{
    m_anchor = anchor;
    if (parentWidget()) {
        // The top-left position does not depend on the parent's size. Installing the filter
        // repeatedly is harmless, as Qt keeps a single entry for it.
        if (anchor == TopLeft)
            parentWidget()->removeEventFilter(this);
        else
            parentWidget()->installEventFilter(this);
    }
    place();
}

double PlotControl::opacity() const
{
    return m_effect->opacity();
}

void PlotControl::place()
{
    const QWidget *parent = parentWidget();
    if (!parent || m_anchor == TopLeft) {
        move(plotControlMargin, plotControlMargin);
        return;
    }
    // A parent 400 wide and a control 120 wide give 400 - 120 - 5 = 275.
    const int x = parent->width() - width() - plotControlMargin;
    move(x, m_anchor == TopRight ? plotControlMargin : parent->height() - height() - plotControlMargin);
}

void PlotControl::enterEvent(QEvent *event)
{
    raise();
    m_effect->setOpacity(hoveredOpacity);
    QWidget::enterEvent(event);
}

void PlotControl::leaveEvent(QEvent *event)
{
    m_effect->setOpacity(restingOpacity);
    QWidget::leaveEvent(event);
}

bool PlotControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ShowToParent))
        place();
    // The base returns false, so the parent still handles the event.
    return QWidget::eventFilter(watched, event);
}
