/*
 * Shows and hides a floating label below a small icon. A press on the icon toggles the label and
 * the icon's style flag together. The icon also filters the events of its top-level window, so
 * that a press there closes the label and a move or resize takes it along. Hiding or moving the
 * icon itself closes the label too.
 */
#include "ui/kit/popupexplicationicon.h"

#include "ui/kit/guihelpers.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVariant>

namespace {
const char *const activeProperty = "isActive";
}

PopUpExplicationIcon::PopUpExplicationIcon(QWidget *parent)
    : QLabel(parent), m_window(parent ? parent->window() : nullptr), m_popUp(new QLabel(m_window))
{
    m_popUp->setProperty("popUp", QVariant(true));
    m_popUp->setWordWrap(true);
    m_popUp->setTextFormat(Qt::RichText);
    m_popUp->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_popUp->hide();
    setCursor(Qt::WhatsThisCursor);
    if (m_window)
        m_window->installEventFilter(this);
}

void PopUpExplicationIcon::setExplanation(const QString &text)
{
    m_popUp->setText(text);
}

void PopUpExplicationIcon::placePopUp()
{
    // The pop-up is a window of its own, so move() needs screen coordinates; (0, height()) is the
    // icon's lower left corner.
    m_popUp->move(mapToGlobal(QPoint(0, height())));
}

void PopUpExplicationIcon::hidePopUp()
{
    m_popUp->hide();
    OstGui::setBoolFlagProperty(this, activeProperty, false);
}

void PopUpExplicationIcon::mousePressEvent(QMouseEvent *event)
{
    // Placed before it is shown, so that it does not appear at its last position first.
    if (m_popUp->isHidden())
        placePopUp();
    const bool show = m_popUp->isHidden();
    m_popUp->setVisible(show);
    OstGui::setBoolFlagProperty(this, activeProperty, show);
    // Taken here: passed on, the press would reach the window and close the pop-up again.
    event->accept();
}

void PopUpExplicationIcon::hideEvent(QHideEvent *event)
{
    hidePopUp();
    QLabel::hideEvent(event);
}

void PopUpExplicationIcon::moveEvent(QMoveEvent *event)
{
    hidePopUp();
    QLabel::moveEvent(event);
}

bool PopUpExplicationIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_popUp->isVisible()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            hidePopUp();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            placePopUp();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}
