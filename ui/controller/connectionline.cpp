/*
 * Draws a horizontal line that bends upwards at one edge, and repaints whenever the side is set.
 */
#include "ui/controller/connectionline.h"

#include <QPainter>

ConnectionLine::ConnectionLine(QWidget *parent) : QWidget(parent) {}

void ConnectionLine::setSide(int side)
{
    m_side = side;
    update();
}

void ConnectionLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect r = rect();
    const int x0 = r.left(), x1 = r.right(), y0 = r.top();
    const int ym = qRound((r.top() + r.bottom()) / 2.0);
    if (m_side == 0) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawLine(x0, ym, x1 - 5, ym);
    // Qt counts arc angles in sixteenths of a degree: this one runs anticlockwise from six o'clock
    // to three o'clock and joins both lines.
    painter.drawArc(QRectF(x1 - 10, ym - 10, 10, 10), -90 * 16, 90 * 16);
    painter.drawLine(x1, ym - 5, x1, y0);
}
