/*
 * Paints a filled ellipse or rectangle from one brush and lets an animation change that brush's
 * colour. The animation writes through the color property, so its steps pass through setColor,
 * which repaints. A steady brush has to stop the animation before it is stored, because a running
 * one would overwrite the colour at its next step.
 */
#include "ui/kit/ledindicator.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPropertyAnimation>

LedIndicator::LedIndicator(QWidget *parent)
    : QWidget(parent), m_animation(new QPropertyAnimation(this, "color", this))
{
    m_animation->setEasingCurve(QEasingCurve::InOutCirc);
    // A run that reaches its end emits finished, while stop() in mid-run does not, so swapping the
    // ends here pulses back and forth until stopped. One run covers one direction: a period of 500
    // gives a full cycle of about a second.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        const QVariant start = m_animation->startValue();
        m_animation->setStartValue(m_animation->endValue());
        m_animation->setEndValue(start);
        m_animation->start();
    });
}

void LedIndicator::setColor(const QColor &colour)
{
    // A brush without a style paints nothing, whatever its colour; a pattern already set is kept.
    if (m_brush.style() == Qt::NoBrush)
        m_brush.setStyle(Qt::SolidPattern);
    m_brush.setColor(colour);
    update();
}

void LedIndicator::setSteadyBrush(const QBrush &brush)
{
    m_animation->stop();
    m_brush = brush;
    update();
}

void LedIndicator::startPulse(const QColor &from, const QColor &to, int periodMs)
{
    m_animation->stop();
    m_animation->setDuration(periodMs);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void LedIndicator::setLedSize(const QSize &size)
{
    m_ledSize = size;
    updateGeometry();
    update();
}

void LedIndicator::setSquareShape(bool square)
{
    m_squareShape = square;
    update();
}

void LedIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_brush);
    if (m_squareShape)
        painter.drawRect(contentsRect());
    else
        painter.drawEllipse(
            QRect(QPoint((width() - m_ledSize.width()) / 2, (height() - m_ledSize.height()) / 2), m_ledSize));
}
