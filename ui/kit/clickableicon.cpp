/*
 * Keeps the untinted source and two tinted copies of it. A colour change rebuilds both copies,
 * while the mouse entering or leaving only switches which one the label shows.
 */
#include "ui/kit/clickableicon.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

QPixmap tintedPixmap(const QImage &source, const QColor &colour)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn takes the colour from the fill and the alpha from the image: opaque pixels get the
    // full colour, half-transparent ones half of it, and clear ones stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    // Painting must be finished before the image is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

ClickableIcon::ClickableIcon(const QImage &source, QWidget *parent) : QLabel(parent), m_source(source)
{
    rebuildPixmaps();
}

void ClickableIcon::setColour(const QColor &colour)
{
    m_colour = colour;
    rebuildPixmaps();
}

void ClickableIcon::setColourHover(const QColor &colour)
{
    m_colourHover = colour;
    rebuildPixmaps();
}

void ClickableIcon::rebuildPixmaps()
{
    // Both tints start from m_source, so repeated colour changes do not build up on each other.
    m_normal = tintedPixmap(m_source, m_colour);
    m_hover = tintedPixmap(m_source, m_colourHover);
    showCurrent();
}

void ClickableIcon::showCurrent()
{
    setPixmap(m_hovered ? m_hover : m_normal);
}

void ClickableIcon::enterEvent(QEvent *event)
{
    m_hovered = true;
    showCurrent();
    QLabel::enterEvent(event);
}

void ClickableIcon::leaveEvent(QEvent *event)
{
    m_hovered = false;
    showCurrent();
    QLabel::leaveEvent(event);
}

void ClickableIcon::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position test lets the user drag away to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}
