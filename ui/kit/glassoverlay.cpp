/*
 * Covers the parent with a frame that can be switched on and off. While active it filters the
 * parent's events, both to follow its size and to hold back its shortcuts; while inactive it is
 * hidden and the filter is removed.
 */
#include "ui/kit/glassoverlay.h"

#include <QEvent>

GlassOverlay::GlassOverlay(QWidget *parent) : QFrame(parent)
{
    hide();
}

void GlassOverlay::setTopOffset(int rows)
{
    // While inactive the offset is only stored; setActive applies it.
    m_topOffset = rows;
    if (m_active)
        applyGeometry();
}

void GlassOverlay::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        applyGeometry();
        setFocus();
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        show();
    } else {
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        hide();
    }
}

void GlassOverlay::applyGeometry()
{
    if (!parentWidget())
        return;
    move(0, m_topOffset);
    // With a parent of 800 x 600 and an offset of 40, the pane sits at (0, 40) and measures 800 x
    // 560.
    setFixedSize(parentWidget()->size() - QSize(0, m_topOffset));
}

bool GlassOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override tells Qt that the key is wanted as an ordinary key press, so
            // no shortcut fires for it.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::Resize)
            applyGeometry();
    }
    return QFrame::eventFilter(watched, event);
}

void GlassOverlay::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Puts the pane above siblings that were created or raised since it was last shown.
    raise();
}
