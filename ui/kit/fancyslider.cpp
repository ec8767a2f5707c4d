/*
 * Draws the stock slider first and then paints the marker over it, so nothing extra is drawn while
 * no marker is set. The marker's position comes from the style, which is asked where the handle
 * would sit at that value, so the band follows the slider's range and orientation just as the real
 * handle does. The public pixel sizes and the colour are read afresh at each paint.
 */
#include "ui/kit/fancyslider.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

namespace OstGui {

FancySlider::FancySlider(QWidget *parent) : QSlider(parent) {}

FancySlider::FancySlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {}

void FancySlider::setMarker(std::optional<int> marker)
{
    // An empty marker and a marker at 0 compare as different, so both changes repaint.
    if (marker == m_marker)
        return;
    m_marker = marker;
    update();
}

void FancySlider::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    if (!m_marker)
        return;

    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Only position and value differ in the copy, so the style maps the marker exactly as it maps
    // the handle.
    QStyleOptionSlider atMarker = option;
    atMarker.sliderPosition = *m_marker;
    atMarker.sliderValue = *m_marker;
    const QPoint c =
        style()->subControlRect(QStyle::CC_Slider, &atMarker, QStyle::SC_SliderHandle, this).center();

    QRect band = groove;
    if (orientation() == Qt::Horizontal) {
        // QRect edges are inclusive: a width of 5 spans c.x() - 2 to c.x() + 2, five pixels.
        band.setLeft(c.x() - markerWidth / 2);
        band.setRight(c.x() + markerWidth / 2);
    } else {
        band.setTop(c.y() - markerWidth / 2);
        band.setBottom(c.y() + markerWidth / 2);
    }
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(markerColor);
    QPainterPath shown;
    shown.addRegion(QRegion(band).subtracted(QRegion(handle)));
    painter.drawPath(shown);

    if (showSumMark) {
        // The arrow points left, its base arrowPad short of the groove. With the default sizes and
        // a groove starting at 20, the base is at 18 and the tip at 14.
        const int arrowRight = groove.left() - arrowPad;
        const QPointF triangle[] = {{double(arrowRight - arrowWidth), double(c.y())},
                                    {double(arrowRight), c.y() + arrowHeight / 2.0},
                                    {double(arrowRight), c.y() - arrowHeight / 2.0}};
        painter.drawPolygon(triangle, 3);
        // Text is drawn with the pen, which is still off from the band.
        painter.setPen(markerColor);
        painter.drawText(QPoint(groove.right() + textPad, c.y() + fontMetrics().capHeight() / 2),
                         QStringLiteral("Σ"));
    }
}

} // namespace OstGui
